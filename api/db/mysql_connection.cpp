/*
 * Implements the database connection and cursor over the MariaDB/MySQL client library.
 * connect_mysql opens a handle and passes it to a MysqlConnection, which owns it from then on; a
 * cursor only refers to its connection, which must outlive it. Executing a statement prepares it,
 * binds the parameters and runs it, and the fetch methods then read rows out of buffers that were
 * bound by address. Write transactions hold a named server lock from begin until commit or
 * rollback. Failed client calls mostly end in raise, which sorts them into exception types.
 */
#include "api/db/mysql_connection.h"

#include <mysql.h>
#include <mysqld_error.h>

#include <cstring>
#include <limits>

#include "api/util/text.h"

namespace tamsu::db {

namespace {

// The MySQL dialect is what the service writes; only the parameter marker
// differs between the client libraries.
std::string to_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  for (size_t i = 0; i < sql.size(); ++i) {
    // Only the pair "%s" is replaced, so "id = %s" becomes "id = ?" while LIKE 'a%' keeps its
    // percent sign. Quotes are not looked at, so a literal %s inside quoted text is turned into a
    // marker too.
    if (sql[i] == '%' && i + 1 < sql.size() && sql[i + 1] == 's') {
      out.push_back('?');
      ++i;
    } else {
      out.push_back(sql[i]);
    }
  }
  return out;
}

[[noreturn]] void raise(unsigned int code, const char* message) {
  std::string msg = message ? message : "数据库错误";
  // Broken constraints and unacceptable values get types of their own, so that a caller can tell
  // them from other failures such as a lost connection.
  switch (code) {
    case ER_DUP_ENTRY:
    case ER_BAD_NULL_ERROR:
    case ER_NO_REFERENCED_ROW:
    case ER_ROW_IS_REFERENCED:
    case ER_NO_REFERENCED_ROW_2:
    case ER_ROW_IS_REFERENCED_2:
    case ER_DUP_UNIQUE:
    case ER_NO_DEFAULT_FOR_FIELD:
    case ER_PRIMARY_CANT_HAVE_NULL:
      throw IntegrityError(msg);
    case ER_WARN_DATA_OUT_OF_RANGE:
    case WARN_DATA_TRUNCATED:
    case ER_TRUNCATED_WRONG_VALUE:
    case ER_TRUNCATED_WRONG_VALUE_FOR_FIELD:
    case ER_DATA_TOO_LONG:
    case ER_DATETIME_FUNCTION_OVERFLOW:
    case ER_DIVISION_BY_ZERO:
    case ER_WARN_NULL_TO_NOTNULL:
      throw DataError(msg);
    default:
      throw Error(msg);
  }
}

// Both run, when it binds a result buffer, and read_column, when it reads one, ask this and
// is_real_type. The two must agree on a type, or a value is read from a member that was not
// filled.
bool is_integer_type(enum_field_types t) {
  return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG || t == MYSQL_TYPE_INT24 ||
         t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_YEAR;
}

// Decimals are read as double as well, so digits beyond about the fifteenth are rounded.
bool is_real_type(enum_field_types t) {
  return t == MYSQL_TYPE_FLOAT || t == MYSQL_TYPE_DOUBLE || t == MYSQL_TYPE_DECIMAL ||
         t == MYSQL_TYPE_NEWDECIMAL;
}

class MysqlCursor;

class MysqlConnection : public Connection {
 public:
  explicit MysqlConnection(MYSQL* handle) : handle_(handle) {}
  ~MysqlConnection() override { close(); }

  Engine engine() const override { return Engine::mysql; }
  std::unique_ptr<Cursor> cursor() override;

