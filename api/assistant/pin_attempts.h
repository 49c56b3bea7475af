// Wrong second passwords counted per account: five in a row close that
// account's unlock for five minutes, so a four-digit PIN cannot be walked.
// Kept in memory only; a restart forgets it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace tamsu::assistant {

class PinAttempts {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit PinAttempts(
      int max_failures = 5, std::chrono::seconds lock = std::chrono::minutes(5),
      Clock clock = [] { return std::chrono::steady_clock::now(); });

  // Starts one check of the account's PIN: the seconds still to wait when
  // its unlock is closed (0 when the check may go on). Checks already
  // running count as failures until they end, so many at once cannot get
  // past the limit either. Every begin() that answers 0 is followed by one
  // end().
  std::int64_t begin(std::int64_t user_id);
  // The check's outcome: a right PIN clears the account's failures, a wrong
  // one adds to them and the limit-th in a row closes the unlock.
  void end(std::int64_t user_id, bool right);

 private:
  struct State {
    int failures = 0;
    int running = 0;
    std::chrono::steady_clock::time_point locked_until{};
  };
  const int max_failures_;
  const std::chrono::seconds lock_;
  const Clock clock_;
  std::mutex mutex_;
  std::map<std::int64_t, State> accounts_;
};

}  // namespace tamsu::assistant
