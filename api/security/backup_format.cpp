#include "api/security/backup_format.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "api/core/http.h"
#include "api/security/backup_crypto.h"
#include "api/util/clock.h"
#include "api/util/files.h"
#include "api/util/json_text.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::security {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using http::ApiError;

namespace {

// ---- the live schema ------------------------------------------------------

// The record of schema steps describes the live schema and stays as it is.
const std::set<std::string>& schema_record() {
  static const std::set<std::string> names = {"schema_migrations"};
  return names;
}

// The dump's tables: the usual ones in their order, then the others live.
std::vector<std::string> dump_order(const std::vector<std::string>& live) {
  std::vector<std::string> order = dump_tables();
  for (const auto& t : live)
    if (std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);
  return order;
}

// ---- JSON text, written straight --------------------------------------------

using json_text::append_string;

// A number as the backup writes every number: a floating-point text, "12.0"
// for 12, exponent form outside 1e-4 … 1e16 ("1e+16").
void append_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  const double a = std::fabs(v);
  std::to_chars_result r;
  if (a == 0 || (a >= 1e-4 && a < 1e16))
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  else
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view t(buf, static_cast<size_t>(r.ptr - buf));
  out.append(t);
  if (t.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_value(std::string& out, const db::Value& v) {
  switch (v.type()) {
    case db::Value::value_t::null:
      out += "null";
      break;
    case db::Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case db::Value::value_t::number_integer:
      append_float(out, static_cast<double>(v.get<std::int64_t>()));
      break;
    case db::Value::value_t::number_unsigned:
      append_float(out, static_cast<double>(v.get<std::uint64_t>()));
      break;
    case db::Value::value_t::number_float:
      append_float(out, v.get<double>());
      break;
    case db::Value::value_t::string:
      append_string(out, v.get_ref<const std::string&>());
      break;
    default:
      append_string(out, v.dump(-1, ' ', false, db::Value::error_handler_t::replace));
  }
}

// The payload's text goes on in pieces of about this size, each once it is
// full: what the dump holds at a time, however large the tables.
constexpr std::size_t kPayloadPiece = 1u << 20;
using Flush = std::function<void(std::string&)>;

// One table's member of `tables`, indented as the whole payload is (2 spaces
// a level: the member at 4, its rows at 6, their values at 8). A table the
// dump cannot read (a listed table this database has not made) is written
// as {"error": <the database's message>}, which a restore reports as -1; a
// failure after some of its rows went on fails the dump.
void append_table(std::string& out, db::Connection& c, const std::string& table, const Flush& flush) {
  const std::size_t start = out.size();
  bool flushed = false;
  try {
    auto cur = c.cursor();
    cur->execute("SELECT * FROM " + quoted(table));
    std::vector<std::string> keys;
    for (const auto& col : cur->description) {
      std::string k = "\n        ";
      append_string(k, col);
      k += ": ";
      keys.push_back(std::move(k));
    }
    std::vector<db::Value> values;
    bool first = true;
    out += '[';
    while (cur->fetch_values(values)) {
      out += first ? "\n      {" : ",\n      {";
      first = false;
      for (size_t i = 0; i < values.size() && i < keys.size(); ++i) {
        if (i) out += ',';
        out += keys[i];
        append_value(out, values[i]);
      }
      out += values.empty() ? "}" : "\n      }";
      if (out.size() >= kPayloadPiece) {
        flush(out);
        flushed = true;
      }
    }
    out += first ? "]" : "\n    ]";
  } catch (const db::Error& e) {
    if (flushed) throw;
    out.resize(start);
    out += "{\n      \"error\": ";
    append_string(out, e.what());
    out += "\n    }";
  }
}

// The payload as JSON text, handed to `flush` piece by piece (each emptied
// by it), inside one read transaction.
void dump_db_to(const db::Opener& open, const Flush& flush) {
  db::read(open, [&](db::Connection& c) {
    std::string out;
    out.reserve(kPayloadPiece + (64u << 10));
    out = "{\n  \"exported_at\": ";
    append_string(out, clock::now_text());
    out += ",\n  \"tables\": {";
    bool first = true;
    for (const auto& table : dump_order(live_tables(c))) {
      out += first ? "\n    " : ",\n    ";
      first = false;
      append_string(out, table);
      out += ": ";
      append_table(out, c, table, flush);
    }
    out += first ? "}\n}" : "\n  }\n}";
    flush(out);
  });
}

// ---- the ZIP container -------------------------------------------------------

struct ZipSourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// The payload's pieces on their way from the dump to libzip, which deflates
// them on a thread of its own meanwhile (the two take about as long each),
// a few pieces ahead at most.
class PayloadPipe {
 public:
  // The dump's side. False once the reading side has failed: the dump stops.
  bool put(std::string& piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || pieces_.size() < kAhead; });
    if (failed_) return false;
    pieces_.push_back(std::move(piece));
    piece = std::string();
    piece.reserve(kPayloadPiece + (64u << 10));
    changed_.notify_all();
    return true;
  }
  void finish(bool whole) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    broken_ = !whole;
    changed_.notify_all();
  }

  // libzip's side: up to n bytes, 0 at the end, -1 when the dump failed.
  zip_int64_t read(char* out, std::uint64_t n) {
    while (at_ >= current_.size()) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !pieces_.empty() || ended_; });
      if (pieces_.empty()) return broken_ ? -1 : 0;
      current_ = std::move(pieces_.front());
      pieces_.pop_front();
      at_ = 0;
      changed_.notify_all();
    }
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, current_.size() - at_));
    std::memcpy(out, current_.data() + at_, take);
    at_ += take;
    return static_cast<zip_int64_t>(take);
  }
  void fail() {
    std::lock_guard lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t kAhead = 4;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pieces_;
  bool ended_ = false, broken_ = false, failed_ = false;
  std::string current_;  // libzip's
  std::size_t at_ = 0;
};

