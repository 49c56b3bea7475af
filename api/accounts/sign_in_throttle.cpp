#include "api/accounts/sign_in_throttle.h"

#include <algorithm>

namespace tamsu::accounts {

namespace {

// Keys kept at most; beyond, stale ones go first, then everything (a flood
// of made-up user names must not grow memory without bound).
constexpr std::size_t kMaxKeys = 30000;

// The name's length comes first, so that no other name and address read as
// the same pair.
std::string pair_key(const std::string& username, const std::string& address) {
  return "p:" + std::to_string(username.size()) + ":" + username + "@" + address;
}
std::string name_key(const std::string& username) { return "u:" + username; }
std::string address_key(const std::string& address) { return "a:" + address; }

}  // namespace

SignInThrottle::SignInThrottle(ThrottleLimits limits, Clock clock)
    : limits_(limits), clock_(std::move(clock)) {}

bool SignInThrottle::is_loopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

std::size_t SignInThrottle::recent(const std::string& key, std::chrono::steady_clock::time_point now) {
  auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  Times& t = it->second;
  t.erase(std::remove_if(t.begin(), t.end(), [&](auto at) { return now - at >= limits_.window; }), t.end());
  if (t.empty()) {
    failures_.erase(it);
    return 0;
  }
  return t.size();
}

SignInThrottle::Verdict SignInThrottle::check(const std::string& username, const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  const std::size_t by_pair = recent(pair_key(username, address), now);
  if (by_pair >= limits_.per_name_and_address || recent(address_key(address), now) >= limits_.per_address)
    return Verdict::locked;
  if (by_pair == 0 || is_loopback(address)) return Verdict::allowed;
  const std::size_t by_name = recent(name_key(username), now);
  if (by_name == 0 || by_name < limits_.pace_name_after) return Verdict::allowed;
  const auto last = failures_[name_key(username)].back();
  return now - last < limits_.pace ? Verdict::paced : Verdict::allowed;
}

void SignInThrottle::add(const std::string& key, std::chrono::steady_clock::time_point now,
                         std::size_t keep) {
  Times& t = failures_[key];
  t.push_back(now);
  // More than the limit tells nothing more.
  if (t.size() > keep) t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() - keep));
}

void SignInThrottle::failed(const std::string& username, const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  if (failures_.size() + 3 > kMaxKeys) forget_stale(now);
  if (failures_.size() + 3 > kMaxKeys) failures_.clear();
  add(pair_key(username, address), now, limits_.per_name_and_address);
  add(address_key(address), now, limits_.per_address);
  add(name_key(username), now, std::max<std::size_t>(limits_.pace_name_after, 1));
}

void SignInThrottle::succeeded(const std::string& username, const std::string& address) {
  std::lock_guard lock(mutex_);
  failures_.erase(pair_key(username, address));
}

void SignInThrottle::forget_stale(std::chrono::steady_clock::time_point now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    Times& t = it->second;
    t.erase(std::remove_if(t.begin(), t.end(), [&](auto at) { return now - at >= limits_.window; }), t.end());
    it = t.empty() ? failures_.erase(it) : std::next(it);
  }
}

}  // namespace tamsu::accounts
