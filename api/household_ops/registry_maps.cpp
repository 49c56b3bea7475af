#include "api/household_ops/registry_maps.h"

#include <ranges>

#include "api/db/range_reads.h"
#include "api/household_ops/office_shared.h"
#include "api/household_ops/row_scan.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

IdSet live_household_ids(db::Connection& c) {
  IdSet out;
  stream_rows(c, "SELECT id FROM households WHERE deleted_at IS NULL", {},
              [&](const std::vector<db::Value>& v) { out.add(int_of(v[0]).value_or(0)); });
  out.seal();
  return out;
}

std::vector<db::Row> households_without_living_head(const db::Opener& open, int limit) {
  // The members are counted by a subquery per household over the index of
  // household, state and relation: written as EXISTS / NOT EXISTS, MySQL
  // would first gather every living resident of the township instead. (A
  // live household is asked so that no index of the deletion time is
  // taken: nearly every household is live, and MySQL would look each up by
  // that index rather than walk the range.)
  const std::string sql =
      std::string(
          "SELECT h.id, h.household_no, h.head_name FROM households h "
          "WHERE (h.deleted_at IS NULL) = 1 AND h.id BETWEEN %s AND %s AND (SELECT SUM(CASE WHEN r.relation = "
          "'户主' THEN 1 ELSE 0 END) FROM residents r WHERE r.household_id = h.id AND r.deleted_at IS NULL "
          "AND ") +
      kLivingResident + ") = 0 ORDER BY h.id DESC LIMIT %s";
  const auto parts =
      db::over_id_ranges(open, "households", [&](db::Connection& c, std::int64_t first, std::int64_t last) {
        return c.query(sql, {first, last, limit});
      });
  std::vector<db::Row> out;
  for (const auto& part : std::views::reverse(parts))
    for (const auto& row : part)
      if (std::cmp_less(out.size(), limit)) out.push_back(row);
  return out;
}

HouseholdBuildings::HouseholdBuildings(db::Connection& c) {
  const std::uint32_t none = names.code("");
  IdMap<std::uint32_t> of_house;
  std::string scratch;
  stream_rows(c, "SELECT id, building FROM houses", {}, [&](const std::vector<db::Value>& v) {
    of_house.add(int_of(v[0]).value_or(0), names.code(text::trim(text_view(v[1], scratch))));
  });
  of_house.seal();
  stream_rows(c, "SELECT id, house_id FROM households WHERE deleted_at IS NULL", {},
              [&](const std::vector<db::Value>& v) {
                const auto house = int_of(v[1]);
                const std::uint32_t* building = house ? of_house.find(*house) : nullptr;
                of_household.add(int_of(v[0]).value_or(0), building ? *building : none);
              });
  of_household.seal();
}

std::uint32_t HouseholdBuildings::code_of(const db::Value& household_id) const {
  const auto id = int_of(household_id);
  const std::uint32_t* code = id ? of_household.find(*id) : nullptr;
  return code ? *code : 0;
}

}  // namespace tamsu::household_ops
