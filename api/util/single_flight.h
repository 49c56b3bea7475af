// One piece of work per key among the callers who ask for it at the same
// time: the first makes it, the others wait for its answer (no lock is held
// while it is made). When the making fails, each waiter makes its own, so a
// failure is never handed on as an answer.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tamsu {

template <class T>
class SingleFlight {
 public:
  // `make()` once for `key`; `keep(answer)` runs with the maker's answer
  // before the waiters are woken, so that a caller arriving after them finds
  // it kept.
  template <class Make, class Keep>
  T run(const std::string& key, Make&& make, Keep&& keep) {
    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
      std::lock_guard lock(mutex_);
      auto& slot = flights_[key];
      if (!slot) {
        slot = std::make_shared<Flight>();
        leader = true;
      }
      flight = slot;
    }
    if (!leader) {
      std::unique_lock wait(flight->mutex);
      flight->done_cv.wait(wait, [&] { return flight->done; });
      if (flight->answer) return *flight->answer;
      wait.unlock();
      return make();
    }
    const auto finish = [&](std::optional<T> answer) {
      {
        std::lock_guard lock(flight->mutex);
        flight->answer = std::move(answer);
        flight->done = true;
      }
      flight->done_cv.notify_all();
      std::lock_guard lock(mutex_);
      flights_.erase(key);
    };
    std::optional<T> made;
    try {
      made = make();
      keep(*made);
    } catch (...) {
      finish(std::nullopt);
      throw;
    }
    finish(made);
    return *made;
  }

 private:
  struct Flight {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<T> answer;  // nothing when making it failed
  };

  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;
};

}  // namespace tamsu
