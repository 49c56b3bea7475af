#include "api/registry/registry_order.h"

#include <optional>
#include <string>

#include "api/util/json_values.h"

namespace tamsu::registry {

std::vector<std::vector<std::int64_t>> group_places(db::Connection& c) {
  std::vector<std::vector<std::int64_t>> out;
  // Groups tie when their coalesced sort order and their names are equal as
  // the database compares names. SQLite compares them byte for byte, which
  // the loop below does on the plain list; elsewhere the database ranks them
  // with its collation (case-insensitive on MariaDB).
  const bool bytewise = c.engine() == db::Engine::sqlite;
  const std::string sql =
      bytewise ? std::string(
                     "SELECT g.id, COALESCE(g.sort_order, 999999) AS place, g.name FROM village_groups g "
                     "ORDER BY ") +
                     kGroupOrder + ", g.id"
               : std::string(
                     "SELECT g.id, DENSE_RANK() OVER (ORDER BY COALESCE(g.sort_order, 999999), g.name) "
                     "AS place, '' AS name FROM village_groups g ORDER BY ") +
                     kGroupOrder + ", g.id";
  std::optional<std::int64_t> last_place;
  std::string last_name;
  for (const auto& row : c.query(sql)) {
    const auto place = int_of(row.at("place"));
    const std::string name = text_of(row.at("name"));
    if (out.empty() || place != last_place || name != last_name) out.emplace_back();
    out.back().push_back(int_of(row.at("id")).value_or(0));
    last_place = place;
    last_name = name;
  }
  return out;
}

}  // namespace tamsu::registry
