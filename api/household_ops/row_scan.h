// Reading many rows without a name-to-value record per row: the analyses
// walk every resident of a township, and a record per row would cost more
// than the walk itself.
#pragma once

#include <string_view>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::household_ops {

// Calls `fn(values)` for each row of the query, the values in the order of
// its select list.
template <class Fn>
void each_row(db::Connection& c, std::string_view sql, const db::Params& args, Fn&& fn) {
  auto cur = c.cursor();
  cur->execute(sql, args);
  std::vector<db::Value> values;
  while (cur->fetch_values(values)) fn(static_cast<const std::vector<db::Value>&>(values));
}

}  // namespace tamsu::household_ops
