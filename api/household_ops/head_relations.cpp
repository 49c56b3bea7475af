/*
 * Supplies the steps that a head change and a split have in common: reading required numbers,
 * finding the household, and writing relations and head names. The writers work inside the
 * caller's transaction and compare with the Member values they are handed, so members should be
 * read in that same transaction.
 */
#include "api/household_ops/head_relations.h"

#include "api/household_ops/relation_inference.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

std::int64_t required_int(http::Fields& f, const std::string& name) {
  // The 0 returned after fail() is only a filler; callers have to run f.check() before using it.
  if (!f.has(name) || f.raw(name).is_null()) {
    f.fail(name, "缺少必填项", "value_error.missing");
    return 0;
  }
  return f.opt_int(name).value_or(0);
}

std::int64_t required_query_int(const Request& req, const std::string& name) {
  auto v = req.query_int(name);
  if (!v) throw http::validation_error({"query", name}, "缺少必填项", "value_error.missing");
  return *v;
}

std::string relation_or_kinsman(const std::string& relation) {
  std::string r = trim_relation(relation);
  return r.empty() ? kKinsman : r;
}

db::Row live_household(db::Connection& c, std::int64_t hid) {
  return find_or_404(
      c, "SELECT id, household_no, head_name, group_id FROM households WHERE id=%s AND deleted_at IS NULL",
      {hid}, kNoHousehold);
}

nlohmann::json apply_relations(Tx& tx, const std::vector<RelationChange>& changes,
                               const std::string& detail) {
  nlohmann::json updated = nlohmann::json::array();
  for (const auto& ch : changes) {
    const std::string next = trim_relation(ch.relation);
    // Both sides are compared trimmed, so " 户主 " against "户主" is no change: no update, no history
    // entry and no place in the answer.
    if (next.empty() || next == trim_relation(ch.member->relation)) continue;
    tx.exec("UPDATE residents SET relation=%s WHERE id=%s", {next, ch.member->id});
    // The old value goes into the history as it was stored, untrimmed, and the new one as trimmed.
    tx.change("resident", ch.member->id, "relation_change", "relation", ch.member->relation, next, detail);
    updated.push_back(
        {{"id", ch.member->id}, {"name", ch.member->name}, {"old", ch.member->relation}, {"new", next}});
  }
  return updated;
}

// The text is written as given, neither trimmed nor compared, and a caller that wants a history
// entry has to add it.
void set_relation_quietly(Tx& tx, std::int64_t resident_id, const std::string& relation) {
  tx.exec("UPDATE residents SET relation=%s WHERE id=%s", {relation, resident_id});
}

std::string record_head_name(Tx& tx, std::int64_t hid, const std::string& old_name,
                             const std::string& new_name, const std::string& detail) {
  std::string used = text::trim(detail);
  // With a blank detail, a change from A to B is recorded as "户主变更 A → B".
  if (used.empty()) used = "户主变更 " + old_name + " → " + new_name;
  tx.exec("UPDATE households SET head_name=%s WHERE id=%s", {new_name, hid});
  tx.change("household", hid, "head_change", "head_name", old_name, new_name, used);
  return used;
}

}  // namespace tamsu::household_ops
