// Database connections as the service's handlers see them: one interface over
// the embedded SQLite file and the MySQL/MariaDB server. SQL is written once in
// the MySQL dialect with %s markers; the SQLite backend rewrites it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::db {

using json = nlohmann::json;
// A parameter or column value: null, boolean, integer, real or text. Text
// is stored as UTF-8: a parameter with bytes that are not goes in with
// U+FFFD in their place (the caller's own fields are refused before, by the
// request's field readers).
using Value = json;
using Params = std::vector<Value>;
// One result row as a name-to-value record.
using Row = json;

enum class Engine { sqlite, mysql };

// Any database failure the caller did not expect.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A uniqueness, not-null or other integrity constraint was violated.
class IntegrityError : public Error {
 public:
  using Error::Error;
};
// A type, cast or overflow problem with a value.
class DataError : public Error {
 public:
  using Error::Error;
};

class Cursor {
 public:
  virtual ~Cursor() = default;
  // Runs one statement with positional parameters; returns *this.
  virtual Cursor& execute(std::string_view sql, const Params& args = {}) = 0;
  // Runs one statement once for every parameter row.
  virtual void executemany(std::string_view sql, const std::vector<Params>& rows) = 0;
  // The next row, or nothing when there are no more rows.
  virtual std::optional<Row> fetchone() = 0;
  virtual std::vector<Row> fetchall() = 0;
  // The next row as its values in the order of `description`, without the
  // name-to-value record (for pages of many rows), written over `values`;
  // false when there are no more rows.
  virtual bool fetch_values(std::vector<Value>& values);
  // Asked before execute(): the rows of the next query come as they are
  // read instead of all being held first (MySQL holds a result whole by
  // default; SQLite reads lazily anyway). Until the cursor has been read to
  // its end or dropped, its connection runs no other statement.
  virtual void stream_next_query() {}

  // Identifier of the row inserted by the last single insert (0 before any).
  std::int64_t lastrowid = 0;
  // Rows matched by the last insert/update/delete; -1 before any and after a query.
  std::int64_t rowcount = -1;
  // Column names of the last query; empty before any.
  std::vector<std::string> description;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Engine engine() const = 0;
  virtual std::unique_ptr<Cursor> cursor() = 0;
  // Starts a transaction. `for_write` takes the write lock at once (SQLite:
  // BEGIN IMMEDIATE), so a read-check-write step cannot race another writer.
  virtual void begin(bool for_write) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual void close() = 0;
  // Makes an open connection fit for the next caller of a pool: ends any open
  // transaction and running statement. False when it cannot be reused.
  virtual bool reset_for_reuse() { return false; }
  // Savepoints inside the open transaction; `name` is a fixed identifier.
  virtual void savepoint(const std::string& name);
  virtual void release_savepoint(const std::string& name);
  virtual void rollback_to_savepoint(const std::string& name);

  // Convenience: run one statement and return all rows.
  std::vector<Row> query(std::string_view sql, const Params& args = {});
  // Convenience: run one statement and return the first row, if any.
  std::optional<Row> query_one(std::string_view sql, const Params& args = {});
  // Convenience: run one statement; returns the cursor's rowcount and lastrowid.
  struct ExecResult {
    std::int64_t rowcount;
    std::int64_t lastrowid;
  };
  ExecResult exec(std::string_view sql, const Params& args = {});
};

// Runs `fn` inside a savepoint of the caller's transaction: when it throws,
// its writes are undone and the exception passes on, while the transaction
// goes on with what came before.
template <class Fn>
auto in_savepoint(Connection& c, const std::string& name, Fn&& fn) -> decltype(fn()) {
  c.savepoint(name);
  try {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      c.release_savepoint(name);
    } else {
      auto result = fn();
      c.release_savepoint(name);
      return result;
    }
  } catch (...) {
    c.rollback_to_savepoint(name);
    c.release_savepoint(name);
    throw;
  }
}

using ConnectionPtr = std::unique_ptr<Connection>;
// Opens a new connection for the configured database mode.
using Opener = std::function<ConnectionPtr()>;

// The scoped block: one transaction. Leaving `fn` normally commits; leaving it
// by an exception rolls back and rethrows. The connection is closed either way.
template <class Fn>
auto scoped(const Opener& open, bool for_write, Fn&& fn) -> decltype(fn(std::declval<Connection&>())) {
  ConnectionPtr conn = open();
  conn->begin(for_write);
  try {
    if constexpr (std::is_void_v<decltype(fn(*conn))>) {
      fn(*conn);
      conn->commit();
      conn->close();
    } else {
      auto result = fn(*conn);
      conn->commit();
      conn->close();
      return result;
    }
  } catch (...) {
    try {
      conn->rollback();
    } catch (...) {
    }
    conn->close();
    throw;
  }
}

// A read-only block (a consistent snapshot on both engines).
template <class Fn>
auto read(const Opener& open, Fn&& fn) {
  return scoped(open, false, std::forward<Fn>(fn));
}
// A writing block: the write lock is taken at its start.
template <class Fn>
auto write(const Opener& open, Fn&& fn) {
  return scoped(open, true, std::forward<Fn>(fn));
}

}  // namespace tamsu::db
