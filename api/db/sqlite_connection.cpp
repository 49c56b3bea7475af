#include "api/db/sqlite_connection.h"

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

#include "api/db/dialect.h"
#include "api/util/text.h"

namespace tamsu::db {

namespace {

constexpr int kBusyTimeoutMs = 30000;
// Prepared statements kept per connection; a connection lives for one scoped
// block, so this only bounds unusual long-lived ones (schema set-up, imports).
constexpr size_t kStatementCacheLimit = 256;

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

[[noreturn]] void raise(int code, const std::string& message) {
  if ((code & 0xff) == SQLITE_CONSTRAINT) throw IntegrityError(message);
  std::string lower = lower_ascii(message);
  for (const char* word : {"datatype", "cast", "overflow"}) {
    if (lower.find(word) != std::string::npos) throw DataError(message);
  }
  throw Error(message);
}

[[noreturn]] void raise_from(sqlite3* db, int code) {
  raise(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

void run_simple(sqlite3* db, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) raise_from(db, rc);
}

// ---- text values --------------------------------------------------------

struct Utf8Step {
  size_t length;
  bool valid;
};

// The UTF-8 sequence at `p`; an invalid one spans its maximal valid prefix, so
// that it is replaced by a single U+FFFD.
Utf8Step utf8_step(const unsigned char* p, size_t n) {
  unsigned char c = p[0];
  if (c < 0x80) return {1, true};
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return {1, false};
  }
  for (size_t k = 1; k <= need; ++k) {
    if (k >= n) return {k, false};
    unsigned char b = p[k];
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {k, false};
  }
  return {need + 1, true};
}

// SQLite stores whatever bytes it was given as TEXT; JSON output needs valid
// UTF-8, so bad sequences become U+FFFD here rather than failing a dump later.
// Assigned into `out`, whose buffer is reused.
void assign_utf8(std::string& out, const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    Utf8Step step = utf8_step(p + i, n - i);
    if (!step.valid) break;
    i += step.length;
  }
  out.assign(reinterpret_cast<const char*>(p), i);
  while (i < n) {
    Utf8Step step = utf8_step(p + i, n - i);
    if (step.valid) {
      out.append(reinterpret_cast<const char*>(p + i), step.length);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += step.length;
  }
}

// Column `i` into `out`; text reuses the buffer of a text `out` already holds,
// so a row read into the values of the one before allocates little.
void read_column(sqlite3_stmt* st, int i, Value& out) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      out = static_cast<std::int64_t>(sqlite3_column_int64(st, i));
      return;
    case SQLITE_FLOAT:
      out = sqlite3_column_double(st, i);
      return;
    case SQLITE_TEXT: {
      const unsigned char* text = sqlite3_column_text(st, i);
      const auto size = static_cast<size_t>(sqlite3_column_bytes(st, i));
      if (!out.is_string()) out = std::string();
      assign_utf8(out.get_ref<std::string&>(), text, size);
      return;
    }
    case SQLITE_BLOB: {
      const void* blob = sqlite3_column_blob(st, i);
      int size = sqlite3_column_bytes(st, i);
      out = blob ? std::string(static_cast<const char*>(blob), static_cast<size_t>(size)) : std::string();
      return;
    }
    default:
      out = nullptr;
  }
}

Value column_value(sqlite3_stmt* st, int i) {
  Value v;
  read_column(st, i, v);
  return v;
}

// ---- statement kinds ----------------------------------------------------

