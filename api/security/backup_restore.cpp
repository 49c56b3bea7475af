#include "api/security/backup_restore.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "api/core/http.h"
#include "api/security/backup_format.h"
#include "api/security/settings.h"
#include "api/shared/token_secret.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::security {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;
using http::ApiError;

namespace {

constexpr std::size_t kNamedFailures = 20;
// Rows of one statement, and its parameters at most (SQLite takes 32,766).
constexpr std::size_t kBatchRows = 256;
constexpr std::size_t kBatchParams = 30000;
// What the parser hands the loader at a time, and how far it may run ahead;
// a batch's text at most. A row's text is bounded by the reader (16 MiB),
// so memory stays bounded however large the rows.
constexpr std::size_t kChunkRows = 512;
constexpr std::size_t kChunkBytes = 4u << 20;
constexpr std::size_t kChunksAhead = 4;
constexpr std::size_t kBatchBytes = 8u << 20;

std::size_t text_bytes(const db::Value& v) {
  return v.is_string() ? v.get_ref<const std::string&>().size() : sizeof(double);
}

// A value of the file as it is bound: integer columns come back as the
// integers they were (12.0 is 12), nested values as their JSON text.
db::Value bind_value(db::Value&& v) {
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 9007199254740992.0)
      return static_cast<std::int64_t>(d);
    return std::move(v);
  }
  if (v.is_structured()) return v.dump(-1, ' ', false, json::error_handler_t::replace);
  return std::move(v);
}

// ---- what the parser hands the loader -------------------------------------------

// What the parser hands the loader at a time: the elements of the tables'
// rows in order, a row being the members that are columns of its table
// (indexes into the table's columns, in the row's own order) with their
// values. The rows' columns and values lie one after the other in the
// chunk, so that a chunk given back keeps its room and a row costs no
// allocation of its own.
struct Chunk {
  enum class Kind { begin_rows, row, not_a_row, no_columns, end_rows, unreadable, not_rows };
  struct Item {
    Kind kind;
    std::size_t first = 0, count = 0;  // a row's share of columns and values
    std::string table;                 // begin_rows, unreadable, not_rows
  };
  std::vector<Item> items;
  std::vector<int> columns;
  db::Params values;

  bool empty() const { return items.empty(); }
  void clear() {
    items.clear();
    columns.clear();
    values.clear();
  }
};

// The parser's items, a few chunks ahead of the loader. Either side may
// stop: the loader (a failure of its own) makes the parser's next hand-over
// throw Stopped; the parser's end or failure reaches the loader in next().
// The loader gives each chunk back and the parser frees it: memory freed by
// another thread than the one that took it costs the allocator a lock of
// the other thread's arena for each block, and a million residents are
// tens of millions of blocks.
class Handover {
 public:
  struct Stopped {};

  void put(Chunk&& chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || chunks_.size() < kChunksAhead; });
    if (stopped_) throw Stopped{};
    chunks_.push_back(std::move(chunk));
    changed_.notify_all();
  }
  // A chunk given back, emptied by the parser's thread, or a new one.
  Chunk empty_chunk() {
    Chunk c;
    {
      std::lock_guard lock(mutex_);
      if (!used_.empty()) {
        c = std::move(used_.front());
        used_.pop_front();
      }
    }
    c.clear();
    return c;
  }
  void give_back(Chunk&& chunk) {
    std::lock_guard lock(mutex_);
    used_.push_back(std::move(chunk));
  }
  // What the parser's thread did not free: the loader's thread does, once
  // the parser has ended.
  void drop_used() {
    std::lock_guard lock(mutex_);
    used_.clear();
  }
  void finish(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    finished_ = true;
    failure_ = std::move(failure);
    changed_.notify_all();
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  // The next chunk; nothing once the parser is done (its failure thrown).
  std::optional<Chunk> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ || !chunks_.empty(); });
    if (!chunks_.empty()) {
      Chunk c = std::move(chunks_.front());
      chunks_.pop_front();
      changed_.notify_all();
      return c;
    }
    if (failure_) std::rethrow_exception(failure_);
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> chunks_, used_;
  bool finished_ = false, stopped_ = false;
  std::exception_ptr failure_;
};

// The parser's side: each row of a table this database has becomes its
// columns and bound values (the table's columns read before the parse).
class RowAssembler : public PayloadSink {
 public:
  RowAssembler(const std::unordered_map<std::string, std::vector<std::string>>& columns, Handover& out)
      : columns_(columns), out_(out) {}

