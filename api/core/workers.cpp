/*
 * Runs submitted jobs on a fixed set of threads, one job per peer per turn. submit() queues a job
 * under its peer, and run() takes the front peer, pops one job and runs it unlocked. mutex_ guards
 * peers_, turn_ and stopping_. A peer stands in turn_ at most once, only with jobs queued and
 * fewer than per_peer_ running.
 */
#include "api/core/workers.h"

#include <algorithm>

namespace tamsu::http::detail {

Workers::Workers(int threads, int per_peer) : per_peer_(std::max(1, per_peer)) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

void Workers::submit(const std::string& peer, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    Peer& p = peers_[peer];
    p.jobs.push_back(std::move(job));
    if (!p.in_turn && p.running < per_peer_) {
      p.in_turn = true;
      turn_.push_back(peer);
    }
  }
  ready_.notify_one();
}

void Workers::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void Workers::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !turn_.empty(); });
    if (turn_.empty()) return;  // stopping, nothing left
    std::string peer = std::move(turn_.front());
    turn_.pop_front();
    Peer& p = peers_[peer];
    std::function<void()> job = std::move(p.jobs.front());
    p.jobs.pop_front();
    ++p.running;
    p.in_turn = !p.jobs.empty() && p.running < per_peer_;
    if (p.in_turn) turn_.push_back(peer);
    lock.unlock();
    job();
    // Destroys what the job captured while the lock is still released, so those destructors do not
    // hold up other workers.
    job = nullptr;
    lock.lock();
    // The entry is still there: erasing needs running at zero, and this job was counted until now.
    Peer& q = peers_[peer];
    --q.running;
    if (!q.jobs.empty() && !q.in_turn) {
      q.in_turn = true;
      turn_.push_back(peer);
      ready_.notify_one();
    } else if (q.jobs.empty() && q.running == 0) {
      peers_.erase(peer);
    }
  }
}

}  // namespace tamsu::http::detail
