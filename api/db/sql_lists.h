// Pieces of statements built from lists: marker lists and IN lists. Values
// are always bound; only "%s" markers go into the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::db {

// "%s, %s, …" with `n` markers.
std::string markers(std::size_t n);

// "(%s,%s,…)" for `ids`, appending them to `args`. The list is padded to a
// power of two with its last id, so that a statement comes in a few shapes
// only (the dialect layer and the prepared-statement caches key on the text).
// `ids` must not be empty.
std::string in_list(const std::vector<std::int64_t>& ids, Params& args);

// The condition "`column` holds exactly `value`", appending its parameters
// to `args`. Unique codes compare the same on both engines: byte for byte,
// so case, accents and trailing blanks count. SQLite compares so by itself;
// MariaDB's default collation would take "a01", "A01 " and "A01" for one
// value, so there the exact test is added beside the plain one (which keeps
// the column's index in use). The caller normalises the value first (trims
// it, normalises an identity number).
std::string same_text(Engine engine, const std::string& column, const std::string& value, Params& args);

}  // namespace tamsu::db