  void begin_rows(const std::string& table) override {
    push(Chunk::Kind::begin_rows, table);
    index_.clear();
    last_order_.clear();
    auto it = columns_.find(table);
    loading_ = it != columns_.end() && !it->second.empty();
    if (!loading_) return;
    names_ = &it->second;
    for (std::size_t i = 0; i < names_->size(); ++i) index_.emplace((*names_)[i], static_cast<int>(i));
  }
  void begin_row() override { row_first_ = chunk_.columns.size(); }
  void value(const std::string& name, db::Value&& v) override {
    if (!loading_) return;
    // Rows share their members' order: the column the last row had here is
    // tried before the name is looked up.
    const std::size_t k = chunk_.columns.size() - row_first_;
    int col = -1;
    if (k < last_order_.size() && (*names_)[static_cast<std::size_t>(last_order_[k])] == name) {
      col = last_order_[k];
    } else {
      auto it = index_.find(name);
      if (it == index_.end()) return;
      col = it->second;
    }
    const auto begin = chunk_.columns.begin() + static_cast<std::ptrdiff_t>(row_first_);
    if (auto at = std::find(begin, chunk_.columns.end(), col); at != chunk_.columns.end()) {
      chunk_.values[static_cast<std::size_t>(at - chunk_.columns.begin())] = bind_value(std::move(v));
      return;
    }
    chunk_.columns.push_back(col);
    chunk_.values.push_back(bind_value(std::move(v)));
    chunk_bytes_ += text_bytes(chunk_.values.back());
  }
  void end_row() override {
    if (!loading_) return;
    const std::size_t count = chunk_.columns.size() - row_first_;
    if (count == 0) return push(Chunk::Kind::no_columns);
    last_order_.assign(chunk_.columns.begin() + static_cast<std::ptrdiff_t>(row_first_),
                       chunk_.columns.end());
    chunk_.items.push_back({Chunk::Kind::row, row_first_, count, {}});
    full_soon();
  }
  void not_a_row() override {
    if (loading_) push(Chunk::Kind::not_a_row);
  }
  void end_rows() override {
    push(Chunk::Kind::end_rows);
    loading_ = false;
  }
  void unreadable(const std::string& table, const json&) override { push(Chunk::Kind::unreadable, table); }
  void not_rows(const std::string& table) override { push(Chunk::Kind::not_rows, table); }

  void flush() {
    if (!chunk_.empty()) out_.put(std::move(chunk_));
    chunk_ = out_.empty_chunk();
    chunk_bytes_ = 0;
  }

 private:
  void push(Chunk::Kind kind, const std::string& table = {}) {
    chunk_.items.push_back({kind, 0, 0, table});
    full_soon();
  }
  // A chunk is handed over between rows, once it holds enough of them.
  void full_soon() {
    if (chunk_.items.size() >= kChunkRows || chunk_bytes_ >= kChunkBytes) flush();
  }

  const std::unordered_map<std::string, std::vector<std::string>>& columns_;
  Handover& out_;
  Chunk chunk_;
  std::size_t chunk_bytes_ = 0;
  std::size_t row_first_ = 0;
  bool loading_ = false;
  const std::vector<std::string>* names_ = nullptr;
  std::unordered_map<std::string, int> index_;
  std::vector<int> last_order_;
};

// ---- the loader's side ------------------------------------------------------------

struct TableLoad {
  std::int64_t inserted = 0;
  std::int64_t failed = 0;
  std::vector<std::int64_t> failed_at;  // positions in the backup, the first few
  std::string first_error;
};

// One table's rows as they arrive: rows that share their columns go in
// together as one statement, and a statement that meets a failing row is
// undone and its rows go in one at a time, so that every row that can load
// does and each failure is counted.
class TableLoader {
 public:
  TableLoader(db::Connection& c, std::string table, std::vector<std::string> columns)
      : c_(c), table_(std::move(table)), names_(std::move(columns)), cur_(c.cursor()) {}

  // A row's columns and values, copied: the parser's thread frees what it
  // made.
  void add(const int* columns, const db::Value* values, std::size_t n) {
    ++position_;
    if (!std::equal(columns, columns + n, batch_columns_.begin(), batch_columns_.end())) {
      flush();
      batch_columns_.assign(columns, columns + n);
      batch_limit_ = std::max<std::size_t>(1, std::min(kBatchRows, kBatchParams / n));
    }
    batch_.insert(batch_.end(), values, values + n);
    for (std::size_t k = 0; k < n; ++k) batch_bytes_ += text_bytes(values[k]);
    batch_at_.push_back(position_);
    if (batch_at_.size() >= batch_limit_ || batch_bytes_ >= kBatchBytes) flush();
  }
  // An element that is no row, or carries no column of the table.
  void refuse(const std::string& why) {
    ++position_;
    fail(position_, why);
  }
  TableLoad finish() {
    flush();
    std::sort(out_.failed_at.begin(), out_.failed_at.end());
    return std::move(out_);
  }

