#include "api/security/backup_format.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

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

// A payload that unpacks to more than this is refused instead of filling the
// memory of the service's computer.
constexpr std::uint64_t kMaxPayload = 4ull << 30;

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

// One table's member of `tables`, indented as the whole payload is (2 spaces
// a level: the member at 4, its rows at 6, their values at 8). A table the
// dump cannot read (a listed table this database has not made) is written
// as {"error": <the database's message>}, which a restore reports as -1.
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
  const std::string stem = kBackupPrefix + stamp_now();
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

}  // namespace tamsu::security
