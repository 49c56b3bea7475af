/*
 * Gives the current local time as text, or a fixed text while a test holds the clock. An atomic
 * flag lets ordinary calls skip the mutex that guards the held text.
 */
#include "api/util/clock.h"

#include <atomic>
#include <ctime>
#include <mutex>

#include "platform/platform.h"

namespace tamsu::clock {

namespace {

std::atomic<bool> holding{false};
std::mutex held_mutex;
std::optional<std::string> held;

std::optional<std::string> held_now() {
  if (!holding.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(held_mutex);
  // If the hold ended after the flag was read, this is empty and callers fall back to the system
  // clock.
  return held;
}

std::string format_now(const char* fmt) {
  const std::tm tm = platform::local_time(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

}  // namespace

std::string now_text() {
  if (auto now = held_now()) return *now;
  return format_now("%Y-%m-%d %H:%M:%S");
}

std::string today_text() {
  // The date is the first 10 characters of "YYYY-MM-DD HH:MM:SS".
  if (auto now = held_now()) return now->substr(0, 10);
  return format_now("%Y-%m-%d");
}

void hold_for_tests(std::optional<std::string> now) {
  std::lock_guard lock(held_mutex);
  holding.store(now.has_value(), std::memory_order_release);
  held = std::move(now);
}

}  // namespace tamsu::clock