 private:
  void fail(std::int64_t at, const std::string& why) {
    ++out_.failed;
    if (out_.failed_at.size() < kNamedFailures) out_.failed_at.push_back(at);
    if (out_.first_error.empty()) out_.first_error = why;
  }

  std::string insert_sql(std::size_t rows) const {
    std::string cols, marks;
    for (int k : batch_columns_) {
      cols += (cols.empty() ? "" : ", ") + quoted(names_[static_cast<std::size_t>(k)]);
      marks += marks.empty() ? "%s" : ", %s";
    }
    std::string sql = "INSERT INTO " + quoted(table_) + " (" + cols + ") VALUES ";
    for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", (" : "(") + marks + ")";
    return sql;
  }

  void insert_one(const db::Params& args, std::int64_t at, const std::string& sql) {
    try {
      cur_->execute(sql, args);
      ++out_.inserted;
    } catch (const db::IntegrityError& e) {
      fail(at, e.what());
    } catch (const db::DataError& e) {
      fail(at, e.what());
    }
  }

  void flush() {
    const std::size_t rows = batch_at_.size();
    if (rows == 0) return;
    bool whole = false;
    if (rows > 1) {
      try {
        const std::string& sql = rows == batch_limit_ ? full_sql() : (part_sql_ = insert_sql(rows));
        db::in_savepoint(c_, "restore_batch", [&] { cur_->execute(sql, batch_); });
        out_.inserted += static_cast<std::int64_t>(rows);
        whole = true;
      } catch (const db::IntegrityError&) {
      } catch (const db::DataError&) {
      }
    }
    if (!whole) {
      const std::string one = insert_sql(1);
      const std::size_t width = batch_columns_.size();
      db::Params args(width);
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t k = 0; k < width; ++k) args[k] = std::move(batch_[r * width + k]);
        insert_one(args, batch_at_[r], one);
      }
    }
    batch_.clear();
    batch_at_.clear();
    batch_bytes_ = 0;
  }

  const std::string& full_sql() {
    if (full_columns_ != batch_columns_) {
      full_sql_ = insert_sql(batch_limit_);
      full_columns_ = batch_columns_;
    }
    return full_sql_;
  }

  db::Connection& c_;
  std::string table_;
  std::vector<std::string> names_;
  std::unique_ptr<db::Cursor> cur_;
  std::int64_t position_ = -1;
  // The batch being gathered: its columns, its values row after row, and
  // the rows' positions.
  std::vector<int> batch_columns_, full_columns_;
  std::size_t batch_limit_ = 1;
  std::size_t batch_bytes_ = 0;
  db::Params batch_;
  std::vector<std::int64_t> batch_at_;
  std::string full_sql_, part_sql_;
  TableLoad out_;
};

// The restore as the payload arrives: a table the dump list names is
// emptied before the first row comes, any other the payload carries when it
// comes; only tables this database has are loaded, and never a name from
// the file reaches a statement unless it is one of them.
class Restorer {
 public:
  Restorer(db::Connection& c, bool sqlite, std::vector<std::string> live)
      : c_(c), sqlite_(sqlite), live_(std::move(live)) {
    for (const auto& t : live_) columns_[t] = live_columns(c_, t);
    for (const auto& t : dump_tables())
      if (is_live(t)) wipe(t);
    if (sqlite_ && table_exists(c_, "sqlite_sequence")) c_.exec("DELETE FROM sqlite_sequence");
  }

  // The live tables' columns, for the parser's side.
  const std::unordered_map<std::string, std::vector<std::string>>& columns() const { return columns_; }

  void take(const Chunk& chunk) {
    for (const auto& item : chunk.items) {
      switch (item.kind) {
        case Chunk::Kind::begin_rows:
          begin_rows(item.table);
          break;
        case Chunk::Kind::row:
          if (loader_) loader_->add(&chunk.columns[item.first], &chunk.values[item.first], item.count);
          break;
        case Chunk::Kind::not_a_row:
          if (loader_) loader_->refuse("不是一行记录");
          break;
        case Chunk::Kind::no_columns:
          if (loader_) loader_->refuse("没有与本表相符的字段");
          break;
        case Chunk::Kind::end_rows:
          end_rows();
          break;
        case Chunk::Kind::unreadable:
          enter(item.table);
          counts_[item.table] = -1;
          break;
        case Chunk::Kind::not_rows:
          enter(item.table);
          counts_[item.table] = 0;
          break;
      }
    }
  }

