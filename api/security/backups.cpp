#include "api/security/backups.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>

#include "api/core/fields.h"
#include "api/security/backup_crypto.h"
#include "api/security/settings.h"
#include "api/shared/token_secret.h"
#include "api/util/clock.h"
#include "api/util/crypto.h"
#include "api/util/files.h"
#include "api/util/json_text.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::security {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kPrefix = "tamsu_backup_";
constexpr std::size_t kMaxUpload = 209715200;  // 200 MiB
// A payload that unpacks to more than this is refused instead of filling the
// memory of the service's computer.
constexpr std::uint64_t kMaxPayload = 4ull << 30;
constexpr std::size_t kListed = 50;
constexpr std::size_t kNamedFailures = 20;
constexpr const char* kConfirm = "恢复备份";

// ---- names --------------------------------------------------------------

bool ends_with_ci(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && text::to_lower(s.substr(s.size() - suffix.size())) == suffix;
}

// A name a route may take from the caller: a plain file name of ours.
void check_backup_name(const std::string& name) {
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos || name.find('\0') != std::string::npos ||
      name.rfind(kPrefix, 0) != 0)
    throw ApiError(400, "非法文件名");
}

bool listed_name(const std::string& name) {
  return name.rfind(kPrefix, 0) == 0 && (ends_with_ci(name, ".cbak") || ends_with_ci(name, ".zip"));
}

// A plain, safe identifier: only these ever reach a statement.
bool plain_identifier(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string quoted(const std::string& identifier) { return "`" + identifier + "`"; }

// "20250314_093005" from the service's local time.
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

std::string local_time_text(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// ---- the live schema ------------------------------------------------------

// Tables that are not the village's data: the record of schema steps
// describes the live schema and stays as it is; caches are emptied by a
// restore, so that nothing kept for the old data outlives it.
const std::set<std::string>& schema_record() {
  static const std::set<std::string> names = {"schema_migrations"};
  return names;
}
const std::set<std::string>& caches() {
  static const std::set<std::string> names = {"registry_stamp"};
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

// One table's member of `tables`, indented as the whole payload is (2 spaces
// a level: the member at 4, its rows at 6, their values at 8).
void append_table(std::string& out, db::Connection& c, const std::string& table) {
  std::string body;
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
    body += '[';
    while (cur->fetch_values(values)) {
      body += first ? "\n      {" : ",\n      {";
      first = false;
      for (size_t i = 0; i < values.size() && i < keys.size(); ++i) {
        if (i) body += ',';
        body += keys[i];
        append_value(body, values[i]);
      }
      body += values.empty() ? "}" : "\n      }";
    }
    body += first ? "]" : "\n    ]";
  } catch (const db::Error& e) {
    body = "{\n      \"error\": ";
    append_string(body, e.what());
    body += "\n    }";
  }
  out += body;
}

// ---- the ZIP container -------------------------------------------------------

struct ZipSourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

std::string zip_one(const std::string& member, const std::string& data) {
  zip_error_t err;
  zip_error_init(&err);
  std::unique_ptr<zip_source_t, ZipSourceFree> out(zip_source_buffer_create(nullptr, 0, 0, &err));
  if (!out) throw std::runtime_error("无法创建备份压缩包");
  zip_t* z = zip_open_from_source(out.get(), ZIP_TRUNCATE, &err);
  zip_error_fini(&err);
  if (!z) throw std::runtime_error("无法创建备份压缩包");
  zip_source_keep(out.get());
  zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
  const zip_int64_t idx = src ? zip_file_add(z, member.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
  if (idx < 0) {
    if (src) zip_source_free(src);
    zip_discard(z);
    throw std::runtime_error("无法创建备份压缩包");
  }
  // The fastest Deflate level: the payload is mostly repeated names, and a
  // backup of a township must be quick.
  zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("无法创建备份压缩包");
  }
  zip_stat_t st;
  if (zip_source_stat(out.get(), &st) != 0 || zip_source_open(out.get()) != 0)
    throw std::runtime_error("无法创建备份压缩包");
  std::string bytes(static_cast<size_t>(st.size), '\0');
  const zip_int64_t got = zip_source_read(out.get(), bytes.data(), bytes.size());
  zip_source_close(out.get());
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) throw std::runtime_error("无法创建备份压缩包");
  return bytes;
}

// The largest ".json" member's text (the first on equal sizes).
std::string zip_json_member(const std::string& bytes) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) {
    zip_error_fini(&err);
    throw std::runtime_error("无法打开压缩包");
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!z) {
    std::string why = zip_error_strerror(&err);
    zip_error_fini(&err);
    zip_source_free(src);
    throw std::runtime_error("不是有效的 ZIP 文件（" + why + "）");
  }
  zip_error_fini(&err);
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(z, zip_discard);
  const zip_int64_t entries = zip_get_num_entries(z, 0);
  zip_int64_t best = -1;
  zip_uint64_t best_size = 0;
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name) continue;
    if (!ends_with_ci(st.name, ".json")) continue;
    if (best < 0 || st.size > best_size) {
      best = i;
      best_size = st.size;
    }
  }
  if (best < 0) throw ApiError(400, "备份包内没有 JSON 数据");
  if (best_size > kMaxPayload) throw std::runtime_error("备份数据过大");
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(z, static_cast<zip_uint64_t>(best), 0),
                                                       zip_fclose);
  if (!f) throw std::runtime_error(std::string("无法解压：") + zip_strerror(z));
  std::string out(static_cast<size_t>(best_size), '\0');
  zip_uint64_t off = 0;
  while (off < best_size) {
    const zip_int64_t n = zip_fread(f.get(), out.data() + off, best_size - off);
    if (n < 0) throw std::runtime_error(std::string("无法解压：") + zip_file_strerror(f.get()));
    if (n == 0) break;
    off += static_cast<zip_uint64_t>(n);
  }
  out.resize(static_cast<size_t>(off));
  return out;
}

