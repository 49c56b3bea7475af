// Times as the service writes them: the service computer's local time.
#pragma once

#include <optional>
#include <string>

namespace tamsu::clock {

// "YYYY-MM-DD HH:MM:SS", local time.
std::string now_text();
// "YYYY-MM-DD", local time.
std::string today_text();

// Test hook: tests that compare whole answers with answers recorded before
// hold the clock at one moment ("YYYY-MM-DD HH:MM:SS"), and let it go with
// nothing. Only code linked into the program can call it; no setting or
// variable reaches it.
void hold_for_tests(std::optional<std::string> now);

}  // namespace tamsu::clock
