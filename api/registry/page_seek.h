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

// A page steps over fewer than this many rows from its mark; a group of a
// county's registry (25,000 residents) keeps some four hundred marks.
inline constexpr std::int64_t kMarkStep = 64;

// The table that leads an ordered list over a join (the households of a
// group before their members): the list's first `keys` expressions are its
// own, an index of it yields them in order, and the last of them is unique
// to its row. MariaDB cannot follow that index once the order goes on into
// the joined table: it sorts every row of the list in a temporary table for
// each page. With a lead the database orders by the leading keys alone and
// stops at the page's end; the rows of each leading row are ordered by the
// other keys in the service, so those must be numbers (which compare there
// as in the database), read by id only where a page needs them.
struct LeadRows {
  std::size_t keys = 0;
  std::string rest_from;  // " FROM …" of the other keys' table alone, by the list's id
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