// ---- restoring -----------------------------------------------------------------

db::Value bind_value(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null:
      return nullptr;
    case ojson::value_t::boolean:
      return v.get<bool>();
    case ojson::value_t::number_integer:
      return v.get<std::int64_t>();
    case ojson::value_t::number_unsigned:
      return v.get<std::uint64_t>();
    case ojson::value_t::number_float: {
      // Integer columns come back as the integers they were (12.0 is 12).
      const double d = v.get<double>();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 9007199254740992.0)
        return static_cast<std::int64_t>(d);
      return d;
    }
    case ojson::value_t::string:
      return v.get<std::string>();
    default:
      return v.dump(-1, ' ', false, ojson::error_handler_t::replace);
  }
}

struct TableLoad {
  std::int64_t inserted = 0;
  std::int64_t failed = 0;
  std::vector<std::int64_t> failed_at;  // positions in the backup, the first few
  std::string first_error;
};

// Rows go in batches of one statement (a backup's rows share their
// columns); a batch that meets a failing row is undone and its rows go in
// one at a time, so that every row that can load does and each failure is
// counted.
constexpr std::size_t kBatch = 256;

TableLoad load_rows(db::Connection& c, const std::string& table, const std::vector<std::string>& columns,
                    const ojson& rows) {
  TableLoad out;
  const std::unordered_set<std::string> known(columns.begin(), columns.end());
  auto cur = c.cursor();
  std::int64_t position = -1;
  auto fail = [&](std::int64_t at, const std::string& why) {
    ++out.failed;
    if (out.failed_at.size() < kNamedFailures) out.failed_at.push_back(at);
    if (out.first_error.empty()) out.first_error = why;
  };

  // The batch being gathered: its statement's columns and its rows.
  std::vector<std::string> batch_columns;
  std::string batch_sql;
  std::vector<db::Params> batch;
  std::vector<std::int64_t> batch_at;
  auto insert_one = [&](const db::Params& args, std::int64_t at) {
    try {
      cur->execute(batch_sql, args);
      ++out.inserted;
    } catch (const db::IntegrityError& e) {
      fail(at, e.what());
    } catch (const db::DataError& e) {
      fail(at, e.what());
    }
  };
  auto flush = [&] {
    if (batch.empty()) return;
    bool whole = true;
    if (batch.size() > 1) {
      try {
        db::in_savepoint(c, "restore_batch", [&] { cur->executemany(batch_sql, batch); });
        out.inserted += static_cast<std::int64_t>(batch.size());
      } catch (const db::IntegrityError&) {
        whole = false;
      } catch (const db::DataError&) {
        whole = false;
      }
    } else {
      whole = false;
    }
    if (!whole)
      for (size_t i = 0; i < batch.size(); ++i) insert_one(batch[i], batch_at[i]);
    batch.clear();
    batch_at.clear();
  };

  std::vector<std::string> kept;
  for (const auto& row : rows) {
    ++position;
    if (!row.is_object()) {
      fail(position, "不是一行记录");
      continue;
    }
    kept.clear();
    db::Params args;
    args.reserve(row.size());
    for (const auto& [name, value] : row.items()) {
      if (!known.count(name)) continue;
      kept.push_back(name);
      args.push_back(bind_value(value));
    }
    if (kept.empty()) {
      fail(position, "没有与本表相符的字段");
      continue;
    }
    if (kept != batch_columns) {
      flush();
      batch_columns = kept;
      std::string cols, marks;
      for (const auto& k : kept) {
        cols += (cols.empty() ? "" : ", ") + quoted(k);
        marks += marks.empty() ? "%s" : ", %s";
      }
      batch_sql = "INSERT INTO " + quoted(table) + " (" + cols + ") VALUES (" + marks + ")";
    }
    batch.push_back(std::move(args));
    batch_at.push_back(position);
    if (batch.size() >= kBatch) flush();
  }
  flush();
  std::sort(out.failed_at.begin(), out.failed_at.end());
  return out;
}

