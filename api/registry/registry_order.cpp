#include "api/registry/registry_order.h"

#include <optional>
#include <string>

#include "api/util/json_values.h"

namespace tamsu::registry {

std::vector<std::vector<std::int64_t>> group_places(db::Connection& c) {
  std::vector<std::vector<std::int64_t>> out;
  // `tie` names the first of the groups whose place equals this one's;
  // comparing names in SQL keeps the database's collation.
  std::optional<std::int64_t> last_tie;
  for (const auto& row :
       c.query(std::string("SELECT g.id, (SELECT MIN(t.id) FROM village_groups t "
                           "WHERE COALESCE(t.sort_order, 999999)=COALESCE(g.sort_order, 999999) "
                           "AND t.name=g.name) AS tie FROM village_groups g ORDER BY ") +
               kGroupOrder + ", g.id")) {
    const auto tie = int_of(row.at("tie"));
    if (out.empty() || tie != last_tie) out.emplace_back();
    out.back().push_back(int_of(row.at("id")).value_or(0));
    last_tie = tie;
  }
  return out;
}

}  // namespace tamsu::registry
