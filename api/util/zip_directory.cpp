/*
 * Reads the entry count a ZIP archive states, fetching its tail and, if needed, its ZIP64 record
 * through the caller's `read`, and separately judges whether a member's inflated size is out of
 * proportion.
 */
#include "api/util/zip_directory.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace tamsu::zipdir {

namespace {

std::uint64_t little_endian(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

}  // namespace

std::optional<std::uint64_t> stated_entries(std::uint64_t size, const ReadAt& read) {
  // The end record (22 bytes) and its comment of up to 65,535 bytes.
  const std::uint64_t tail = std::min<std::uint64_t>(size, 65535 + 22);
  std::string end(static_cast<std::size_t>(tail), '\0');
  read(size - tail, end.data(), end.size());
  const std::size_t at = end.rfind(std::string_view("PK\x05\x06", 4));
  if (at == std::string::npos || at + 22 > end.size()) return std::nullopt;
  std::uint64_t entries = little_endian(end.data() + at + 10, 2);
  // 0xFFFF: the count is in the ZIP64 record the locator before it names.
  if (entries == 0xFFFF && at >= 20 && end.compare(at - 20, 4, std::string_view("PK\x06\x07", 4)) == 0) {
    const std::uint64_t record = little_endian(end.data() + at - 20 + 8, 8);
    char zip64[40];
    // Comparing `record` with `size` first keeps the subtraction from wrapping. If the record does
    // not fit or lacks its signature, 0xFFFF stands.
    if (record <= size && size - record >= sizeof zip64) {
      read(record, zip64, sizeof zip64);
      if (std::string_view(zip64, 4) == std::string_view("PK\x06\x06", 4))
        entries = little_endian(zip64 + 32, 8);
    }
  }
  return entries;
}

bool inflates_beyond_ratio(std::uint64_t inflated, std::uint64_t compressed, std::uint64_t max_ratio) {
  // Dividing avoids the overflow a product could have, and the floor of 1 avoids division by zero.
  // At a ratio of 200, 100 MiB from 512 KiB is refused; from 1 MiB it passes.
  return inflated > kRatioFreeBytes && inflated / std::max<std::uint64_t>(compressed, 1) >= max_ratio;
}

}  // namespace tamsu::zipdir
