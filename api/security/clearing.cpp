#include "api/security/clearing.h"

#include <filesystem>
#include <set>

#include "api/core/fields.h"
#include "api/security/backup_crypto.h"
#include "api/security/backup_format.h"
#include "api/security/settings.h"
#include "api/util/clock.h"
#include "api/util/files.h"
#include "api/util/text.h"

namespace tamsu::security {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kConfirm = "清空数据库";
constexpr const char* kCleared = "数据库已清空（已保留当前管理员账号）";
// The settings a clearing keeps: without the token secret every client would
// be signed out, and the backup schedule belongs to the installation.
const std::set<std::string>& kept_settings() {
  static const std::set<std::string> keys = {"jwt_secret", "backup_interval_hours", "last_backup_at"};
  return keys;
}

// The clearing's own connection, lent to code that opens its own block (the
// backup's dump): that block reads inside the clearing's transaction, so the
// backup holds exactly the rows that are then deleted.
class Lent : public db::Connection {
 public:
  explicit Lent(db::Connection& c) : c_(c) {}
  db::Engine engine() const override { return c_.engine(); }
  std::unique_ptr<db::Cursor> cursor() override { return c_.cursor(); }
  void begin(bool) override {}
  void commit() override {}
  void rollback() override {}
  void close() override {}

 private:
  db::Connection& c_;
};

// Foreign-key checks of the server rest while the tables are emptied in any
// order, and come back whatever happens (the session may go on).
struct ForeignKeysOff {
  db::Connection& c;
  bool on;
  ForeignKeysOff(db::Connection& conn) : c(conn), on(conn.engine() == db::Engine::mysql) {
    if (on) c.exec("SET FOREIGN_KEY_CHECKS=0");
  }
  ~ForeignKeysOff() {
    try {
      if (on) c.exec("SET FOREIGN_KEY_CHECKS=1");
    } catch (...) {
    }
  }
};

// ---- the upload folder -------------------------------------------------

// The folder itself, however it was written ("uploads/" names "uploads").
fs::path folder_of(const fs::path& p) {
  fs::path f = p.lexically_normal();
  if (!f.has_filename()) f = f.parent_path();
  return f;
}

// Files below `dir`, in every sub-folder; a symbolic link is counted as the
// entry it is and never followed.
std::int64_t files_below(const fs::path& dir) {
  std::int64_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code se;
    if (!fs::is_directory(it->symlink_status(se))) ++n;
  }
  return n;
}

struct Archived {
  std::optional<fs::path> folder;
  std::int64_t files = 0;
  bool failed = false;
};

// Moves the upload folder aside whole (one rename: nothing inside is opened,
// followed or deleted) into "<name>_cleared_<stamp>" beside it, and leaves a
// new empty folder in its place. A folder without files stays as it is.
Archived archive_uploads(const fs::path& configured) {
  Archived a;
  const fs::path dir = folder_of(configured);
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(dir, ec);
  if (ec || !fs::exists(st)) return a;
  const std::int64_t files = fs::is_directory(st) ? files_below(dir) : 1;
  if (files == 0) return a;
  const std::string base = dir.filename().string() + "_cleared_" + stamp_now();
  fs::path target = dir.parent_path() / base;
  for (int i = 2; fs::exists(fs::symlink_status(target, ec)); ++i)
    target = dir.parent_path() / (base + "_" + std::to_string(i));
  fs::rename(dir, target, ec);
  if (ec) {
    a.failed = true;
    return a;
  }
  files::sync_dir(dir.parent_path());
  fs::create_directories(dir, ec);
  a.folder = fs::absolute(target, ec);
  a.files = files;
  return a;
}

// ---- the clearing ---------------------------------------------------------

struct Clearing {
  ojson cleared = ojson::object();
  std::optional<std::string> backup;
  std::vector<std::string> tables;
  bool mysql = false;
};

std::int64_t empty_table(db::Connection& c, const std::string& table) {
  if (table == "app_settings") {
    db::Params kept(kept_settings().begin(), kept_settings().end());
    return c.exec("DELETE FROM app_settings WHERE k NOT IN (%s, %s, %s)", kept).rowcount;
  }
  return c.exec("DELETE FROM " + quoted(table)).rowcount;
}

