// Standalone mode: connections to the embedded SQLite file. Every statement
// passes through adapt_sql, so handlers write the MySQL dialect only.
#pragma once

#include <filesystem>
#include <memory>

#include "api/db/connection.h"

namespace tamsu::db {

// One open handle on the database file, usable from any thread (though never
// by two calls at once). Writers wait up to 30 seconds for the write lock.
// Statements run outside begin() use SQLite's autocommit.
//
// Cursors: a query's rows are read lazily; after a statement without result
// columns fetchone() yields an empty record and fetchall() nothing. Text that
// is not valid UTF-8 comes back with U+FFFD in place of the bad bytes; BLOBs
// come back as strings of their bytes, unchanged.
class SqliteConnection : public Connection {
 public:
  // Opens (creating when missing) the file; throws db::Error with SQLite's
  // message when it cannot be opened or is not a database.
  explicit SqliteConnection(const std::filesystem::path& path);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  Engine engine() const override { return Engine::sqlite; }
  std::unique_ptr<Cursor> cursor() override;
  // BEGIN IMMEDIATE for writers, a deferred BEGIN for readers.
  void begin(bool for_write) override;
  // No-ops when no transaction is open.
  void commit() override;
  void rollback() override;
  // Idempotent. Cursors that outlive the connection fail on their next use.
  void close() override;
  bool reset_for_reuse() override;

  const std::filesystem::path& path() const { return path_; }

  // The handle and its prepared statements, shared with the cursors.
  struct Shared;

 private:
  std::filesystem::path path_;
  std::shared_ptr<Shared> shared_;
};

ConnectionPtr connect_sqlite(const std::filesystem::path& path);

}  // namespace tamsu::db
