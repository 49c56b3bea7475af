// Failed sign-ins, counted so that guessing is slow and nobody can lock
// another computer out:
// - per user name and address: after too many failures in a while, that
//   address may not try that name again until the window has passed;
// - per address: after too many failures for any names, the address waits;
// - per user name alone there is no lock, only a pace: once the name has
//   had several failures, an address that has failed for it gets at most one
//   attempt every two seconds (all such addresses together), while an
//   address that has not failed for it is not slowed at all. So the right
//   password from another computer always gets through.
// The loopback address 127.0.0.1 (the desktop program's own sign-in) is never paced:
// only its own failures count against it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tamsu::accounts {

struct ThrottleLimits {
  std::size_t per_name_and_address = 10;
  std::size_t per_address = 30;
  std::size_t pace_name_after = 10;
  std::chrono::seconds window = std::chrono::minutes(10);
  std::chrono::milliseconds pace = std::chrono::seconds(2);
};

class SignInThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  enum class Verdict { allowed, locked, paced };

  explicit SignInThrottle(
      ThrottleLimits limits = {}, Clock clock = [] { return std::chrono::steady_clock::now(); });

  // Whether an attempt for `username` from `address` may check a password.
  Verdict check(const std::string& username, const std::string& address);
  void failed(const std::string& username, const std::string& address);
  // A correct password clears that address's failures for the name (not the
  // name's from elsewhere, nor the address's for other names).
  void succeeded(const std::string& username, const std::string& address);

  static bool is_loopback(const std::string& address);

 private:
  using Times = std::vector<std::chrono::steady_clock::time_point>;
  std::size_t recent(const std::string& key, std::chrono::steady_clock::time_point now);
  void add(const std::string& key, std::chrono::steady_clock::time_point now, std::size_t keep);
  void forget_stale(std::chrono::steady_clock::time_point now);

  const ThrottleLimits limits_;
  const Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Times> failures_;
};

}  // namespace tamsu::accounts
