// A small family registry for the family-link, head-change and split tests:
// households and residents made through the service's own routes, links
// written straight into the table (so a case holds exactly the links it
// states), and readers of what the routes stored.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/helpers/service_test.h"

namespace tamsu::testing {

class FamilyFixture : public ServiceTest {
 protected:
  std::int64_t household(const std::string& number = "", const std::string& head_name = "") {
    return create_id("/api/households", {{"household_no", number}, {"head_name", head_name}});
  }

  // A resident of `hid` (0: none) with a gender and a relation to the head.
  std::int64_t person(std::int64_t hid, const std::string& name, const std::string& gender,
                      const std::string& relation) {
    json body = {{"name", name}, {"gender", gender}, {"relation", relation}};
    if (hid) body["household_id"] = hid;
    return create_id("/api/residents", body);
  }

  // One stored link: `related` is `relation` to `resident`.
  std::int64_t link(std::int64_t resident, std::int64_t related, const std::string& relation,
                    std::int64_t hid = 0) {
    return sql_insert(
        "INSERT INTO resident_links (household_id, resident_id, related_id, relation, remark) VALUES (%s, "
        "%s, "
        "%s, %s, '')",
        {hid ? json(hid) : json(nullptr), resident, related, relation});
  }

  void decease(std::int64_t rid) { sql_exec("UPDATE residents SET life_status='去世' WHERE id=%s", {rid}); }
  void recycle(std::int64_t rid) {
    sql_exec("UPDATE residents SET deleted_at='2024-05-01 10:00:00' WHERE id=%s", {rid});
  }

  // The stored links as "resident>related:relation", in id order.
  std::vector<std::string> stored_links() {
    std::vector<std::string> out;
    for (const auto& row :
         sql_rows("SELECT resident_id, related_id, relation FROM resident_links ORDER BY id"))
      out.push_back(text(row["resident_id"]) + ">" + text(row["related_id"]) + ":" +
                    row["relation"].get<std::string>());
    return out;
  }

  std::string relation_of(std::int64_t rid) {
    auto rows = sql_rows("SELECT relation FROM residents WHERE id=%s", {rid});
    return rows.empty() || rows[0]["relation"].is_null() ? "" : rows[0]["relation"].get<std::string>();
  }

  std::string head_name_of(std::int64_t hid) {
    auto rows = sql_rows("SELECT head_name FROM households WHERE id=%s", {hid});
    return rows.empty() ? "" : rows[0]["head_name"].get<std::string>();
  }

  // The change-history entries of one object as "action|field|old|new|detail".
  std::vector<std::string> history(const std::string& entity, std::int64_t id) {
    std::vector<std::string> out;
    for (const auto& row :
         sql_rows("SELECT action, field_name, old_value, new_value, detail FROM change_logs "
                  "WHERE entity_type=%s AND entity_id=%s ORDER BY id",
                  {entity, id}))
      out.push_back(str(row["action"]) + "|" + str(row["field_name"]) + "|" + str(row["old_value"]) + "|" +
                    str(row["new_value"]) + "|" + str(row["detail"]));
    return out;
  }

  std::int64_t change_count() {
    return sql_rows("SELECT COUNT(*) AS n FROM change_logs")[0]["n"].get<std::int64_t>();
  }

  static std::string text(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }
  static std::string str(const json& v) { return v.is_null() ? "" : text(v); }
  static std::string id_text(std::int64_t id) { return std::to_string(id); }
};

}  // namespace tamsu::testing
