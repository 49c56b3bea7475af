// The office's records for a generated township: grids over its buildings
// with their grid workers (new staff accounts), disputes, notices, two years
// of visits with follow-ups, and the residents' moves in the change history.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace tamsu::bench {

struct OfficeCounts {
  int grids = 0;
  int grid_workers = 0;
  int visits = 0;
  int disputes = 0;
  int notices = 0;
  int moves = 0;
};

// Reads the households, houses and residents already written to `db` and
// adds the office's records in the caller's transaction. Deterministic for a
// given seed and `today` ("YYYY-MM-DD"). Throws std::runtime_error for
// database failures.
OfficeCounts write_office_data(sqlite3* db, std::uint64_t seed, const std::string& today);

}  // namespace tamsu::bench
