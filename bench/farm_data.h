// The farm subsidy roll of a generated township: two thirds of its grouped
// households hold arable land (village by group, head's name and identity
// number), and their land is split into planting rows, three per plot on
// average, with the crops the district grows (early and late rice, middle
// rice with a ratoon crop) and a few large growers renting many plots.
#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace tamsu::bench {

struct FarmCounts {
  int plots = 0;
  int plantings = 0;
};

// Reads the households already written to `db`, creates the farm tables as
// the service does and fills them in the caller's transaction.
// Deterministic for a given seed. Throws std::runtime_error for database
// failures.
FarmCounts write_farm_data(sqlite3* db, std::uint64_t seed);

}  // namespace tamsu::bench
