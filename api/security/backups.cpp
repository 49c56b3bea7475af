/*
 * Answers the administrators' requests on the backup folder, from listing to restoring. A name
 * taken from the path goes through existing_backup before the folder is touched, and a password
 * through checked_password. New backups, automatic ones and the safety copy before a restore share
 * backup_now, which also records the time that backup_due later reads. Uploads, verification and
 * restores open the file through BackupFile, so a wrong password or damaged file ends the request
 * before anything is stored or changed. The automatic route holds a process-wide lock from its due
 * check to the end of its backup.
 */
#include "api/security/backups.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <mutex>
#include <set>
#include <sstream>

#include "api/core/fields.h"
#include "api/security/backup_crypto.h"
#include "api/security/backup_format.h"
#include "api/security/backup_restore.h"
#include "api/security/backup_stream.h"
#include "api/security/settings.h"
#include "api/util/clock.h"
#include "api/util/files.h"
#include "api/util/json_values.h"
#include "api/util/text.h"
#include "platform/platform.h"

namespace tamsu::security {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

constexpr std::size_t kMaxUpload = 209715200;  // 200 MiB
// Applied after sorting, so the list shows the 50 newest; older files stay on disk and can still
// be reached by name.
constexpr std::size_t kListed = 50;
constexpr const char* kConfirm = "恢复备份";

// ---- names --------------------------------------------------------------

// A name a route may take from the caller: a plain file name of ours.
void check_backup_name(const std::string& name) {
  // Separators and ".." would let the name leave the backup folder, and a zero byte would end the
  // path early in system calls. The prefix must stand at position 0, so other files in the folder
  // cannot be named. The extension is not looked at here.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos || name.find('\0') != std::string::npos ||
      name.rfind(kBackupPrefix, 0) != 0)
    throw ApiError(400, "非法文件名");
}

bool listed_name(const std::string& name) {
  return name.rfind(kBackupPrefix, 0) == 0 && (ends_with_ci(name, ".cbak") || ends_with_ci(name, ".zip"));
}

// Formats in the server's local zone. The text takes 19 characters and its terminator, well within
// the 32 of the buffer.
std::string local_time_text(std::time_t t) {
  const std::tm tm = platform::local_time(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// ---- the routes' steps ------------------------------------------------------------

WrittenBackup backup_now(Ctx& ctx, const std::string& password) {
  // The file comes first: when writing it throws, last_backup_at keeps its old value and the
  // automatic backup stays due.
  WrittenBackup b = write_encrypted_backup(ctx.shared.config.backup_dir, ctx.shared.db, password);
  ctx.write([&](Tx& tx) { put_setting(tx, "last_backup_at", clock::now_text()); });
  return b;
}

// Runs f.check() at its end, so a route that reads further fields from the same Fields object
// reads them before calling this.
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
  // Errors are taken as codes, not exceptions: a folder that cannot be opened gives an empty list,
  // and a failure while stepping ends the list with what was found so far.
  std::vector<Item> items;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!listed_name(name)) continue;
    // Each file has its own error code, so one that vanishes or cannot be read during the walk is
    // left out without ending the loop.
    std::error_code fe;
    if (!it->is_regular_file(fe) || fe) continue;
    const std::uintmax_t size = it->file_size(fe);
    if (fe) continue;
    const auto written = it->last_write_time(fe);
    if (fe) continue;
    const std::time_t mtime = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
    // A .cbak counts as encrypted by its name alone; only a .zip is examined for encrypted
    // content.
    items.push_back(
        {name, size, mtime, ends_with_ci(name, ".cbak") || backupcrypto::is_encrypted_backup(it->path())});
  }
  // Newest first. Times are whole seconds, so files of the same second are ordered by name,
  // descending, to keep the list stable between calls.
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

// Due when no usable time is recorded or enough hours have passed. With an interval of 24, a
// backup 23.5 hours old is not due and one exactly 24 hours old is. An interval of 0 or less
// counts as 1 hour.
bool backup_due(const std::string& last, std::int64_t interval_hours) {
  if (last.empty()) return true;
  std::tm tm{};
  std::istringstream in(last);
  in >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
  // The text must match to its end: "2024-01-02 03:04:05" is accepted, the same with a trailing
  // "Z" is not and makes a backup due.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return true;
  // Lets mktime work out whether summer time applied at that moment; the zero from the initializer
  // would claim standard time and shift summer times by an hour.
  tm.tm_isdst = -1;
  const std::time_t then = std::mktime(&tm);
  if (then == static_cast<std::time_t>(-1)) return true;
  const double hours = std::difftime(std::time(nullptr), then) / 3600.0;
  return hours >= static_cast<double>(std::max<std::int64_t>(1, interval_hours));
}

