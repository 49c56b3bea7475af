// What a ZIP archive's end record states, read before the archive is handed
// to libzip, which sizes its directory by the number of entries stated
// there (a directory of tiny entries costs it about 300 bytes each).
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

}  // namespace tamsu::zipdir
