// Failed sign-ins counted per user name and per address: after too many in
// a while, further attempts are refused before any password is checked.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tamsu::accounts {

class SignInThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // 10 failures within 10 minutes, per user name or per address.
  explicit SignInThrottle(
      std::size_t max_failures = 10, std::chrono::seconds window = std::chrono::minutes(10),
      Clock clock = [] { return std::chrono::steady_clock::now(); });

  // Whether an attempt for `username` from `address` must wait.
  bool blocked(const std::string& username, const std::string& address);
  void failed(const std::string& username, const std::string& address);
  // A correct password clears the user name's failures (not the address's).
  void succeeded(const std::string& username);

 private:
  using Times = std::vector<std::chrono::steady_clock::time_point>;
  std::size_t recent(const std::string& key, std::chrono::steady_clock::time_point now);
  void forget_stale(std::chrono::steady_clock::time_point now);

  const std::size_t max_failures_;
  const std::chrono::seconds window_;
  const Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Times> failures_;
};

}  // namespace tamsu::accounts
