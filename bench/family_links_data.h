// Family links for a generated registry, as the office would have them after
// running the household suggestions on every household and linking the
// married children of three-generation households to their spouse and
// children by hand.
#pragma once

#include <sqlite3.h>

namespace tamsu::bench {

// Writes the links of every household of the open database; answers the
// number of link rows written. Throws std::runtime_error on a database failure.
int write_family_links(sqlite3* db);

}  // namespace tamsu::bench