  // Writers take the database's writer lock first, as the embedded engine's
  // BEGIN IMMEDIATE does, so a check-then-insert step never races another
  // writer (two creates of one household number, say). The lock belongs to
  // the session: a connection that dies releases it.
  void begin(bool for_write) override {
    if (for_write) {
      // Lock names are shared by the whole server, so the name carries the database's. Hashing
      // keeps it at 44 characters (12 + 32), within MySQL's limit of 64 however long the database
      // name is.
      std::string sql = "SELECT GET_LOCK(CONCAT('tamsu_write_', MD5(DATABASE())), " +
                        std::to_string(kWriterLockSeconds) + ")";
      if (mysql_query(handle(), sql.c_str())) raise(mysql_errno(handle_), mysql_error(handle_));
      MYSQL_RES* res = mysql_store_result(handle_);
      MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
      // GET_LOCK answers 1 when the lock was taken, 0 after the timeout and NULL on an error; the
      // last two count as busy.
      const bool got = row && row[0] && std::string_view(row[0]) == "1";
      if (res) mysql_free_result(res);
      if (!got) throw Error("数据库正忙，请稍后再试");
      writer_lock_ = true;
    }
    // The transaction starts after the lock is held, so its reads see what the previous writer
    // committed. If it cannot start, the lock is given back before the error goes on.
    try {
      run("START TRANSACTION");
    } catch (...) {
      release_writer_lock();
      throw;
    }
    in_tx_ = true;
  }
  void commit() override {
    if (!handle_ || !in_tx_) return;
    // Cleared before the commit is tried, so a caller that answers a failed commit with rollback
    // finds nothing left to do and the lock is released once.
    in_tx_ = false;
    const bool failed = mysql_commit(handle_);
    // The error is copied now because releasing the lock runs another query, which overwrites the
    // handle's error state and may even close the handle.
    const unsigned err = failed ? mysql_errno(handle_) : 0;
    const std::string msg = failed ? mysql_error(handle_) : "";
    // Released only after the commit: a writer let in earlier could check the tables without
    // seeing these rows.
    release_writer_lock();
    if (failed) raise(err, msg.c_str());
  }
  void rollback() override {
    // Does nothing on a closed connection or outside a transaction, so it may be called after any
    // failure.
    if (!handle_ || !in_tx_) return;
    in_tx_ = false;
    mysql_rollback(handle_);
    release_writer_lock();
  }
  // Savepoints go through the text protocol: MySQL 8 refuses them as
  // prepared statements (error 1295).
  void savepoint(const std::string& name) override { run(("SAVEPOINT " + name).c_str()); }
  void release_savepoint(const std::string& name) override { run(("RELEASE SAVEPOINT " + name).c_str()); }
  void rollback_to_savepoint(const std::string& name) override {
    run(("ROLLBACK TO SAVEPOINT " + name).c_str());
  }
  void close() override {
    // Ending the session makes the server roll back an open transaction and free the writer lock.
    // A second call, such as the destructor's, finds a null handle and does nothing.
    if (handle_) {
      mysql_close(handle_);
      handle_ = nullptr;
    }
  }

  MYSQL* handle() {
    if (!handle_) throw Error("数据库连接已关闭");
    return handle_;
  }

 private:
  void run(const char* sql) {
    if (mysql_query(handle(), sql)) raise(mysql_errno(handle_), mysql_error(handle_));
  }
  void release_writer_lock() {
    // False for read transactions, which take no lock.
    if (!writer_lock_ || !handle_) return;
    writer_lock_ = false;
    // DO returns no result set, so nothing has to be fetched before the next query on this handle.
    if (mysql_query(handle_, "DO RELEASE_LOCK(CONCAT('tamsu_write_', MD5(DATABASE())))") == 0) return;
    // A lock that cannot be released goes with its session.
    mysql_close(handle_);
    // Later calls through handle() now throw, while a commit that had already succeeded still
    // returns normally.
    handle_ = nullptr;
  }
  // As long as the embedded engine waits for its write lock.
  static constexpr int kWriterLockSeconds = 30;
  MYSQL* handle_;
  bool in_tx_ = false;
  bool writer_lock_ = false;
};

class MysqlCursor : public Cursor {
 public:
  explicit MysqlCursor(MysqlConnection& conn) : conn_(conn) {}
  ~MysqlCursor() override { finish(); }

  Cursor& execute(std::string_view sql, const Params& args) override {
    prepare(sql);
    bind_params(args);
    run();
    return *this;
  }

  // The statement is prepared once and run for each row of parameters; rowcount ends as the sum, 0
  // for no rows. Rows run before a failing one stay in effect unless the caller's transaction is
  // rolled back.
  void executemany(std::string_view sql, const std::vector<Params>& rows) override {
    std::int64_t total = 0;
    prepare(sql);
    for (const auto& row : rows) {
      bind_params(row);
      run();
      total += rowcount;
    }
    rowcount = total;
  }