Response auto_backup(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::string pw = checked_password(f);
  // Must be taken before last_backup_at is read: a second request waits here, then reads the time
  // the first one recorded and answers skipped. Creating a backup by hand does not take this lock.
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

// Turns a caller's name into a path. The name is checked before it is joined to the folder, and
// anything but a regular file, including one whose state cannot be read, is answered with 404.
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
    // The file can disappear between the check and this read, so a failure here gets the same 404.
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
  // Both fields are examined before answering, so a request lacking file and password learns of
  // both at once.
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
  // Takes the content out of the request without copying it; from here on only bytes may be used.
  std::string bytes = std::move(file->second.content);
  if (bytes.empty()) throw ApiError(400, "文件为空");
  if (bytes.size() > kMaxUpload) throw ApiError(400, "备份文件过大（超过 200MB）");
  // Content counts as well as name: an encrypted backup uploaded as .zip is recognised by its
  // first eight bytes and stored as .cbak. Files shorter than that simply compare unequal.
  const bool encrypted = bytes.compare(0, 8, backupcrypto::kMagic) == 0 || ends_with_ci(upload_name, ".cbak");
  // Read whole before it is kept: a file that cannot be restored is never
  // stored.
  const PayloadLimits limits = ctx.read([](db::Connection& c) { return payload_limits(c); });
  // BackupFile only refers to bytes, which therefore must stay alive and unchanged until the check
  // returns. It is given just an extension as its name, in agreement with the decision above.
  const PayloadFacts facts =
      check_backup(BackupFile::in_memory(bytes, encrypted ? ".cbak" : ".zip", password), limits);
  std::string name;
  try {
    // The stored name is built from the prefix and the time, never from the uploaded file's name,
    // so it passes check_backup_name later. The name returned is the one to report.
    name = files::write_new(ctx.shared.config.backup_dir, kBackupPrefix + stamp_now() + "_upload",
                            encrypted ? ".cbak" : ".zip", bytes);
  } catch (const std::exception& e) {
    throw ApiError(500, std::string("无法保存备份：") + e.what());
  }
  ctx.log("upload", "backup", std::nullopt, name);
  return json{{"ok", true},
              {"name", name},
              {"size", bytes.size()},
              {"exported_at", facts.exported_at},
              {"table_count", facts.table_count},
              {"encrypted", encrypted}};
}

