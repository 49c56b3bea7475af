/*
 * Formats the current local time through one helper with two patterns.
 */
#include "api/util/clock.h"

#include <ctime>

namespace tamsu::clock {

namespace {
std::string format_now(const char* fmt) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The longer pattern needs 19 characters and a terminator.
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}
}  // namespace

std::string now_text() { return format_now("%Y-%m-%d %H:%M:%S"); }
std::string today_text() { return format_now("%Y-%m-%d"); }

}  // namespace tamsu::clock
