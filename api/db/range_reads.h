// Reads of a whole table in parts at once: an analysis over a million
// residents splits them into a few ranges of ids, each read in a block of
// its own on a connection of its own, so that it takes the time of a part.
#pragma once

#include <cstdint>
#include <future>
#include <utility>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::db {

// How many parts a walk over a whole table is split into, each walked on a
// connection of its own at the same time: half the processors, at most four.
std::size_t walk_parts();
// `parts` ranges [first, last] of the ids of `table` (a fixed name), of
// equal width, together covering every id; none for an empty table.
std::vector<std::pair<std::int64_t, std::int64_t>> id_ranges(Connection& c, const char* table,
                                                             std::size_t parts);

// `fn(c, first, last)` for each id range of `table`, each in a read block of
// its own, all at once; the answers in the ranges' order (none for an empty
// table). The ranges are read a moment apart, as requests would be.
template <class Fn>
auto over_id_ranges(const Opener& open, const char* table, Fn fn)
    -> std::vector<decltype(fn(std::declval<Connection&>(), std::int64_t{}, std::int64_t{}))> {
  using Part = decltype(fn(std::declval<Connection&>(), std::int64_t{}, std::int64_t{}));
  const auto ranges = read(open, [&](Connection& c) { return id_ranges(c, table, walk_parts()); });
  std::vector<std::future<Part>> running;
  for (const auto& [first, last] : ranges)
    running.push_back(std::async(std::launch::async, [&open, &fn, first = first, last = last] {
      return read(open, [&](Connection& c) { return fn(c, first, last); });
    }));
  // (Each future waits for its task even when an earlier one throws.)
  std::vector<Part> out;
  for (auto& r : running) out.push_back(r.get());
  return out;
}

}  // namespace tamsu::db
