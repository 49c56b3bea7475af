// Deep pages of an ordered list without walking every row before them.
//
// A page far into a township's list (page 2,000 of the residents) would
// have the database step over forty thousand rows for twenty. Instead the
// list's sort keys are read once, at every kMarkStep-th row, and kept under
// the registry's stamp with the counts; a deep page then starts from the
// mark before it (a condition on the keys, which the index carrying the
// order serves) and steps over fewer than kMarkStep rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/db/connection.h"
#include "api/registry/kept_counts.h"

namespace tamsu::registry {

inline constexpr std::int64_t kMarkStep = 256;

// One ordered list: " FROM … WHERE …" with its values, and the expressions
// it is ordered by, in order, the last one unique (the row's id).
struct OrderedRows {
  std::string from_where;
  db::Params args;
  std::vector<std::string> order;
  std::string id;  // the id expression to answer, e.g. "r.id"
};

// "a, b, c" of the order.
std::string order_by(const OrderedRows& rows);

// The ids of `count` rows from position `skip` on (0 the first row).
std::vector<std::int64_t> ids_from(db::Connection& c, const KeptCounts::View& kept, const OrderedRows& rows,
                                   std::int64_t skip, std::int64_t count);

}  // namespace tamsu::registry
