#include "api/security/db_crypto.h"

#include <sqlite3.h>

#include <fstream>
#include <mutex>

#include "api/core/config.h"
#include "api/util/clock.h"
#include "api/util/crypto.h"
#include "api/util/files.h"
#include "api/util/text.h"
#include "platform/platform.h"

namespace tamsu::dbcrypto {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyMs = 30000;

std::mutex g_mutex;
std::optional<std::string> g_held;
// The connection that holds the write lock of a sealed working copy until
// the process ends, so that no request writes into the removed file.
sqlite3* g_sealed_lock = nullptr;

// Hands out a copy, so the caller can go on using it after the lock is released.
std::optional<std::string> held() {
  std::lock_guard lock(g_mutex);
  return g_held;
}
void hold(std::optional<std::string> pw) {
  std::lock_guard lock(g_mutex);
  // Overwritten first, since replacing the string alone could leave the old characters in memory.
  if (g_held) crypto::wipe(*g_held);
  g_held = std::move(pw);
}

// The error_code overload does not throw: a path that cannot be examined counts as absent.
bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string read_file(const fs::path& p) {
  try {
    return files::read_all(p);
  } catch (const std::exception&) {
    throw CryptoError("无法读取文件：" + p.string());
  }
}

void write_file(const fs::path& p, const std::string& data) {
  try {
    files::write_durably(p, data);
  } catch (const std::exception&) {
    throw CryptoError("无法写入文件：" + p.string());
  }
}

void write_meta(bool enabled) {
  try {
    write_file(meta_path(), nlohmann::json{{"enabled", enabled}}.dump(2));
  } catch (const CryptoError&) {
  }
}

// Appends to the full file name instead of swapping the extension, as SQLite does for its own side
// files: x.db gives x.db-wal.
fs::path side_file(const fs::path& db, const char* suffix) {
  fs::path p = db;
  p += suffix;
  return p;
}

void remove_side_files(const fs::path& db) {
  std::error_code ec;
  fs::remove(side_file(db, "-wal"), ec);
  fs::remove(side_file(db, "-shm"), ec);
}

std::string sqlite_error(sqlite3* h, const char* fallback) { return h ? sqlite3_errmsg(h) : fallback; }

// A consistent copy of the working database, the write-ahead log's committed
// pages included, taken while `lock` holds its write lock (no writer can
// commit after the copy); the lock stays until the caller closes it. The
// pages are read through a second connection, since a connection cannot
// copy a database it is writing to.
struct LockedCopy {
  sqlite3* lock = nullptr;
  std::string bytes;
  LockedCopy() = default;
  LockedCopy(const LockedCopy&) = delete;
  LockedCopy& operator=(const LockedCopy&) = delete;
  ~LockedCopy() {
    if (lock) sqlite3_close_v2(lock);
  }
  sqlite3* release() {
    sqlite3* h = lock;
    lock = nullptr;
    return h;
  }
};

struct Handle {
  sqlite3* h = nullptr;
  ~Handle() { sqlite3_close_v2(h); }
};

void copy_locked(const fs::path& db, LockedCopy& out) {
  if (sqlite3_open_v2(db.c_str(), &out.lock, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw CryptoError(sqlite_error(out.lock, "数据库无法打开"));
  sqlite3_busy_timeout(out.lock, kBusyMs);
  if (sqlite3_exec(out.lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw CryptoError(sqlite_error(out.lock, "数据库正忙"));
  Handle src, mem;
  if (sqlite3_open_v2(db.c_str(), &src.h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw CryptoError(sqlite_error(src.h, "数据库无法打开"));
  sqlite3_busy_timeout(src.h, kBusyMs);
  if (sqlite3_open(":memory:", &mem.h) != SQLITE_OK) throw CryptoError("内存不足");
  sqlite3_backup* b = sqlite3_backup_init(mem.h, "main", src.h, "main");
  if (!b) throw CryptoError(sqlite_error(mem.h, "无法复制数据库"));
  int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw CryptoError(sqlite_error(mem.h, "无法复制数据库"));
  sqlite3_int64 size = 0;
  unsigned char* image = sqlite3_serialize(mem.h, "main", &size, 0);
  if (!image) throw CryptoError("无法复制数据库");
  out.bytes.assign(reinterpret_cast<const char*>(image), static_cast<size_t>(size));
  sqlite3_free(image);
}

// Writes the sealed file and reads it back: only a file that decrypts to the
// very copy counts as written.
void write_sealed(const fs::path& enc, const std::string& plain, const std::string& password) {
  write_file(enc, encrypt_bytes(plain, password));
  std::string back = decrypt_bytes(read_file(enc), password);
  const bool same = back == plain;
  crypto::wipe(back);
  if (!same) throw CryptoError("加密库文件校验失败");
}

void seal_copy_of(const fs::path& plain, const fs::path& enc, const std::string& password) {
  LockedCopy copy;
  copy_locked(plain, copy);
  write_sealed(enc, copy.bytes, password);
  crypto::wipe(copy.bytes);
}

bool is_sqlite_file(const fs::path& db) {
  std::ifstream in(db, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  return std::string(head, 15) == "SQLite format 3";
}

void check_opens(const fs::path& db) {
  if (!is_sqlite_file(db)) return;
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
  std::string err;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(h, kBusyMs);
    char* msg = nullptr;
    if (sqlite3_exec(h, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &msg) != SQLITE_OK) {
      err = msg ? msg : "数据库无法打开";
      sqlite3_free(msg);
    }
  } else {
    err = sqlite_error(h, "数据库无法打开");
  }
  sqlite3_close(h);
  if (!err.empty()) throw CryptoError(err);
}

// Whether the working copy (with its log) is a sound database.
bool passes_integrity_check(const fs::path& db) {
  if (!is_sqlite_file(db)) return false;
  sqlite3* h = nullptr;
  bool ok = false;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(h, kBusyMs);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      ok = t && std::string(reinterpret_cast<const char*>(t)) == "ok";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return ok;
}

// Puts a decrypted database in place of the working file: its leftover log
// files first go, since they belong to another copy.
void put_working_copy(const fs::path& plain, const std::string& data) {
  remove_side_files(plain);
  write_file(plain, data);
}

// A working copy that cannot be read is kept aside, never deleted.
void set_aside(const fs::path& plain) {
  std::string stamp = clock::now_text();
  for (char& c : stamp)
    if (c == ' ' || c == ':') c = '-';
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path from = side_file(plain, suffix);
    if (file_exists(from)) fs::rename(from, side_file(plain, (".broken-" + stamp + suffix).c_str()), ec);
  }
}

// Declining to remember also deletes a password saved earlier, so no outdated one stays behind.
void remember_or_clear(bool remember, const std::string& password) {
  if (remember)
    save_remembered_password(password);
  else
    clear_remembered_password();
}

}  // namespace

fs::path plain_db_path() { return default_db_path(); }
fs::path enc_db_path() { return side_file(plain_db_path(), ".enc"); }
fs::path meta_path() { return data_dir() / "db_crypto.json"; }
fs::path remember_path() { return data_dir() / "db_crypto.remember"; }

bool is_encryption_enabled() {
  if (file_exists(enc_db_path())) return true;
  try {
    auto j = nlohmann::json::parse(files::read_all(meta_path()), nullptr, false);
    return j.is_object() && j.value("enabled", false) == true;
  } catch (...) {
    return false;
  }
}

bool needs_unlock() { return is_encryption_enabled() && !held() && file_exists(enc_db_path()); }

nlohmann::json status() {
  return {{"enabled", is_encryption_enabled()},         {"unlocked", held().has_value()},
          {"has_enc_file", file_exists(enc_db_path())}, {"has_plain_file", file_exists(plain_db_path())},
          {"remembered", file_exists(remember_path())}, {"plain_path", plain_db_path().string()},
          {"enc_path", enc_db_path().string()}};
}

std::string encrypt_bytes(const std::string& plain, const std::string& password) {
  return crypto::seal(kMagic, plain, password, kKdfRounds);
}

std::string decrypt_bytes(const std::string& sealed, const std::string& password) {
  if (!crypto::looks_sealed(kMagic, sealed)) throw CryptoError("不是有效的加密库文件");
  auto plain = crypto::unseal(kMagic, sealed, password, kKdfRounds);
  if (!plain) throw CryptoError("库密码错误或文件已损坏");
  return std::move(*plain);
}

void encrypt_file(const fs::path& src, const fs::path& dst, const std::string& password) {
  write_file(dst, encrypt_bytes(read_file(src), password));
}

void decrypt_file(const fs::path& src, const fs::path& dst, const std::string& password) {
  write_file(dst, decrypt_bytes(read_file(src), password));
}

std::optional<std::string> try_load_remembered_password() {
  try {
    if (!file_exists(remember_path())) return std::nullopt;
    return platform::unprotect_for_user(files::read_all(remember_path()));
  } catch (...) {
    return std::nullopt;
  }
}

namespace {
// The blob kept now, so that what it names in the store goes with it.
std::string kept_blob() {
  try {
    return file_exists(remember_path()) ? files::read_all(remember_path()) : "";
  } catch (...) {
    return "";
  }
}
}  // namespace

void save_remembered_password(const std::string& password) {
  try {
    const std::string before = kept_blob();
    // Only a system store protects it; without one nothing is kept.
    auto blob = platform::protect_for_user(password, "tamsu-db");
    if (blob) {
      files::write_durably(remember_path(), *blob);
      if (!before.empty() && before != *blob) platform::forget_protected(before);
    }
  } catch (...) {
  }
}

void clear_remembered_password() {
  const std::string before = kept_blob();
  std::error_code ec;
  fs::remove(remember_path(), ec);
  if (!before.empty()) platform::forget_protected(before);
}

void unlock_database(const std::string& password_in, bool remember) {
  std::string password = text::trim(password_in);
  if (text::char_count(password) < 6) throw CryptoError("库密码至少 6 位");
  const fs::path plain = plain_db_path(), enc = enc_db_path();
  if (file_exists(enc)) {
    std::string data = decrypt_bytes(read_file(enc), password);
    // A working copy left by a run that ended without sealing holds newer
    // changes than the sealed file: it stays once the password is proven,
    // as long as it is sound.
    if (file_exists(plain) && !passes_integrity_check(plain)) set_aside(plain);
    if (!file_exists(plain)) put_working_copy(plain, data);
    crypto::wipe(data);
  } else if (!file_exists(plain)) {
    throw CryptoError("未找到数据库文件");
  }
  check_opens(plain);
  hold(password);
  write_meta(true);
  remember_or_clear(remember, password);
}

void enable_encryption(const std::string& password_in, bool remember) {
  std::string password = text::trim(password_in);
  if (text::char_count(password) < 6) throw CryptoError("库密码至少 6 位");
  const fs::path plain = plain_db_path();
  if (!file_exists(plain)) throw CryptoError("当前没有可加密的数据库文件");
  seal_copy_of(plain, enc_db_path(), password);
  hold(password);
  write_meta(true);
  remember_or_clear(remember, password);
}

void disable_encryption(const std::string& password_in) {
  std::string password = text::trim(password_in);
  const fs::path plain = plain_db_path(), enc = enc_db_path();
  if (file_exists(enc)) {
    std::string data = decrypt_bytes(read_file(enc), password);
    // The sealed file goes only once a sound working copy is there.
    if (file_exists(plain) && !passes_integrity_check(plain)) set_aside(plain);
    if (!file_exists(plain)) put_working_copy(plain, data);
    crypto::wipe(data);
    check_opens(plain);
  } else if (auto h = held(); h && *h != password) {
    throw CryptoError("库密码不正确");
  }
  std::error_code ec;
  fs::remove(enc, ec);
  files::sync_dir(enc.parent_path());
  hold(std::nullopt);
  write_meta(false);
  clear_remembered_password();
}

void change_encryption_password(const std::string& old_in, const std::string& new_in, bool remember) {
  std::string old_pw = text::trim(old_in), new_pw = text::trim(new_in);
  if (text::char_count(new_pw) < 6) throw CryptoError("新库密码至少 6 位");
  const fs::path plain = plain_db_path(), enc = enc_db_path();
  std::optional<std::string> sealed_data;  // the sealed file's content, when it was opened
  auto h = held();
  if (h) {
    if (*h != old_pw) {
      if (!file_exists(enc)) throw CryptoError("原库密码不正确");
      sealed_data = decrypt_bytes(read_file(enc), old_pw);
    }
  } else {
    if (text::char_count(old_pw) < 6) throw CryptoError("库密码至少 6 位");
    if (file_exists(enc)) {
      sealed_data = decrypt_bytes(read_file(enc), old_pw);
    } else if (!file_exists(plain)) {
      throw CryptoError("未找到数据库文件");
    }
  }
  if (file_exists(plain)) {
    seal_copy_of(plain, enc, new_pw);
  } else if (file_exists(enc)) {
    // No working copy: the sealed file itself takes the new password, so
    // that the password now held also opens it.
    if (!sealed_data) sealed_data = decrypt_bytes(read_file(enc), old_pw);
    write_sealed(enc, *sealed_data, new_pw);
  }
  if (sealed_data) crypto::wipe(*sealed_data);
  hold(new_pw);
  write_meta(true);
  remember_or_clear(remember, new_pw);
}

void seal_database(bool force) {
  try {
    if (!force && !is_encryption_enabled()) return;
    auto h = held();
    const fs::path plain = plain_db_path();
    if (!h || !file_exists(plain)) return;
    LockedCopy copy;
    copy_locked(plain, copy);
    write_sealed(enc_db_path(), copy.bytes, *h);
    crypto::wipe(copy.bytes);
    // The working file first: its log files alone are stale leftovers that
    // the next unlock removes, never a database older than the sealed one.
    std::error_code ec;
    fs::remove(plain, ec);
    remove_side_files(plain);
    files::sync_dir(plain.parent_path());
    write_meta(true);
    std::lock_guard lock(g_mutex);
    if (g_sealed_lock) sqlite3_close_v2(g_sealed_lock);
    g_sealed_lock = copy.release();
  } catch (...) {
  }
}

void forget_held_password() { hold(std::nullopt); }

}  // namespace tamsu::dbcrypto
