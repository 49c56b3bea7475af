/*
 * Each PIN check runs between begin() and end(), which share per-account counts under one mutex;
 * the slot begin() takes is given back by end(), which settles the result.
 */
#include "api/assistant/pin_attempts.h"

namespace tamsu::assistant {

PinAttempts::PinAttempts(int max_failures, std::chrono::seconds lock, Clock clock)
    : max_failures_(max_failures), lock_(lock), clock_(std::move(clock)) {}

std::int64_t PinAttempts::begin(std::int64_t user_id) {
  std::lock_guard guard(mutex_);
  const auto now = clock_();
  State& s = accounts_[user_id];
  if (s.locked_until > now) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(s.locked_until - now).count();
    return left > 0 ? left : 1;
  }
  if (s.failures >= max_failures_) s.failures = 0;  // the lock has run out: a fresh start
  // With a limit of 5, 3 failures and 2 running checks refuse another, answering the full lock
  // time although no lock is set yet.
  if (s.failures + s.running >= max_failures_) return lock_.count();
  ++s.running;
  return 0;
}

void PinAttempts::end(std::int64_t user_id, bool right) {
  std::lock_guard guard(mutex_);
  State& s = accounts_[user_id];
  if (s.running > 0) --s.running;
  if (right) {
    s.failures = 0;
  } else if (++s.failures >= max_failures_) {
    s.locked_until = clock_() + lock_;
  }
  if (s.failures == 0 && s.running == 0) accounts_.erase(user_id);
}

}  // namespace tamsu::assistant
