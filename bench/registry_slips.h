// What years of data entry leave in a registry, for the analyses to find:
// people recorded twice (the same number typed with a blank or a small "x",
// re-entered with a mistyped number, or without one under the same phone),
// and households put in the recycle bin together with their members, some of
// whom had been deleted on their own before.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "bench/registry_data.h"

namespace tamsu::bench {

struct SlipCounts {
  int duplicates = 0;           // extra resident records of people already registered
  int recycled_households = 0;  // households moved to the recycle bin with their members
  int recycled_residents = 0;   // their members, and those deleted on their own before
};

// Adds the slips to the registry written so far in `db` (inside its open
// transaction), in proportion to its size; deterministic for a seed. The
// extra records count in `counts` (residents, recycled).
SlipCounts add_registry_slips(sqlite3* db, std::uint64_t seed, const std::string& today,
                              RegistryCounts& counts);

}  // namespace tamsu::bench