// ---- the routes' steps ------------------------------------------------------------

WrittenBackup backup_now(Ctx& ctx, const std::string& password) {
  const std::string payload = dump_db(ctx.shared.db);
  WrittenBackup b = write_encrypted_backup(ctx.shared.config.backup_dir, payload, password);
  ctx.write([&](Tx& tx) { put_setting(tx, "last_backup_at", clock::now_text()); });
  return b;
}

std::string checked_password(http::Fields& f) {
  const std::string pw = f.req_str("password");
  f.min_length("password", pw, backupcrypto::kMinPassword);
  f.check();
  return pw;
}

json created_answer(const WrittenBackup& b) {
  return json{{"ok", true}, {"name", b.name}, {"size", b.size}, {"encrypted", true}};
}

Response list_backups(Ctx& ctx) {
  const fs::path dir = ctx.shared.config.backup_dir;
  struct Item {
    std::string name;
    std::uintmax_t size;
    std::time_t mtime;
    bool encrypted;
  };
  std::vector<Item> items;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!listed_name(name)) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    items.push_back({name, static_cast<std::uintmax_t>(st.st_size), st.st_mtime,
                     ends_with_ci(name, ".cbak") || backupcrypto::is_encrypted_backup(it->path())});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.mtime != b.mtime ? a.mtime > b.mtime : a.name > b.name;
  });
  if (items.size() > kListed) items.resize(kListed);
  json out = json::array();
  for (const auto& i : items)
    out.push_back({{"name", i.name},
                   {"size", i.size},
                   {"mtime", local_time_text(i.mtime)},
                   {"encrypted", i.encrypted}});
  return json{{"items", out}, {"dir", fs::absolute(dir, ec).string()}};
}

Response create_backup(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::string pw = checked_password(f);
  const WrittenBackup b = backup_now(ctx, pw);
  ctx.log("backup", "system", std::nullopt, b.name);
  return created_answer(b);
}

