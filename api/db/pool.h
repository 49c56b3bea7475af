// Reuse of open connections: opening an embedded database costs its pragmas
// and, for the last connection to close, a checkpoint of the write-ahead log.
// A connection is handed to one caller at a time and comes back when closed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::db {

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  static std::shared_ptr<ConnectionPool> create(Opener open_new, std::size_t max_idle = 64);

  // A connection of the pool (or a new one); closing it hands it back.
  ConnectionPtr acquire();
  // Closes every idle connection; connections in use are closed when they
  // come back (for example after the database file was replaced).
  void drain();

  Opener opener();

 private:
  ConnectionPool(Opener open_new, std::size_t max_idle)
      : open_new_(std::move(open_new)), max_idle_(max_idle) {}
  friend class PooledConnection;
  void give_back(ConnectionPtr conn, std::uint64_t generation);

  Opener open_new_;
  std::size_t max_idle_;
  std::mutex mutex_;
  std::vector<ConnectionPtr> idle_;
  std::uint64_t generation_ = 0;
};

}  // namespace tamsu::db
