/*
 * Splits a table's ids into ranges for readers working side by side, by dividing the span from the
 * lowest to the highest id.
 */
#include "api/db/range_reads.h"

#include <algorithm>
#include <string>
#include <thread>

#include "api/util/json_values.h"

namespace tamsu::db {

// An unknown processor count is reported as 0 and gives 1 part.
std::size_t walk_parts() { return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4); }

std::vector<std::pair<std::int64_t, std::int64_t>> id_ranges(Connection& c, const char* table,
                                                             std::size_t parts) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  const auto row = c.query_one(std::string("SELECT MIN(id) AS lo, MAX(id) AS hi FROM ") + table);
  const auto lo = row ? int_of(row->at("lo")) : std::nullopt;
  const auto hi = row ? int_of(row->at("hi")) : std::nullopt;
  if (!lo || !hi) return out;
  // Ids 1 to 10 in 4 parts give width 9 / 4 + 1 = 3: 1-3, 4-6, 7-9, 10-10.
  const std::int64_t width = (*hi - *lo) / static_cast<std::int64_t>(std::max<std::size_t>(parts, 1)) + 1;
  for (std::int64_t first = *lo; first <= *hi; first += width)
    out.emplace_back(first, std::min(*hi, first + width - 1));
  return out;
}

}  // namespace tamsu::db
