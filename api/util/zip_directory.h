// What the service checks of every ZIP it opens (a backup, a workbook)
// beyond what libzip does: the number of entries the end record states, read
// before the archive is handed to libzip, which sizes its directory by it (a
// directory of tiny entries costs it about 300 bytes each); and the ratio of
// what a member inflates to against its compressed bytes, counted as it
// inflates (never the size the archive states).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tamsu::zipdir {

// Fills `n` bytes at offset `at` of the archive; throws when it cannot.
using ReadAt = std::function<void(std::uint64_t at, char* out, std::size_t n)>;

// The number of entries the end record (or its ZIP64 record) states;
// nothing when the archive has no end record (libzip then says what is wrong).
std::optional<std::uint64_t> stated_entries(std::uint64_t size, const ReadAt& read);

// Whether a member that has inflated to `inflated` bytes from `compressed`
// is a Deflate bomb: beyond its first kRatioFreeBytes, `max_ratio` times its
// compressed size or more (a bomb packs a thousand bytes into one; a real
// backup about a dozen, a sheet of like rows or a table of identical rows a
// hundred).
inline constexpr std::uint64_t kRatioFreeBytes = 64ull << 20;
inline constexpr std::uint64_t kDefaultMaxRatio = 200;
bool inflates_beyond_ratio(std::uint64_t inflated, std::uint64_t compressed, std::uint64_t max_ratio);

}  // namespace tamsu::zipdir
