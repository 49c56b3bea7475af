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
#include <optional>
#include <string>
#include <vector>

#include "api/db/connection.h"
#include "api/registry/kept_counts.h"

namespace tamsu::registry {

inline constexpr std::int64_t kMarkStep = 256;

// The table that leads an ordered list over a join (the households of a
// group before their members): its rows in the order of the list's first
// `keys` expressions, which an index of its own yields. MariaDB cannot
// follow that index once the order goes on into the joined table: it sorts
// every row of the list in a temporary table for each page. With a lead the
// page is read a range of leading rows at a time instead, each range's rows
// sorted on their own.
struct LeadRows {
  std::string from_where;  // " FROM … WHERE …" of the leading table alone
  db::Params args;
  std::size_t keys = 0;  // how many of the list's order are its keys (the last unique in it)
};

// One ordered list: " FROM … WHERE …" with its values, and the expressions
// it is ordered by, in order, the last one unique (the row's id).
struct OrderedRows {
  std::string from_where;
  db::Params args;
  std::vector<std::string> order;
  std::string id;  // the id expression to answer, e.g. "r.id"
  std::optional<LeadRows> lead;
};

// "a, b, c" of the order.
std::string order_by(const OrderedRows& rows);

// The ids of `count` rows from position `skip` on (0 the first row).
std::vector<std::int64_t> ids_from(db::Connection& c, const KeptCounts::View& kept, const OrderedRows& rows,
                                   std::int64_t skip, std::int64_t count);

}  // namespace tamsu::registry
