// The Party archive and the team rosters of a generated township: the
// branches its Party members name (every member then carries the branch's
// id), further activists and probationers up to the township's share of
// members, three years of excellent-member awards, and the committee,
// stationed cadres, finance group and a leader and a worker per grid.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace tamsu::bench {

struct PartyCounts {
  int branches = 0;
  int members_added = 0;  // activists and probationers beyond the archive's own
  int awards = 0;
  int roster_members = 0;
};

// Reads the residents, Party members and grids already written to `db` and
// adds the records in the caller's transaction, until `target_members`
// Party members are on file (when enough adults live there). Needs the
// tables the modules' schema steps make. Deterministic for a given seed
// and `today` ("YYYY-MM-DD"). Throws std::runtime_error for database
// failures.
PartyCounts write_party_data(sqlite3* db, std::uint64_t seed, const std::string& today, int target_members);

}  // namespace tamsu::bench