void clear_in(db::Connection& c, Clearing& out, std::int64_t keep_user, const fs::path& backup_dir,
              const std::optional<std::string>& password) {
  out.mysql = c.engine() == db::Engine::mysql;
  if (password) {
    try {
      const std::string payload = dump_db([&c] { return std::make_unique<Lent>(c); });
      out.backup = write_encrypted_backup(backup_dir, payload, *password).name;
    } catch (const ApiError&) {
      throw;
    } catch (const std::exception& e) {
      throw ApiError(500, std::string("清空前备份失败，已中止：") + e.what());
    }
    put_setting(c, "last_backup_at", clock::now_text());
  }
  ForeignKeysOff fk(c);
  out.tables = live_tables(c);
  for (const auto& t : out.tables) {
    if (t == "users") continue;
    // A table that cannot be emptied is left whole and reported as -1; the
    // others are still emptied.
    try {
      out.cleared[t] = db::in_savepoint(c, "clear_table", [&] { return empty_table(c, t); });
    } catch (const db::Error&) {
      out.cleared[t] = -1;
    }
  }
  out.cleared["users_other"] = c.exec("DELETE FROM users WHERE id<>%s", {keep_user}).rowcount;
  if (!out.mysql && table_exists(c, "sqlite_sequence")) c.exec("DELETE FROM sqlite_sequence");
  try {
    db::in_savepoint(c, "clear_log", [&] {
      c.exec(
          "INSERT INTO op_logs (user_id, action, target_type, target_id, detail) VALUES (%s, %s, %s, %s, %s)",
          {keep_user, "clear_database", "system", nullptr, "backup=" + out.backup.value_or("-")});
    });
  } catch (const db::Error&) {
  }
}

// The server's identifier counters start again at 1. A change of table
// options commits by itself, so it runs after the clearing's transaction; a
// counter left as it was costs nothing but gaps.
void reset_server_counters(const db::Opener& open, const std::vector<std::string>& tables) {
  try {
    auto c = open();
    for (const auto& t : tables) {
      if (t == "users") continue;
      try {
        c->exec("ALTER TABLE " + quoted(t) + " AUTO_INCREMENT=1");
      } catch (const db::Error&) {
      }
    }
    c->close();
  } catch (const std::exception&) {
  }
}

Response clear_database(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::string confirm = f.str_or("confirm_text", "");
  const bool backup_first = f.bool_or("backup_first", true);
  const std::string password = f.str_or("password", "");
  f.check();
  if (text::trim(confirm) != kConfirm) throw ApiError(400, "请输入「清空数据库」四字确认");
  if (backup_first && text::char_count(text::trim(password)) < backupcrypto::kMinPassword)
    throw ApiError(400, "勾选备份时，请填写至少 6 位备份密码");

  const std::int64_t me = ctx.user().id;
  Clearing c;
  try {
    db::write(ctx.shared.db, [&](db::Connection& conn) {
      clear_in(conn, c, me, ctx.shared.config.backup_dir,
               backup_first ? std::optional<std::string>(password) : std::nullopt);
    });
  } catch (const ApiError&) {
    throw;
  } catch (const std::exception& e) {
    // The backup is on disk even though nothing was cleared.
    if (c.backup) {
      try {
        ctx.write([&](Tx& tx) { put_setting(tx, "last_backup_at", clock::now_text()); });
      } catch (const std::exception&) {
      }
    }
    throw ApiError(500, std::string("清空失败，数据库未改变：") + e.what());
  }
  if (c.mysql) reset_server_counters(ctx.shared.db, c.tables);

  const Archived uploads = archive_uploads(ctx.shared.config.upload_dir);
  std::string msg = kCleared;
  if (uploads.failed) msg += "；上传文件未能归档，仍在原文件夹";
  return json{{"ok", true},
              {"msg", msg},
              {"backup_name", c.backup ? json(*c.backup) : json(nullptr)},
              {"cleared_tables", json::parse(c.cleared.dump())},
              {"upload_files_removed", uploads.files},
              {"upload_archive", uploads.folder ? json(uploads.folder->string()) : json(nullptr)},
              {"kept_user_id", me}};
}

}  // namespace

void clearing_routes(Routes& r) { r.post("/api/security/clear-database", Gate::Admin, clear_database); }

}  // namespace tamsu::security