// One automatic backup at a time, so that two clients signing in together
// do not both find it due.
std::mutex g_auto;

bool backup_due(const std::string& last, std::int64_t interval_hours) {
  std::tm tm{};
  const char* end = strptime(last.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  if (last.empty() || !end || *end != '\0') return true;
  tm.tm_isdst = -1;
  const std::time_t then = std::mktime(&tm);
  if (then == static_cast<std::time_t>(-1)) return true;
  const double hours = std::difftime(std::time(nullptr), then) / 3600.0;
  return hours >= static_cast<double>(std::max<std::int64_t>(1, interval_hours));
}

Response auto_backup(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::string pw = checked_password(f);
  std::lock_guard lock(g_auto);
  auto [last, interval] = ctx.read([](db::Connection& c) {
    return std::make_pair(setting(c, "last_backup_at"), backup_interval_hours(c));
  });
  if (!backup_due(last, interval)) return json{{"ok", true}, {"skipped", true}, {"last_backup_at", last}};
  const WrittenBackup b = backup_now(ctx, pw);
  ctx.log("backup", "system", std::nullopt, b.name);
  json out = created_answer(b);
  out["skipped"] = false;
  return out;
}

fs::path existing_backup(Ctx& ctx, const std::string& name) {
  check_backup_name(name);
  const fs::path p = ctx.shared.config.backup_dir / name;
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) throw ApiError(404, "备份不存在");
  return p;
}

Response download_backup(Ctx& ctx) {
  const std::string name = ctx.req.path_str("name");
  const fs::path p = existing_backup(ctx, name);
  std::string data;
  try {
    data = files::read_all(p);
  } catch (const std::exception&) {
    throw ApiError(404, "备份不存在");
  }
  return Response::bytes(std::move(data),
                         ends_with_ci(name, ".cbak") ? "application/octet-stream" : "application/zip", name);
}

Response upload_backup(Ctx& ctx) {
  auto file = ctx.req.files.find("file");
  const bool has_password = ctx.req.form.count("password") > 0;
  if (file == ctx.req.files.end() || !has_password) {
    std::vector<http::FieldError> errors;
    if (file == ctx.req.files.end()) errors.push_back({{"body", "file"}, "缺少字段", "value_error.missing"});
    if (!has_password) errors.push_back({{"body", "password"}, "缺少字段", "value_error.missing"});
    throw http::validation_error(errors);
  }
  const std::string password = ctx.req.form.find("password")->second;
  const std::string upload_name = text::trim(file->second.filename);
  if (!ends_with_ci(upload_name, ".cbak") && !ends_with_ci(upload_name, ".zip"))
    throw ApiError(400, "请上传 .cbak 加密备份（或旧版 .zip）");
  std::string bytes = std::move(file->second.content);
  if (bytes.empty()) throw ApiError(400, "文件为空");
  if (bytes.size() > kMaxUpload) throw ApiError(400, "备份文件过大（超过 200MB）");
  const bool encrypted = bytes.compare(0, 8, backupcrypto::kMagic) == 0 || ends_with_ci(upload_name, ".cbak");
  // Read before it is kept: a file that cannot be restored is never stored.
  const ojson payload = read_backup_bytes(bytes, encrypted ? ".cbak" : ".zip", password);
  std::string name;
  try {
    name = files::write_new(ctx.shared.config.backup_dir, kPrefix + stamp_now() + "_upload",
                            encrypted ? ".cbak" : ".zip", bytes);
  } catch (const std::exception& e) {
    throw ApiError(500, std::string("无法保存备份：") + e.what());
  }
  ctx.log("upload", "backup", std::nullopt, name);
  return json{{"ok", true},
              {"name", name},
              {"size", bytes.size()},
              {"exported_at", payload.contains("exported_at") ? json(payload["exported_at"]) : json(nullptr)},
              {"table_count", payload["tables"].size()},
              {"encrypted", encrypted}};
}