  // The tables' indexes and triggers back, and the answer's parts in the
  // order of the load: the dump list's tables first, then the others as the
  // payload carried them.
  void finish(RestoreResult& r) {
    for (const auto& sql : indexes_) c_.exec(sql);
    for (const auto& sql : triggers_) c_.exec(sql);
    std::vector<std::string> order;
    for (const auto& t : dump_tables())
      if (std::find(carried_.begin(), carried_.end(), t) != carried_.end()) order.push_back(t);
    for (const auto& t : carried_)
      if (std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);
    for (const auto& t : order) {
      r.restored[t] = counts_[t];
      if (skipped_.count(t)) r.skipped_tables.push_back(t);
      if (auto f = failures_.find(t); f != failures_.end()) {
        r.failed_total += f->second.failed;
        r.failed_rows[t] = {{"count", f->second.failed},
                            {"rows", f->second.failed_at},
                            {"first_error", f->second.first_error}};
      }
    }
    for (const auto& t : live_)
      if (wiped_.count(t)) r.wiped.push_back(t);
  }

 private:
  bool is_live(const std::string& t) const { return columns_.count(t) > 0; }

  void begin_rows(const std::string& table) {
    loader_.reset();
    table_ = table;
    if (!enter(table)) {
      skipped_.insert(table);
      return;
    }
    const auto& columns = columns_.at(table);
    counts_[table] = 0;
    if (!columns.empty()) loader_.emplace(c_, table, columns);
  }

  void end_rows() {
    if (!loader_) return;
    TableLoad load = loader_->finish();
    loader_.reset();
    counts_[table_] = load.inserted;
    failures_.erase(table_);
    if (load.failed > 0) failures_.emplace(table_, std::move(load));
  }

  // Empties a live table, its triggers resting until finish(): the rows put
  // back are the rows as they were (and the triggers would make every row
  // several times as slow). On SQLite its indexes that refuse no row rest
  // too and are built again from the loaded rows, one sort each, instead of
  // taking every row at a random place (at a million residents that halves
  // the restore). Unique indexes stay, since they decide which rows load.
  void wipe(const std::string& t) {
    if (sqlite_) {
      for (const auto& row :
           c_.query("SELECT name, sql FROM sqlite_master WHERE type='trigger' AND tbl_name=%s", {t})) {
        if (!plain_identifier(text_of(row, "name"))) continue;
        triggers_.push_back(text_of(row, "sql"));
        c_.exec("DROP TRIGGER " + quoted(text_of(row, "name")));
      }
      for (const auto& row : c_.query("SELECT m.name AS name, m.sql AS sql FROM sqlite_master m "
                                      "JOIN pragma_index_list(%s) l ON l.name = m.name "
                                      "WHERE m.type='index' AND m.sql IS NOT NULL AND l.\"unique\" = 0",
                                      {t})) {
        if (!plain_identifier(text_of(row, "name"))) continue;
        indexes_.push_back(text_of(row, "sql"));
        c_.exec("DROP INDEX " + quoted(text_of(row, "name")));
      }
    }
    c_.exec("DELETE FROM " + quoted(t));
    wiped_.insert(t);
  }

  // A member of `tables` begins: whether its rows may load. A table carried
  // twice keeps its last member, as a JSON object does.
  bool enter(const std::string& t) {
    const bool again = std::find(carried_.begin(), carried_.end(), t) != carried_.end();
    if (!again) carried_.push_back(t);
    failures_.erase(t);
    if (!is_live(t)) {
      counts_[t] = 0;
      return false;
    }
    if (!wiped_.count(t))
      wipe(t);
    else if (again)
      c_.exec("DELETE FROM " + quoted(t));
    return true;
  }

  db::Connection& c_;
  const bool sqlite_;
  const std::vector<std::string> live_;
  std::unordered_map<std::string, std::vector<std::string>> columns_;
  std::set<std::string> wiped_;
  std::vector<std::string> triggers_, indexes_;
  std::vector<std::string> carried_;
  std::set<std::string> skipped_;  // carried with rows, and not a table of this database
  std::unordered_map<std::string, std::int64_t> counts_;
  std::unordered_map<std::string, TableLoad> failures_;
  std::optional<TableLoader> loader_;
  std::string table_;
};

