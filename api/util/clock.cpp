#include "api/util/clock.h"

#include <ctime>

#include "platform/platform.h"

namespace tamsu::clock {

namespace {
std::string format_now(const char* fmt) {
  const std::tm tm = platform::local_time(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}
}  // namespace

std::string now_text() { return format_now("%Y-%m-%d %H:%M:%S"); }
std::string today_text() { return format_now("%Y-%m-%d"); }

}  // namespace tamsu::clock
