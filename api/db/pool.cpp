/*
 * Lends out open connections and takes them back. A caller gets a wrapper that forwards its calls
 * to the real connection; closing or destroying the wrapper returns that connection to the idle
 * list or really closes it. A generation number, raised by each drain, tells connections lent
 * before the drain from later ones.
 */
#include "api/db/pool.h"

namespace tamsu::db {

class PooledConnection : public Connection {
 public:
  PooledConnection(std::shared_ptr<ConnectionPool> pool, ConnectionPtr inner, std::uint64_t generation)
      : pool_(std::move(pool)), inner_(std::move(inner)), generation_(generation) {}
  ~PooledConnection() override { close(); }

  Engine engine() const override { return inner().engine(); }
  std::unique_ptr<Cursor> cursor() override { return inner().cursor(); }
  void begin(bool for_write) override { inner().begin(for_write); }
  void commit() override { inner().commit(); }
  void rollback() override { inner().rollback(); }
  void close() override {
    // The move leaves the pointer null, so the destructor's call after an explicit close does
    // nothing.
    if (inner_) pool_->give_back(std::move(inner_), generation_);
  }

 private:
  Connection& inner() const {
    if (!inner_) throw Error("数据库连接已关闭");
    return *inner_;
  }
  std::shared_ptr<ConnectionPool> pool_;
  ConnectionPtr inner_;
  std::uint64_t generation_;
};

std::shared_ptr<ConnectionPool> ConnectionPool::create(Opener open_new, std::size_t max_idle) {
  return std::shared_ptr<ConnectionPool>(new ConnectionPool(std::move(open_new), max_idle));
}

ConnectionPtr ConnectionPool::acquire() {
  ConnectionPtr conn;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
    if (!idle_.empty()) {
      conn = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  // Opening happens outside the lock. If a drain runs meanwhile, the number read above is already
  // old, and the connection is closed on return.
  if (!conn) conn = open_new_();
  return std::make_unique<PooledConnection>(shared_from_this(), std::move(conn), generation);
}

void ConnectionPool::give_back(ConnectionPtr conn, std::uint64_t generation) {
  bool keep = false;
  try {
    keep = conn->reset_for_reuse();
  } catch (...) {
    keep = false;
  }
  {
    std::lock_guard lock(mutex_);
    if (keep && generation == generation_ && idle_.size() < max_idle_) {
      idle_.push_back(std::move(conn));
      return;
    }
  }
  try {
    conn->close();
  } catch (...) {
  }
}

void ConnectionPool::drain() {
  std::vector<ConnectionPtr> closing;
  {
    std::lock_guard lock(mutex_);
    // Raised under the same lock that empties the idle list, so no older connection can slip back
    // in.
    ++generation_;
    closing.swap(idle_);
  }
  for (auto& c : closing) {
    try {
      c->close();
    } catch (...) {
    }
  }
}

Opener ConnectionPool::opener() {
  auto self = shared_from_this();
  return [self] { return self->acquire(); };
}

}  // namespace tamsu::db