  std::optional<Row> fetchone() override {
    if (!stmt_) return std::nullopt;
    // A statement without a result set gives an empty object at every call, not the end of the
    // rows.
    if (columns_.empty()) return Row::object();
    int rc = mysql_stmt_fetch(stmt_);
    if (rc == MYSQL_NO_DATA) return std::nullopt;
    // The remaining nonzero result, MYSQL_DATA_TRUNCATED, still delivers a row: read_column
    // fetches the long text again in full.
    if (rc == 1) raise(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
    Row row = Row::object();
    // Values are stored by name, so of two columns with the same name the later one stays.
    // fetch_values goes by position and keeps both.
    for (size_t i = 0; i < columns_.size(); ++i) row[columns_[i]] = read_column(i);
    return row;
  }

  // The flag holds until a statement with a result set has run, and run then clears it.
  void stream_next_query() override { stream_ = true; }

  bool fetch_values(std::vector<Value>& values) override {
    if (!stmt_ || columns_.empty()) return false;
    int rc = mysql_stmt_fetch(stmt_);
    if (rc == MYSQL_NO_DATA) return false;
    if (rc == 1) raise(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
    values.resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) values[i] = read_column(i);
    return true;
  }

  std::vector<Row> fetchall() override {
    std::vector<Row> rows;
    while (auto r = fetchone()) {
      // Without this the loop would not end, since fetchone keeps returning empty objects when
      // there are no columns.
      if (columns_.empty()) break;
      rows.push_back(std::move(*r));
    }
    return rows;
  }

 private:
  // Receives one result column for the current row: the type decides whether i, d or buf is
  // filled. length is the value's full length, which may exceed buf.
  struct Slot {
    enum_field_types type;
    bool is_unsigned;
    std::int64_t i = 0;
    double d = 0;
    std::string buf;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
  };
  // Holds the cursor's own copy of a parameter, since a MYSQL_BIND only points at its value and is
  // read when the statement executes.
  struct Param {
    std::int64_t i = 0;
    double d = 0;
    signed char b = 0;
    std::string s;
    unsigned long length = 0;
  };

  void finish() {
    // Freeing the result also discards streamed rows that were not read, which would otherwise
    // block the connection for other statements.
    if (stmt_) {
      mysql_stmt_free_result(stmt_);
      mysql_stmt_close(stmt_);
      stmt_ = nullptr;
    }
    columns_.clear();
    slots_.clear();
  }

  void prepare(std::string_view sql) {
    finish();
    std::string text = to_placeholders(sql);
    stmt_ = mysql_stmt_init(conn_.handle());
    if (!stmt_) raise(mysql_errno(conn_.handle()), mysql_error(conn_.handle()));
    if (mysql_stmt_prepare(stmt_, text.data(), text.size())) {
      // Code and message belong to the statement, so they are copied before finish closes it.
      unsigned int code = mysql_stmt_errno(stmt_);
      std::string msg = mysql_stmt_error(stmt_);
      finish();
      raise(code, msg.c_str());
    }
  }

  void bind_params(const Params& args) {
    // The client library reads one bind per marker, so a shorter list would be read past its end.
    unsigned long expected = mysql_stmt_param_count(stmt_);
    if (expected != args.size())
      throw Error("参数个数不符：需要 " + std::to_string(expected) + " 个，提供了 " +
                  std::to_string(args.size()) + " 个");
    // Both vectors get their full size before any address is taken; growing them in the loop would
    // move the elements and leave the binds pointing at freed memory.
    params_.assign(args.size(), Param{});
    binds_.assign(args.size(), MYSQL_BIND{});
    for (size_t i = 0; i < args.size(); ++i) {
      const Value& v = args[i];
      MYSQL_BIND& b = binds_[i];
      Param& p = params_[i];
      if (v.is_null()) {
        b.buffer_type = MYSQL_TYPE_NULL;
      } else if (v.is_boolean()) {
        p.b = v.get<bool>() ? 1 : 0;
        b.buffer_type = MYSQL_TYPE_TINY;
        b.buffer = &p.b;
      } else if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          throw DataError("整数超出范围");
        p.i = static_cast<std::int64_t>(u);
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &p.i;
      } else if (v.is_number_integer()) {
        p.i = v.get<std::int64_t>();
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &p.i;
      } else if (v.is_number_float()) {
        p.d = v.get<double>();
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &p.d;
      } else if (v.is_string()) {
        // Stored text is UTF-8 whatever a caller built it from (the server
        // would refuse the statement over such bytes).
        const auto& s = v.get_ref<const std::string&>();
        p.s = text::is_utf8(s) ? s : text::valid_utf8(s);
        p.length = p.s.size();
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = p.s.data();
        b.buffer_length = p.length;
        b.length = &p.length;
      } else {
        throw DataError("不支持的参数类型");
      }
    }
    if (!binds_.empty() && mysql_stmt_bind_param(stmt_, binds_.data()))
      raise(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
  }

  void run() {
    if (mysql_stmt_execute(stmt_)) raise(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt_);
    if (!meta) {
      columns_.clear();
      description.clear();
      rowcount = static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt_));
      auto id = mysql_stmt_insert_id(stmt_);
      // Zero means that no id was generated, and lastrowid then keeps its earlier value.
      if (id) lastrowid = static_cast<std::int64_t>(id);
      return;
    }
    // The number of rows is not reported for a query.
    rowcount = -1;
    unsigned int n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    columns_.clear();
    // Sized once for the same reason as the parameters: results_ holds addresses inside slots_.
    slots_.assign(n, Slot{});
    results_.assign(n, MYSQL_BIND{});
    for (unsigned int i = 0; i < n; ++i) {
      columns_.emplace_back(fields[i].name, fields[i].name_length);
      Slot& s = slots_[i];
      s.type = fields[i].type;
      s.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
      MYSQL_BIND& b = results_[i];
      b.is_null = &s.is_null;
      b.error = &s.error;
      b.length = &s.length;
      if (is_integer_type(s.type)) {
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &s.i;
        b.is_unsigned = s.is_unsigned;
      } else if (is_real_type(s.type)) {
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &s.d;
      } else {
        // Text, dates and times come back as text, as stored.
        s.buf.resize(256);
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = s.buf.data();
        b.buffer_length = s.buf.size();
      }
    }
    mysql_free_result(meta);
    description = columns_;
    if (mysql_stmt_bind_result(stmt_, results_.data()))
      raise(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
    // A streamed result is read from the server row by row.
    if (stream_) {
      stream_ = false;
      return;
    }
    // Holding all rows on the client leaves the connection free for other statements while this
    // cursor is still being read.
    if (mysql_stmt_store_result(stmt_)) raise(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
  }

  Value read_column(size_t i) {
    Slot& s = slots_[i];
    // Tested first because a NULL leaves the previous row's value in the buffer.
    if (s.is_null) return nullptr;
    if (is_integer_type(s.type)) {
      // The server wrote 64 unsigned bits into i, so the cast brings back values above the signed
      // maximum.
      if (s.is_unsigned) return static_cast<std::uint64_t>(s.i);
      return s.i;
    }
    if (is_real_type(s.type)) return s.d;
    // The first buffer holds 256 bytes: a value of 300 reports length 300 and is fetched again
    // into a string of that size.
    if (s.length > s.buf.size()) {
      // Longer than the first buffer: fetch the whole value for this column.
      std::string full(s.length, '\0');
      MYSQL_BIND b{};
      unsigned long len = 0;
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = full.data();
      b.buffer_length = full.size();
      b.length = &len;
      if (mysql_stmt_fetch_column(stmt_, &b, static_cast<unsigned int>(i), 0))
        raise(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
      full.resize(len);
      return full;
    }
    return std::string(s.buf.data(), s.length);
  }

  MysqlConnection& conn_;
  // Null before the first statement and after a failed prepare; the fetch methods then report no
  // rows.
  MYSQL_STMT* stmt_ = nullptr;
  bool stream_ = false;
  // Empty when the last statement had no result set, which the fetch methods test.
  std::vector<std::string> columns_;
  std::vector<Slot> slots_;
  std::vector<MYSQL_BIND> results_;
  std::vector<Param> params_;
  std::vector<MYSQL_BIND> binds_;
};

std::unique_ptr<Cursor> MysqlConnection::cursor() { return std::make_unique<MysqlCursor>(*this); }

}  // namespace

ConnectionPtr connect_mysql(const MysqlSettings& s) {
  MYSQL* h = mysql_init(nullptr);
  if (!h) throw Error("无法初始化数据库连接");
  unsigned int timeout = 5;
  mysql_options(h, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(h, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(h, MYSQL_INIT_COMMAND, "SET NAMES utf8mb4 COLLATE utf8mb4_general_ci");
  // Exactly one of host and socket is passed; the other stays null.
  const char* host = s.socket.empty() ? s.host.c_str() : nullptr;
  const char* sock = s.socket.empty() ? nullptr : s.socket.c_str();
  if (!mysql_real_connect(h, host, s.user.c_str(), s.password.c_str(), s.database.c_str(),
                          static_cast<unsigned int>(s.port), sock, CLIENT_FOUND_ROWS)) {
    // The server's message names the user and host, never the password.
    std::string msg = mysql_error(h);
    mysql_close(h);
    throw Error("无法连接数据库：" + msg);
  }
  // Statements outside begin and commit take effect one by one; START TRANSACTION suspends this
  // until the transaction ends.
  mysql_autocommit(h, 1);
  return std::make_unique<MysqlConnection>(h);
}

}  // namespace tamsu::db