json restore_answer(const std::string& name, const std::optional<std::string>& safety, const ojson& payload,
                    const RestoreResult& r) {
  std::string msg = "已从备份恢复，请重新登录";
  if (r.failed_total > 0) msg += "（有 " + std::to_string(r.failed_total) + " 行未能恢复，见 failed_rows）";
  json out = {{"ok", true},
              {"msg", msg},
              {"restored_from", name},
              {"safety_backup", safety ? json(*safety) : json(nullptr)},
              {"exported_at", payload.contains("exported_at") ? json(payload["exported_at"]) : json(nullptr)},
              {"wiped", r.wiped},
              {"restored", json::parse(r.restored.dump())},
              {"failed_rows", json::parse(r.failed_rows.dump())},
              {"skipped_tables", r.skipped_tables}};
  return out;
}

Response restore_backup(Ctx& ctx) {
  const std::string name = ctx.req.path_str("name");
  http::Fields f(ctx.req);
  const std::string confirm = f.str_or("confirm_text", "");
  const bool backup_first = f.bool_or("backup_first", true);
  const std::string pw = checked_password(f);
  if (text::trim(confirm) != kConfirm) throw ApiError(400, "请输入「恢复备份」四字确认");
  const fs::path p = existing_backup(ctx, name);
  const ojson payload = read_backup_payload(p, pw);

  std::optional<std::string> safety;
  if (backup_first) {
    try {
      safety = backup_now(ctx, pw).name;
    } catch (const ApiError&) {
      throw;
    } catch (const std::exception& e) {
      throw ApiError(500, std::string("恢复前备份失败，已中止：") + e.what());
    }
  }
  json admin = ctx.read([&](db::Connection& c) {
    auto row = c.query_one("SELECT * FROM users WHERE id=%s", {ctx.user().id});
    return row ? *row : json(nullptr);
  });
  RestoreResult r;
  try {
    r = apply_restore_payload(ctx.shared.db, payload, admin);
  } catch (const ApiError&) {
    throw;
  } catch (const std::exception& e) {
    throw ApiError(500, std::string("恢复失败，数据库未改变：") + e.what());
  }
  ctx.log("restore", "backup", std::nullopt, name + ";safety=" + safety.value_or("-"));
  return restore_answer(name, safety, payload, r);
}

Response verify_backup(Ctx& ctx) {
  const std::string name = ctx.req.path_str("name");
  http::Fields f(ctx.req);
  const std::string pw = checked_password(f);
  const fs::path p = existing_backup(ctx, name);
  const ojson payload = read_backup_payload(p, pw);
  return ctx.read([&](db::Connection& c) {
    const std::vector<std::string> live = live_tables(c);
    json tables = json::array();
    std::int64_t total = 0;
    bool restorable = true;
    for (const auto& [table, member] : payload["tables"].items()) {
      json t = {{"table", table}};
      const bool is_live = std::find(live.begin(), live.end(), table) != live.end();
      t["known"] = is_live;
      if (member.is_object() && member.contains("error")) {
        t["rows"] = -1;
        t["error"] = text_of(json::parse(member["error"].dump()));
        t["fits"] = false;
      } else if (!member.is_array()) {
        t["rows"] = 0;
        t["fits"] = false;
      } else {
        t["rows"] = member.size();
        total += static_cast<std::int64_t>(member.size());
        std::set<std::string> in_backup;
        for (const auto& row : member)
          if (row.is_object())
            for (const auto& [k, v] : row.items()) in_backup.insert(k);
        json ignored = json::array(), defaulted = json::array();
        if (is_live) {
          const auto cols = live_columns(c, table);
          for (const auto& k : in_backup)
            if (std::find(cols.begin(), cols.end(), k) == cols.end()) ignored.push_back(k);
          for (const auto& k : cols)
            if (!in_backup.count(k) && !member.empty()) defaulted.push_back(k);
        }
        t["columns_ignored"] = ignored;
        t["columns_defaulted"] = defaulted;
        t["fits"] = is_live;
        if (!is_live && !member.empty()) restorable = false;
      }
      tables.push_back(t);
    }
    return json{
        {"ok", true},
        {"name", name},
        {"exported_at", payload.contains("exported_at") ? json(payload["exported_at"]) : json(nullptr)},
        {"table_count", payload["tables"].size()},
        {"total_rows", total},
        {"all_tables_fit", restorable},
        {"tables", tables}};
  });
}

}  // namespace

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