// The first word of a statement, upper case, past blanks and comments.
std::string leading_word(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '(') {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      size_t eol = sql.find('\n', i);
      i = eol == std::string_view::npos ? sql.size() : eol + 1;
    } else if (sql.substr(i, 2) == "/*") {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  std::string word;
  while (i < sql.size() && ((sql[i] >= 'a' && sql[i] <= 'z') || (sql[i] >= 'A' && sql[i] <= 'Z'))) {
    char c = sql[i++];
    word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return word;
}

struct StatementKind {
  bool changes_rows;  // its row count means something
  bool inserts;       // it may set the last inserted row id
};

StatementKind statement_kind(std::string_view sql) {
  std::string word = leading_word(sql);
  bool inserts = word == "INSERT" || word == "REPLACE";
  return {inserts || word == "UPDATE" || word == "DELETE" || word == "WITH", inserts};
}

bool only_separators(const char* tail) {
  for (; *tail; ++tail) {
    char c = *tail;
    if (c != ';' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

}  // namespace

// ---- the shared handle --------------------------------------------------

struct SqliteConnection::Shared {
  std::mutex mutex;
  sqlite3* db = nullptr;
  // Idle prepared statements by their SQLite text. A cursor takes one out while
  // it runs, so two cursors never share a statement.
  std::unordered_map<std::string, sqlite3_stmt*> idle;

  ~Shared() { close(); }

  sqlite3* handle() {
    if (!db) throw Error("数据库连接已关闭");
    return db;
  }

  void close() {
    std::lock_guard lock(mutex);
    for (auto& [sql, st] : idle) sqlite3_finalize(st);
    idle.clear();
    if (db) {
      // Statements still held by cursors are finalised when they are handed
      // back; close_v2 defers the real close until then.
      sqlite3_close_v2(db);
      db = nullptr;
    }
  }

  // A statement ready for binding; nullptr for text without a statement.
  sqlite3_stmt* checkout(const std::string& sql) {
    std::lock_guard lock(mutex);
    sqlite3* h = handle();
    if (auto it = idle.find(sql); it != idle.end()) {
      sqlite3_stmt* st = it->second;
      idle.erase(it);
      return st;
    }
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(h, sql.c_str(), static_cast<int>(sql.size() + 1), SQLITE_PREPARE_PERSISTENT,
                                &st, &tail);
    if (rc != SQLITE_OK) raise_from(h, rc);
    if (tail && !only_separators(tail)) {
      // Only comments may follow the statement.
      sqlite3_stmt* next = nullptr;
      rc = sqlite3_prepare_v2(h, tail, -1, &next, nullptr);
      sqlite3_finalize(next);
      if (rc != SQLITE_OK || next) {
        sqlite3_finalize(st);
        throw Error("一次只能执行一条语句");
      }
    }
    return st;
  }

  void give_back(const std::string& sql, sqlite3_stmt* st) {
    if (!st) return;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    std::lock_guard lock(mutex);
    if (!db || idle.size() >= kStatementCacheLimit || !idle.emplace(sql, st).second) sqlite3_finalize(st);
  }
};

namespace {

void bind_params(sqlite3* db, sqlite3_stmt* st, const Params& args) {
  int expected = st ? sqlite3_bind_parameter_count(st) : 0;
  if (static_cast<size_t>(expected) != args.size()) {
    throw Error("参数个数不符：需要 " + std::to_string(expected) + " 个，提供了 " +
                std::to_string(args.size()) + " 个");
  }
  for (int i = 1; i <= expected; ++i) {
    const Value& v = args[static_cast<size_t>(i - 1)];
    int rc;
    if (v.is_null()) {
      rc = sqlite3_bind_null(st, i);
    } else if (v.is_boolean()) {
      rc = sqlite3_bind_int64(st, i, v.get<bool>() ? 1 : 0);
    } else if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw DataError("整数超出范围：" + std::to_string(u));
      }
      rc = sqlite3_bind_int64(st, i, static_cast<sqlite3_int64>(u));
    } else if (v.is_number_integer()) {
      rc = sqlite3_bind_int64(st, i, v.get<std::int64_t>());
    } else if (v.is_number_float()) {
      rc = sqlite3_bind_double(st, i, v.get<double>());
    } else if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      // Copied: rows are stepped lazily, after the caller's arguments are gone.
      // Stored text is UTF-8 whatever a caller built it from.
      if (text::is_utf8(s)) {
        rc = sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else {
        const std::string valid = text::valid_utf8(s);
        rc = sqlite3_bind_text64(st, i, valid.data(), valid.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
    } else {
      throw DataError("不支持的参数类型（第 " + std::to_string(i) + " 个）：" + v.type_name());
    }
    if (rc != SQLITE_OK) raise_from(db, rc);
  }
}

class SqliteCursor : public Cursor {
 public:
  explicit SqliteCursor(std::shared_ptr<SqliteConnection::Shared> shared) : shared_(std::move(shared)) {}
  ~SqliteCursor() override { release(); }

  Cursor& execute(std::string_view sql, const Params& args) override {
    release();
    result_ = Result::none;
    start(adapt_sql(sql));
    bind_params(shared_->db, stmt_, args);
    if (!stmt_) {
      finish_without_columns(-1);
      return *this;
    }
    int rc = step();
    if (sqlite3_column_count(stmt_) > 0) {
      description.clear();
      for (int i = 0, n = sqlite3_column_count(stmt_); i < n; ++i)
        description.emplace_back(sqlite3_column_name(stmt_, i));
      rowcount = -1;
      result_ = Result::rows;
      on_row_ = rc == SQLITE_ROW;
      if (!on_row_) release();
      return *this;
    }
    while (rc == SQLITE_ROW) rc = step();
    StatementKind kind = statement_kind(stmt_sql_);
    std::int64_t changes = kind.changes_rows ? sqlite3_changes64(shared_->db) : -1;
    if (kind.inserts && changes > 0) lastrowid = sqlite3_last_insert_rowid(shared_->db);
    finish_without_columns(changes);
    return *this;
  }

  void executemany(std::string_view sql, const std::vector<Params>& rows) override {
    release();
    result_ = Result::none;
    start(adapt_sql(sql));
    StatementKind kind = statement_kind(stmt_sql_);
    std::int64_t total = 0;
    for (const auto& row : rows) {
      if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
      }
      bind_params(shared_->db, stmt_, row);
      if (!stmt_) continue;
      while (step() == SQLITE_ROW) {
      }
      if (kind.changes_rows) {
        std::int64_t changes = sqlite3_changes64(shared_->db);
        total += changes;
        if (kind.inserts && changes > 0) lastrowid = sqlite3_last_insert_rowid(shared_->db);
      }
    }
    finish_without_columns(kind.changes_rows ? total : -1);
  }

  std::optional<Row> fetchone() override {
    if (result_ == Result::no_columns) return Row::object();
    if (result_ != Result::rows || !stmt_) return std::nullopt;
    if (!on_row_) {
      if (step() != SQLITE_ROW) {
        release();
        return std::nullopt;
      }
    }
    on_row_ = false;
    Row row = Row::object();
    for (int i = 0, n = static_cast<int>(description.size()); i < n; ++i) {
      row[description[static_cast<size_t>(i)]] = column_value(stmt_, i);
    }
    return row;
  }

  bool fetch_values(std::vector<Value>& values) override {
    if (result_ != Result::rows || !stmt_) return false;
    if (!on_row_) {
      if (step() != SQLITE_ROW) {
        release();
        return false;
      }
    }
    on_row_ = false;
    const int n = static_cast<int>(description.size());
    values.resize(static_cast<size_t>(n));
    // Every column call takes the connection's mutex; held once around the
    // row, the calls only re-enter it.
    struct Held {
      sqlite3_mutex* m;
      explicit Held(sqlite3_mutex* mutex) : m(mutex) { sqlite3_mutex_enter(m); }
      ~Held() { sqlite3_mutex_leave(m); }
    } held(sqlite3_db_mutex(shared_->db));
    for (int i = 0; i < n; ++i) read_column(stmt_, i, values[static_cast<size_t>(i)]);
    return true;
  }

  std::vector<Row> fetchall() override {
    std::vector<Row> rows;
    if (result_ != Result::rows) return rows;
    while (auto row = fetchone()) rows.push_back(std::move(*row));
    return rows;
  }

 private:
  enum class Result { none, rows, no_columns };

  void start(std::string sql) {
    stmt_sql_ = std::move(sql);
    stmt_ = shared_->checkout(stmt_sql_);
  }

  // One step; a failure hands the statement back and raises the mapped error.
  int step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
    std::string message = sqlite3_errmsg(shared_->db);
    release();
    raise(rc, message);
  }

  void finish_without_columns(std::int64_t changes) {
    release();
    description.clear();
    rowcount = changes;
    result_ = Result::no_columns;
  }

  void release() {
    if (stmt_) shared_->give_back(stmt_sql_, stmt_);
    stmt_ = nullptr;
    on_row_ = false;
  }

  std::shared_ptr<SqliteConnection::Shared> shared_;
  std::string stmt_sql_;
  sqlite3_stmt* stmt_ = nullptr;
  bool on_row_ = false;  // stepped onto a row that has not been returned yet
  Result result_ = Result::none;
};

}  // namespace

namespace {

// SQLite's memory statistics count every allocation under one lock that
// every connection of the process shares: with concurrent analyses the
// lock, not the work, sets the pace. They are switched off before the
// library starts, which happens with the first connection or statement of
// the process (this runs as the program loads, before main).
bool memory_statistics_off() {
  static const bool off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  return off;
}
[[maybe_unused]] const bool kMemoryStatisticsOff = memory_statistics_off();

}  // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path& path)
    : path_(path), shared_(std::make_shared<Shared>()) {
  memory_statistics_off();
  const auto name = path.u8string();
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &h,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    sqlite3_close_v2(h);
    throw Error(message);
  }
  shared_->db = h;
  sqlite3_busy_timeout(h, kBusyTimeoutMs);
  run_simple(h, "PRAGMA foreign_keys=OFF");
  run_simple(h, "PRAGMA journal_mode=WAL");
  run_simple(h, "PRAGMA synchronous=NORMAL");
  // Reads go through the shared OS page cache instead of a private copy per
  // pooled connection.
  run_simple(h, "PRAGMA mmap_size=268435456");
}

