// Reading many rows without a name-to-value record per row: the analyses
// walk every resident of a township, and a record per row would cost more
// than the walk itself.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/db/connection.h"
#include "api/util/json_values.h"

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

// The same for a walk over a whole table: the rows come as the database
// reads them, none held in memory (MySQL would hold the whole result
// first), and `fn` may answer false to end the walk there. `fn` must not
// use `c`: it is busy with the walk.
template <class Fn>
void stream_rows(db::Connection& c, std::string_view sql, const db::Params& args, Fn&& fn) {
  auto cur = c.cursor();
  cur->stream_next_query();
  cur->execute(sql, args);
  std::vector<db::Value> values;
  while (cur->fetch_values(values)) {
    const auto& row = static_cast<const std::vector<db::Value>&>(values);
    if constexpr (std::is_same_v<decltype(fn(row)), bool>) {
      if (!fn(row)) break;
    } else {
      fn(row);
    }
  }
}

// A value as text_of reads it, without a copy when it is text (`scratch`
// holds any other kind's text).
inline std::string_view text_view(const db::Value& v, std::string& scratch) {
  if (v.is_string()) return v.get_ref<const std::string&>();
  scratch = text_of(v);
  return scratch;
}

}  // namespace tamsu::household_ops