std::string dump_db(const db::Opener& open) {
  return db::read(open, [](db::Connection& c) {
    std::string out = "{\n  \"exported_at\": ";
    append_string(out, clock::now_text());
    out += ",\n  \"tables\": {";
    bool first = true;
    for (const auto& table : dump_order(live_tables(c))) {
      out += first ? "\n    " : ",\n    ";
      first = false;
      append_string(out, table);
      out += ": ";
      append_table(out, c, table);
    }
    out += first ? "}\n}" : "\n  }\n}";
    return out;
  });
}

WrittenBackup write_encrypted_backup(const fs::path& dir, const std::string& payload_text,
                                     const std::string& password) {
  if (text::char_count(text::trim(password)) < backupcrypto::kMinPassword)
    throw ApiError(400, "备份密码至少 6 位");
  const std::string stem = kPrefix + stamp_now();
  std::string sealed;
  try {
    sealed = backupcrypto::encrypt_backup_bytes(zip_one(stem + ".json", payload_text), password);
  } catch (const backupcrypto::BackupError& e) {
    throw ApiError(400, e.what());
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  WrittenBackup b;
  b.name = files::write_new(dir, stem, ".cbak", sealed);
  b.path = dir / b.name;
  b.size = sealed.size();
  return b;
}

ojson read_backup_bytes(const std::string& bytes, const std::string& name, const std::string& password) {
  std::string zip;
  const bool encrypted = bytes.compare(0, 8, backupcrypto::kMagic) == 0 || ends_with_ci(name, ".cbak");
  ojson payload;
  try {
    if (encrypted) {
      try {
        zip = backupcrypto::decrypt_backup_bytes(bytes, password);
      } catch (const backupcrypto::BackupError& e) {
        throw ApiError(400, e.what());
      }
    }
    const std::string text = zip_json_member(encrypted ? zip : bytes);
    payload = ojson::parse(text);
  } catch (const ApiError&) {
    throw;
  } catch (const std::exception& e) {
    throw ApiError(400, std::string("无法读取备份：") + e.what());
  }
  if (!payload.is_object() || !payload.contains("tables") || !payload["tables"].is_object() ||
      payload["tables"].empty())
    throw ApiError(400, "备份格式无效：缺少 tables");
  return payload;
}

ojson read_backup_payload(const fs::path& path, const std::string& password) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw ApiError(404, "备份不存在");
  std::string bytes;
  try {
    bytes = files::read_all(path);
  } catch (const std::exception&) {
    throw ApiError(404, "备份不存在");
  }
  return read_backup_bytes(bytes, path.filename().string(), password);
}