SqliteConnection::~SqliteConnection() { close(); }

std::unique_ptr<Cursor> SqliteConnection::cursor() {
  shared_->handle();
  return std::make_unique<SqliteCursor>(shared_);
}

void SqliteConnection::begin(bool for_write) {
  run_simple(shared_->handle(), for_write ? "BEGIN IMMEDIATE" : "BEGIN");
}

void SqliteConnection::commit() {
  sqlite3* h = shared_->db;
  if (h && !sqlite3_get_autocommit(h)) run_simple(h, "COMMIT");
}

void SqliteConnection::rollback() {
  sqlite3* h = shared_->db;
  if (h && !sqlite3_get_autocommit(h)) run_simple(h, "ROLLBACK");
}

void SqliteConnection::close() { shared_->close(); }

bool SqliteConnection::reset_for_reuse() {
  std::lock_guard lock(shared_->mutex);
  sqlite3* h = shared_->db;
  if (!h) return false;
  // A statement left stepping would keep its read snapshot open for the next
  // caller of the pool.
  for (sqlite3_stmt* st = sqlite3_next_stmt(h, nullptr); st; st = sqlite3_next_stmt(h, st))
    if (sqlite3_stmt_busy(st)) sqlite3_reset(st);
  if (!sqlite3_get_autocommit(h) && sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
    return false;
  return sqlite3_get_autocommit(h) != 0;
}

ConnectionPtr connect_sqlite(const std::filesystem::path& path) {
  return std::make_unique<SqliteConnection>(path);
}

}  // namespace tamsu::db