zip_int64_t pipe_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& pipe = *static_cast<PayloadPipe*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_READ:
      return pipe.read(static_cast<char*>(data), len);
    case ZIP_SOURCE_STAT: {
      // The size is known only at the end.
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: {
      zip_error_t e;
      zip_error_init_with_code(&e, ZIP_ER_READ);
      const zip_int64_t n = zip_error_to_data(&e, data, len);
      zip_error_fini(&e);
      return n;
    }
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

// A ZIP of one member whose text arrives through `pipe`; empty when it could
// not be made (the pipe failed, or libzip did).
std::string zip_streamed(const std::string& member, PayloadPipe& pipe) {
  zip_error_t err;
  zip_error_init(&err);
  std::unique_ptr<zip_source_t, ZipSourceFree> out(zip_source_buffer_create(nullptr, 0, 0, &err));
  if (!out) return {};
  zip_t* z = zip_open_from_source(out.get(), ZIP_TRUNCATE, &err);
  zip_error_fini(&err);
  if (!z) return {};
  zip_source_keep(out.get());
  zip_source_t* src = zip_source_function(z, pipe_source, &pipe);
  const zip_int64_t idx = src ? zip_file_add(z, member.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
  if (idx < 0) {
    if (src) zip_source_free(src);
    zip_discard(z);
    return {};
  }
  // The fastest Deflate level: the payload is mostly repeated names, and a
  // backup of a township must be quick.
  zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
  if (zip_close(z) != 0) {
    zip_discard(z);
    return {};
  }
  zip_stat_t st;
  if (zip_source_stat(out.get(), &st) != 0 || zip_source_open(out.get()) != 0) return {};
  std::string bytes(static_cast<size_t>(st.size), '\0');
  const zip_int64_t got = zip_source_read(out.get(), bytes.data(), bytes.size());
  zip_source_close(out.get());
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return {};
  return bytes;
}

}  // namespace

bool ends_with_ci(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && text::to_lower(s.substr(s.size() - suffix.size())) == suffix;
}

bool plain_identifier(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string quoted(const std::string& identifier) { return "`" + identifier + "`"; }

std::string stamp_now() {
  std::string t = clock::now_text();  // YYYY-MM-DD HH:MM:SS
  std::string out;
  for (char c : t) {
    if (c == ' ')
      out += '_';
    else if (c != '-' && c != ':')
      out += c;
  }
  return out;
}

const std::set<std::string>& caches() {
  static const std::set<std::string> names = {"registry_stamp", "table_stamps"};
  return names;
}

std::vector<std::string> live_tables(db::Connection& c) {
  std::vector<std::string> out;
  const bool sqlite = c.engine() == db::Engine::sqlite;
  const char* sql = sqlite ? "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"
                           : "SELECT TABLE_NAME AS name FROM information_schema.TABLES "
                             "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_TYPE='BASE TABLE' ORDER BY TABLE_NAME";
  for (const auto& row : c.query(sql)) {
    const std::string name = text_of(row, "name");
    if (name.rfind("sqlite_", 0) == 0 || !is_data_table(name) || !plain_identifier(name)) continue;
    out.push_back(name);
  }
  return out;
}

bool table_exists(db::Connection& c, const std::string& name) {
  if (c.engine() == db::Engine::sqlite)
    return c.query_one("SELECT name FROM sqlite_master WHERE type='table' AND name=%s", {name}).has_value();
  return c
      .query_one(
          "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=%s",
          {name})
      .has_value();
}

std::vector<std::string> live_columns(db::Connection& c, const std::string& table) {
  std::vector<std::string> out;
  if (c.engine() == db::Engine::sqlite) {
    for (const auto& row : c.query("PRAGMA table_info(" + quoted(table) + ")"))
      out.push_back(text_of(row, "name"));
  } else {
    for (const auto& row :
         c.query("SELECT COLUMN_NAME AS name FROM information_schema.COLUMNS "
                 "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=%s ORDER BY ORDINAL_POSITION",
                 {table}))
      out.push_back(text_of(row, "name"));
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](const std::string& n) { return !plain_identifier(n); }),
            out.end());
  return out;
}

