// The registry order, shared by the household and resident lists: grouped
// households first, then by the group's sort order, the number its name
// starts with (so 2组 comes before 10组), its name, the household number and
// the household id. Statements alias households `h` and village_groups `g`.
#pragma once

#include <cstdint>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::registry {

inline constexpr const char* kGroupOrder =
    "(g.id IS NULL), COALESCE(g.sort_order, 999999), CAST(g.name AS UNSIGNED), g.name";
inline constexpr const char* kHouseholdOrder =
    "(g.id IS NULL), COALESCE(g.sort_order, 999999), CAST(g.name AS UNSIGNED), g.name, "
    "COALESCE(h.household_no, ''), h.id";

// The village groups in registry order, one entry per place in it: groups
// that tie on every key of kGroupOrder (the same sort order, a missing one
// counting as 999999, and the same name as the database compares names) share
// a place, so their households are ordered together by number.
std::vector<std::vector<std::int64_t>> group_places(db::Connection& c);

}  // namespace tamsu::registry