// Parses the file on a thread of its own while this one loads what it
// hands over: parsing and loading each take about half of a restore. Both
// end before this returns, whatever fails.
PayloadFacts load_file(const BackupFile& file, const PayloadLimits& limits, Restorer& restorer) {
  Handover handover;
  PayloadFacts facts;
  std::thread parsing([&] {
    std::exception_ptr failure;
    try {
      RowAssembler rows(restorer.columns(), handover);
      facts = file.read(rows, limits);
      rows.flush();
    } catch (const Handover::Stopped&) {
    } catch (...) {
      failure = std::current_exception();
    }
    handover.finish(failure);
  });
  try {
    while (auto chunk = handover.next()) {
      restorer.take(*chunk);
      handover.give_back(std::move(*chunk));
    }
  } catch (...) {
    handover.stop();
    parsing.join();
    handover.drop_used();
    throw;
  }
  parsing.join();
  handover.drop_used();
  return facts;
}

// The administrator's own row when no account of the backup loaded.
bool put_admin_back(db::Connection& c, const json& admin) {
  if (!admin.is_object()) return false;
  const auto names = live_columns(c, "users");
  std::vector<int> columns;
  db::Params values;
  for (const auto& [k, v] : admin.items()) {
    auto at = std::find(names.begin(), names.end(), k);
    if (at == names.end()) continue;
    columns.push_back(static_cast<int>(at - names.begin()));
    db::Value copy = v;
    values.push_back(bind_value(std::move(copy)));
  }
  if (columns.empty()) return false;
  TableLoader loader(c, "users", names);
  loader.add(columns.data(), values.data(), columns.size());
  return loader.finish().inserted == 1;
}

}  // namespace

RestoreResult restore_backup_file(const db::Opener& open, const BackupFile& file, const PayloadLimits& limits,
                                  const json& admin) {
  RestoreResult r;
  bool mysql = false;
  db::write(open, [&](db::Connection& c) {
    mysql = c.engine() == db::Engine::mysql;
    // Embedded connections run without foreign-key enforcement already, and
    // the setting cannot change inside a transaction there.
    if (mysql) c.exec("SET FOREIGN_KEY_CHECKS=0");
    // A larger page cache for the load and its index sorts (back to the
    // default after), which helper threads sort; beyond 64 MiB it buys no
    // time at a million residents, only memory.
    struct Settings {
      db::Connection& c;
      bool on;
      ~Settings() {
        try {
          if (on) c.exec("PRAGMA cache_size=-2000");
          if (on) c.exec("PRAGMA threads=0");
        } catch (...) {
        }
      }
    } settings{c, !mysql};
    if (!mysql) {
      c.exec("PRAGMA cache_size=-65536");
      c.exec("PRAGMA threads=4");
    }
    const std::vector<std::string> live = live_tables(c);
    const auto is_live = [&](const std::string& t) {
      return std::find(live.begin(), live.end(), t) != live.end();
    };
    const std::string kept_secret = is_live("app_settings") ? setting(c, "jwt_secret") : "";

    Restorer restorer(c, !mysql, live);
    r.facts = load_file(file, limits, restorer);
    restorer.finish(r);
    for (const auto& t : caches())
      if (table_exists(c, t)) c.exec("DELETE FROM " + quoted(t));

    if (is_live("users")) {
      const auto n = c.query_one("SELECT COUNT(*) AS n FROM users");
      if (n && int_of(*n, "n").value_or(0) == 0) {
        const bool ok = put_admin_back(c, admin);
        r.restored["users_fallback"] = ok ? 1 : 0;
        // A database nobody can sign in to is no restore.
        if (!ok) throw ApiError(400, "备份中没有可用的账号，恢复已取消，数据库未改变");
      }
    }
    // A backup without a token secret keeps the one in force, so that the
    // next start does not sign everybody out.
    if (!text::trim(kept_secret).empty() && text::trim(setting(c, "jwt_secret")).empty())
      put_setting(c, "jwt_secret", kept_secret);
    if (mysql) c.exec("SET FOREIGN_KEY_CHECKS=1");
  });
  if (mysql) {
    // Outside the transaction: a change of table options commits by itself.
    // The data is back already: a counter left as it was (a table another
    // session holds, the server gone meanwhile) costs nothing but gaps.
    try {
      auto c = open();
      for (const auto& t : r.wiped) {
        try {
          c->exec("ALTER TABLE " + quoted(t) + " AUTO_INCREMENT=1");
        } catch (const db::Error&) {
        }
      }
      c->close();
    } catch (const std::exception&) {
    }
  }
  auth::adopt_stored_secret(open);
  return r;
}

}  // namespace tamsu::security