// Adds the note on failed rows only when there are some, and gives safety_backup as null when no
// copy was asked for. Dumping and parsing again rebuilds the results as the plain json type of the
// answer.
json restore_answer(const std::string& name, const std::optional<std::string>& safety,
                    const RestoreResult& r) {
  std::string msg = "已从备份恢复，请重新登录";
  if (r.failed_total > 0) msg += "（有 " + std::to_string(r.failed_total) + " 行未能恢复，见 failed_rows）";
  json out = {{"ok", true},
              {"msg", msg},
              {"restored_from", name},
              {"safety_backup", safety ? json(*safety) : json(nullptr)},
              {"exported_at", r.facts.exported_at},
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
  // Called after the other two fields are read, so its check covers them too.
  const std::string pw = checked_password(f);
  if (text::trim(confirm) != kConfirm) throw ApiError(400, "请输入「恢复备份」四字确认");
  const fs::path p = existing_backup(ctx, name);
  // The password and the file's authentication are checked before anything
  // is written; the payload itself is read once, by the restore, whose
  // transaction leaves the database as it was when the file fails on the way.
  const BackupFile file = BackupFile::open(p, pw);
  const PayloadLimits limits = ctx.read([](db::Connection& c) { return payload_limits(c); });

  // The safety copy is encrypted with the password entered for the file being restored. If it
  // fails, the request stops here, before the restore has begun.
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
  // The acting administrator's row is read now, while the users table still holds its contents
  // from before the restore, and handed on; it is null when the row is missing.
  json admin = ctx.read([&](db::Connection& c) {
    auto row = c.query_one("SELECT * FROM users WHERE id=%s", {ctx.user().id});
    return row ? *row : json(nullptr);
  });
  RestoreResult r;
  try {
    r = restore_backup_file(ctx.shared.db, file, limits, admin);
  } catch (const ApiError&) {
    // An ApiError already carries its status and message; other exceptions become a 500 with the
    // context added.
    throw;
  } catch (const std::exception& e) {
    throw ApiError(500, std::string("恢复失败，数据库未改变：") + e.what());
  }
  ctx.log("restore", "backup", std::nullopt, name + ";safety=" + safety.value_or("-"));
  return restore_answer(name, safety, r);
}

// What the drill keeps of each member of `tables`: counts and the names of
// the members its rows carry, never the rows.
class DrillSink : public PayloadSink {
 public:
  struct Table {
    std::string name;
    enum class Kind { rows, unreadable, other } kind = Kind::other;
    std::int64_t rows = 0;
    json error;
    std::set<std::string> columns;
  };
  // Distinct member names kept per table: a real table has a few dozen.
  static constexpr std::size_t kMaxColumns = 4096;

  // Keeps a pointer into the vector, which holds only until the next enter(); the row callbacks
  // must therefore come between begin_rows and end_rows of the same table.
  void begin_rows(const std::string& table) override { current_ = &enter(table, Table::Kind::rows); }
  void begin_row() override { ++current_->rows; }
  void value(const std::string& column, db::Value&&) override {
    // Together with the cut below, this bounds the memory a file with endless different member
    // names can take. Rows are still counted once the limit is reached.
    if (current_->columns.size() >= kMaxColumns) return;
    // No column's name is this long: such a name is shown cut.
    if (column.size() > 256)
      current_->columns.insert(text::cut(column, 64) + "…");
    else
      current_->columns.insert(column);
  }
  void end_row() override {}
  // Counted as a row, though it contributes no column names.
  void not_a_row() override { ++current_->rows; }
  void end_rows() override { current_ = nullptr; }
  void unreadable(const std::string& table, const json& error) override {
    enter(table, Table::Kind::unreadable).error = error;
  }
  void not_rows(const std::string& table) override { enter(table, Table::Kind::other); }

  // In the payload's order; a table carried twice keeps its first place and
  // its last member, as a JSON object does.
  std::vector<Table> tables;

 private:
  // Finds the table's place or appends one, then resets it. If a table comes with 3 rows and again
  // with 5, one entry remains, showing 5 and only the second one's columns.
  Table& enter(const std::string& name, Table::Kind kind) {
    auto it = std::find_if(tables.begin(), tables.end(), [&](const Table& t) { return t.name == name; });
    if (it == tables.end()) {
      tables.emplace_back();
      it = tables.end() - 1;
    }
    *it = Table{};
    it->name = name;
    it->kind = kind;
    return *it;
  }
  Table* current_ = nullptr;
};

// Reads the whole payload first and compares it with the live tables afterwards, without writing
// to the database or the folder.
Response verify_backup(Ctx& ctx) {
  const std::string name = ctx.req.path_str("name");
  http::Fields f(ctx.req);
  const std::string pw = checked_password(f);
  const fs::path p = existing_backup(ctx, name);
  const BackupFile file = BackupFile::open(p, pw);
  const PayloadLimits limits = ctx.read([](db::Connection& c) { return payload_limits(c); });
  DrillSink drill;
  const PayloadFacts facts = file.read(drill, limits);
  return ctx.read([&](db::Connection& c) {
    const std::vector<std::string> live = live_tables(c);
    json tables = json::array();
    std::int64_t total = 0;
    bool restorable = true;
    for (const auto& member : drill.tables) {
      json t = {{"table", member.name}};
      const bool is_live = std::find(live.begin(), live.end(), member.name) != live.end();
      t["known"] = is_live;
      if (member.kind == DrillSink::Table::Kind::unreadable) {
        // Marks a table that could not be dumped; it is not added to the total.
        t["rows"] = -1;
        t["error"] = text_of(member.error);
        t["fits"] = false;
      } else if (member.kind == DrillSink::Table::Kind::other) {
        t["rows"] = 0;
        t["fits"] = false;
      } else {
        t["rows"] = member.rows;
        total += member.rows;
        json ignored = json::array(), defaulted = json::array();
        if (is_live) {
          // Compares both ways. With live columns a, b, c and rows carrying a, b, d, d is reported
          // as ignored and c as defaulted. A table without rows has nothing to fill, so it lists
          // no defaulted columns.
          const auto cols = live_columns(c, member.name);
          for (const auto& k : member.columns)
            if (std::find(cols.begin(), cols.end(), k) == cols.end()) ignored.push_back(k);
          for (const auto& k : cols)
            if (!member.columns.count(k) && member.rows > 0) defaulted.push_back(k);
        }
        t["columns_ignored"] = ignored;
        t["columns_defaulted"] = defaulted;
        t["fits"] = is_live;
        // An unknown table with no rows loses nothing, so it leaves the overall answer true
        // although its own fits is false.
        if (!is_live && member.rows > 0) restorable = false;
      }
      tables.push_back(t);
    }
    return json{{"ok", true},
                {"name", name},
                {"exported_at", facts.exported_at},
                {"table_count", facts.table_count},
                {"total_rows", total},
                {"all_tables_fit", restorable},
                {"tables", tables}};
  });
}

}  // namespace

void backup_routes(Routes& r) {
  // A failure to create the folder is not raised here, so the routes are registered all the same.
  // Leftover partial files are removed before any of these routes can start writing a new one.
  std::error_code ec;
  fs::create_directories(r.shared().config.backup_dir, ec);
  files::remove_partials(r.shared().config.backup_dir);
  r.get("/api/backups", Gate::Admin, list_backups);
  r.post("/api/backups", Gate::Admin, create_backup);
  r.post("/api/backups/auto", Gate::Admin, auto_backup);
  // Has its own body limit for the whole request; upload_backup then applies kMaxUpload to the
  // file alone.
  r.post_upload("/api/backups/upload", Gate::Admin, http::kBackupBodyLimit, upload_backup);
  r.get("/api/backups/{name}", Gate::Admin, download_backup);
  r.post("/api/backups/{name}/restore", Gate::Admin, restore_backup);
  r.post("/api/backups/{name}/verify", Gate::Admin, verify_backup);
}

}  // namespace tamsu::security
