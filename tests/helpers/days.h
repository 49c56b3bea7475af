// Calendar days for tests that need a date relative to today.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace tamsu::testing {

// "YYYY-MM-DD" moved by `n` days (negative: back).
inline std::string days_after(const std::string& ymd, int n) {
  namespace chr = std::chrono;
  const chr::year_month_day day{chr::year{std::stoi(ymd.substr(0, 4))},
                                chr::month{static_cast<unsigned>(std::stoi(ymd.substr(5, 2)))},
                                chr::day{static_cast<unsigned>(std::stoi(ymd.substr(8, 2)))}};
  const chr::year_month_day moved{chr::sys_days{day} + chr::days{n}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(moved.year()),
                static_cast<unsigned>(moved.month()), static_cast<unsigned>(moved.day()));
  return buf;
}

}  // namespace tamsu::testing