RestoreResult apply_restore_payload(const db::Opener& open, const ojson& payload, const json& admin) {
  const ojson& tables = payload.at("tables");
  RestoreResult r;
  bool mysql = false;
  db::write(open, [&](db::Connection& c) {
    mysql = c.engine() == db::Engine::mysql;
    // Embedded connections run without foreign-key enforcement already, and
    // the setting cannot change inside a transaction there.
    if (mysql) c.exec("SET FOREIGN_KEY_CHECKS=0");
    // The whole database changes: its pages stay in memory until the commit
    // instead of spilling to the log one by one (back to the default after).
    struct CacheSize {
      db::Connection& c;
      bool on;
      ~CacheSize() {
        try {
          if (on) c.exec("PRAGMA cache_size=-2000");
        } catch (...) {
        }
      }
    } cache{c, !mysql};
    if (!mysql) c.exec("PRAGMA cache_size=-262144");
    const std::vector<std::string> live = live_tables(c);
    const auto is_live = [&](const std::string& t) {
      return std::find(live.begin(), live.end(), t) != live.end();
    };
    const std::string kept_secret = is_live("app_settings") ? setting(c, "jwt_secret") : "";

    // Emptied: the live tables that the usual list names or the backup carries.
    const auto& usual = dump_tables();
    for (const auto& t : live)
      if (std::find(usual.begin(), usual.end(), t) != usual.end() || tables.contains(t)) r.wiped.push_back(t);
    // The rows put back are the rows as they were: the tables' triggers
    // (which would also make every row several times as slow) rest while
    // they are emptied and loaded, and come back in the same transaction.
    std::vector<std::string> triggers;
    if (!mysql) {
      for (const auto& t : r.wiped)
        for (const auto& row :
             c.query("SELECT name, sql FROM sqlite_master WHERE type='trigger' AND tbl_name=%s", {t})) {
          if (!plain_identifier(text_of(row, "name"))) continue;
          triggers.push_back(text_of(row, "sql"));
          c.exec("DROP TRIGGER " + quoted(text_of(row, "name")));
        }
    }
    for (const auto& t : r.wiped) c.exec("DELETE FROM " + quoted(t));
    if (!mysql && table_exists(c, "sqlite_sequence")) c.exec("DELETE FROM sqlite_sequence");

    std::vector<std::string> order;
    for (const auto& t : usual)
      if (tables.contains(t)) order.push_back(t);
    for (const auto& [t, member] : tables.items())
      if (std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);

    for (const auto& t : order) {
      const ojson& member = tables.at(t);
      if (member.is_object() && member.contains("error")) {
        r.restored[t] = -1;
        continue;
      }
      if (!member.is_array()) {
        r.restored[t] = 0;
        continue;
      }
      if (!is_live(t)) {
        // Never a name from the file in a statement: only tables this
        // database has are loaded.
        r.restored[t] = 0;
        r.skipped_tables.push_back(t);
        continue;
      }
      const auto columns = live_columns(c, t);
      if (columns.empty()) {
        r.restored[t] = 0;
        continue;
      }
      const TableLoad load = load_rows(c, t, columns, member);
      r.restored[t] = load.inserted;
      if (load.failed > 0) {
        r.failed_total += load.failed;
        r.failed_rows[t] = {
            {"count", load.failed}, {"rows", load.failed_at}, {"first_error", load.first_error}};
      }
    }

    for (const auto& sql : triggers) c.exec(sql);
    for (const auto& t : caches())
      if (table_exists(c, t)) c.exec("DELETE FROM " + quoted(t));

    if (is_live("users")) {
      const auto n = c.query_one("SELECT COUNT(*) AS n FROM users");
      if (n && int_of(*n, "n").value_or(0) == 0) {
        bool ok = false;
        if (admin.is_object()) {
          const auto columns = live_columns(c, "users");
          ojson row = ojson::object();
          for (const auto& [k, v] : admin.items())
            if (std::find(columns.begin(), columns.end(), k) != columns.end())
              row[k] = ojson::parse(v.dump());
          ok = load_rows(c, "users", columns, ojson::array({row})).inserted == 1;
        }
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

void backup_routes(Routes& r) {
  std::error_code ec;
  fs::create_directories(r.shared().config.backup_dir, ec);
  files::remove_partials(r.shared().config.backup_dir);
  r.get("/api/backups", Gate::Admin, list_backups);
  r.post("/api/backups", Gate::Admin, create_backup);
  r.post("/api/backups/auto", Gate::Admin, auto_backup);
  r.post_upload("/api/backups/upload", Gate::Admin, http::kBackupBodyLimit, upload_backup);
  r.get("/api/backups/{name}", Gate::Admin, download_backup);
  r.post("/api/backups/{name}/restore", Gate::Admin, restore_backup);
  r.post("/api/backups/{name}/verify", Gate::Admin, verify_backup);
}

}  // namespace tamsu::security
