// Times as the service writes them: the service computer's local time.
#pragma once

#include <string>

namespace tamsu::clock {

// "YYYY-MM-DD HH:MM:SS", local time.
std::string now_text();
// "YYYY-MM-DD", local time.
std::string today_text();

}  // namespace tamsu::clock
