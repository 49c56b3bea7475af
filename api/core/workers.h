// The workers that run handlers for the HTTP server. Each peer address has
// its own queue and the workers take the peers in turn, so a peer with many
// requests waits behind its own and never holds more than `per_peer`
// workers at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tamsu::http::detail {

class Workers {
 public:
  Workers(int threads, int per_peer);
  ~Workers() { stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void submit(const std::string& peer, std::function<void()> job);
  // Finishes what is running and queued, then ends the threads.
  void stop();

 private:
  struct Peer {
    std::deque<std::function<void()>> jobs;
    int running = 0;
    bool in_turn = false;
  };

  void run();

  const int per_peer_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::unordered_map<std::string, Peer> peers_;
  std::deque<std::string> turn_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tamsu::http::detail
