#include "api/accounts/sign_in_throttle.h"

#include <algorithm>

namespace tamsu::accounts {

namespace {

// Keys kept at most; beyond, stale ones go first, then everything (a flood
// of made-up user names must not grow memory without bound).
constexpr std::size_t kMaxKeys = 10000;

std::string user_key(const std::string& username) { return "u:" + username; }
std::string address_key(const std::string& address) { return "a:" + address; }

}  // namespace

SignInThrottle::SignInThrottle(std::size_t max_failures, std::chrono::seconds window, Clock clock)
    : max_failures_(max_failures), window_(window), clock_(std::move(clock)) {}

std::size_t SignInThrottle::recent(const std::string& key, std::chrono::steady_clock::time_point now) {
  auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  Times& t = it->second;
  t.erase(std::remove_if(t.begin(), t.end(), [&](auto at) { return now - at >= window_; }), t.end());
  if (t.empty()) {
    failures_.erase(it);
    return 0;
  }
  return t.size();
}

bool SignInThrottle::blocked(const std::string& username, const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  return recent(user_key(username), now) >= max_failures_ ||
         recent(address_key(address), now) >= max_failures_;
}

void SignInThrottle::failed(const std::string& username, const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  if (failures_.size() >= kMaxKeys) forget_stale(now);
  if (failures_.size() >= kMaxKeys) failures_.clear();
  for (const std::string& key : {user_key(username), address_key(address)}) {
    Times& t = failures_[key];
    t.push_back(now);
    // More than the limit tells nothing more.
    if (t.size() > max_failures_) t.erase(t.begin());
  }
}

void SignInThrottle::succeeded(const std::string& username) {
  std::lock_guard lock(mutex_);
  failures_.erase(user_key(username));
}

void SignInThrottle::forget_stale(std::chrono::steady_clock::time_point now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    Times& t = it->second;
    t.erase(std::remove_if(t.begin(), t.end(), [&](auto at) { return now - at >= window_; }), t.end());
    it = t.empty() ? failures_.erase(it) : std::next(it);
  }
}

}  // namespace tamsu::accounts