const std::vector<std::string>& dump_tables() {
  static const std::vector<std::string> tables = {"users",
                                                  "houses",
                                                  "households",
                                                  "residents",
                                                  "veterans",
                                                  "party_members",
                                                  "party_branches",
                                                  "party_excellent_awards",
                                                  "committee_members",
                                                  "resident_benefits",
                                                  "resident_links",
                                                  "dibao_households",
                                                  "tekun_households",
                                                  "disabled_persons",
                                                  "visit_records",
                                                  "change_logs",
                                                  "attachments",
                                                  "op_logs",
                                                  "grids",
                                                  "grid_buildings",
                                                  "grid_staff",
                                                  "disputes",
                                                  "app_settings",
                                                  "notices",
                                                  "village_groups",
                                                  "head_onecards",
                                                  "farm_plots",
                                                  "farm_plantings",
                                                  "farm_subsidies"};
  return tables;
}

bool is_data_table(const std::string& name) { return !schema_record().count(name) && !caches().count(name); }

WrittenBackup write_encrypted_backup(const fs::path& dir, const db::Opener& open,
                                     const std::string& password) {
  if (text::char_count(text::trim(password)) < backupcrypto::kMinPassword)
    throw ApiError(400, "备份密码至少 6 位");
  const std::string stem = kBackupPrefix + stamp_now();
  // The dump runs here, on the caller's connection; the ZIP is made from its
  // pieces meanwhile, so that neither the payload nor its ZIP's making holds
  // the whole text.
  PayloadPipe pipe;
  std::string zip;
  std::thread zipping([&] {
    zip = zip_streamed(stem + ".json", pipe);
    pipe.fail();  // whatever it did not read, it will not
  });
  try {
    dump_db_to(open, [&](std::string& piece) {
      if (!pipe.put(piece)) throw std::runtime_error("无法创建备份压缩包");
    });
    pipe.finish(true);
  } catch (...) {
    pipe.finish(false);
    zipping.join();
    throw;
  }
  zipping.join();
  if (zip.empty()) throw std::runtime_error("无法创建备份压缩包");
  std::string sealed;
  try {
    sealed = backupcrypto::encrypt_backup_bytes(zip, password);
  } catch (const backupcrypto::BackupError& e) {
    throw ApiError(400, e.what());
  }
  zip = std::string();
  std::error_code ec;
  fs::create_directories(dir, ec);
  WrittenBackup b;
  b.name = files::write_new(dir, stem, ".cbak", sealed);
  b.path = dir / b.name;
  b.size = sealed.size();
  return b;
}

}  // namespace tamsu::security
