#include "api/security/db_crypto.h"

#include <sqlite3.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "api/core/config.h"
#include "api/util/crypto.h"
#include "api/util/text.h"
#include "platform/platform.h"

namespace tamsu::dbcrypto {

namespace fs = std::filesystem;

namespace {

constexpr size_t kSaltSize = 16;
constexpr size_t kNonceSize = 12;
constexpr size_t kHeaderSize = 8 + kSaltSize + kNonceSize;
constexpr size_t kMinSealedSize = kHeaderSize + 16;

std::mutex g_mutex;
std::optional<std::string> g_held;

std::optional<std::string> held() {
  std::lock_guard lock(g_mutex);
  return g_held;
}
void hold(std::optional<std::string> pw) {
  std::lock_guard lock(g_mutex);
  if (g_held) crypto::wipe(*g_held);
  g_held = std::move(pw);
}

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw CryptoError("无法读取文件：" + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes through a temporary file and a rename, so a failure never leaves a
// half-written database or sealed file behind.
void write_file_atomic(const fs::path& p, const std::string& data) {
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw CryptoError("无法写入文件：" + p.string());
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw CryptoError("无法写入文件：" + p.string());
    }
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw CryptoError("无法写入文件：" + p.string());
  }
}

void write_meta(bool enabled) {
  try {
    write_file_atomic(meta_path(), nlohmann::json{{"enabled", enabled}}.dump(2));
  } catch (const CryptoError&) {
  }
}

fs::path side_file(const fs::path& db, const char* suffix) {
  fs::path p = db;
  p += suffix;
  return p;
}

// Folds the write-ahead log into the database file, so the file alone holds
// every committed change before it is encrypted.
void checkpoint(const fs::path& db) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(h, 30000);
    sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }
  sqlite3_close(h);
}

void check_opens(const fs::path& db) {
  std::ifstream in(db, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  if (std::string(head, 15) != "SQLite format 3") return;
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
  std::string err;
  if (rc == SQLITE_OK) {
    char* msg = nullptr;
    if (sqlite3_exec(h, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &msg) != SQLITE_OK) {
      err = msg ? msg : "数据库无法打开";
      sqlite3_free(msg);
    }
  } else {
    err = h ? sqlite3_errmsg(h) : "数据库无法打开";
  }
  sqlite3_close(h);
  if (!err.empty()) throw CryptoError(err);
}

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
    auto j = nlohmann::json::parse(read_file(meta_path()), nullptr, false);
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
  std::string salt = crypto::random_bytes(kSaltSize);
  std::string nonce = crypto::random_bytes(kNonceSize);
  std::string key = crypto::pbkdf2_sha256(password, salt, kKdfRounds, 32);
  std::string body = crypto::aes256gcm_encrypt(key, nonce, kMagic, plain);
  crypto::wipe(key);
  return std::string(kMagic) + salt + nonce + body;
}

std::string decrypt_bytes(const std::string& sealed, const std::string& password) {
  if (sealed.size() < kMinSealedSize || sealed.compare(0, 8, kMagic) != 0)
    throw CryptoError("不是有效的加密库文件");
  std::string key = crypto::pbkdf2_sha256(password, sealed.substr(8, kSaltSize), kKdfRounds, 32);
  auto plain = crypto::aes256gcm_decrypt(key, sealed.substr(8 + kSaltSize, kNonceSize), kMagic,
                                         std::string_view(sealed).substr(kHeaderSize));
  crypto::wipe(key);
  if (!plain) throw CryptoError("库密码错误或文件已损坏");
  return std::move(*plain);
}

void encrypt_file(const fs::path& src, const fs::path& dst, const std::string& password) {
  write_file_atomic(dst, encrypt_bytes(read_file(src), password));
}

void decrypt_file(const fs::path& src, const fs::path& dst, const std::string& password) {
  write_file_atomic(dst, decrypt_bytes(read_file(src), password));
}

std::optional<std::string> try_load_remembered_password() {
  try {
    if (!file_exists(remember_path())) return std::nullopt;
    return platform::unprotect_for_user(read_file(remember_path()));
  } catch (...) {
    return std::nullopt;
  }
}

void save_remembered_password(const std::string& password) {
  try {
    // Only a system store protects it; without one nothing is kept.
    auto blob = platform::protect_for_user(password, "tamsu-db");
    if (blob) write_file_atomic(remember_path(), *blob);
  } catch (...) {
  }
}

void clear_remembered_password() {
  std::error_code ec;
  fs::remove(remember_path(), ec);
}

void unlock_database(const std::string& password_in, bool remember) {
  std::string password = text::trim(password_in);
  if (password.size() < 6) throw CryptoError("库密码至少 6 位");
  const fs::path plain = plain_db_path(), enc = enc_db_path();
  if (file_exists(enc)) {
    std::string data = decrypt_bytes(read_file(enc), password);
    // A working copy left by a run that ended without sealing holds newer
    // changes than the sealed file: keep it once the password is proven.
    if (!file_exists(plain)) {
      std::error_code ec;
      fs::remove(side_file(plain, "-wal"), ec);
      fs::remove(side_file(plain, "-shm"), ec);
      write_file_atomic(plain, data);
    }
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
  if (password.size() < 6) throw CryptoError("库密码至少 6 位");
  const fs::path plain = plain_db_path();
  if (!file_exists(plain)) throw CryptoError("当前没有可加密的数据库文件");
  hold(password);
  write_meta(true);
  checkpoint(plain);
  encrypt_file(plain, enc_db_path(), password);
  remember_or_clear(remember, password);
}

void disable_encryption(const std::string& password_in) {
  std::string password = text::trim(password_in);
  const fs::path enc = enc_db_path();
  if (file_exists(enc)) {
    std::string data = decrypt_bytes(read_file(enc), password);
    crypto::wipe(data);
  } else if (auto h = held(); h && *h != password) {
    throw CryptoError("库密码不正确");
  }
  std::error_code ec;
  fs::remove(enc, ec);
  hold(std::nullopt);
  write_meta(false);
  clear_remembered_password();
}

void change_encryption_password(const std::string& old_in, const std::string& new_in, bool remember) {
  std::string old_pw = text::trim(old_in), new_pw = text::trim(new_in);
  if (new_pw.size() < 6) throw CryptoError("新库密码至少 6 位");
  const fs::path plain = plain_db_path(), enc = enc_db_path();
  auto h = held();
  if (h) {
    if (*h != old_pw) {
      if (!file_exists(enc)) throw CryptoError("原库密码不正确");
      std::string data = decrypt_bytes(read_file(enc), old_pw);
      crypto::wipe(data);
    }
  } else {
    if (old_pw.size() < 6) throw CryptoError("库密码至少 6 位");
    if (file_exists(enc)) {
      std::string data = decrypt_bytes(read_file(enc), old_pw);
      crypto::wipe(data);
    } else if (!file_exists(plain)) {
      throw CryptoError("未找到数据库文件");
    }
    write_meta(true);
  }
  hold(new_pw);
  if (file_exists(plain)) {
    checkpoint(plain);
    encrypt_file(plain, enc, new_pw);
  }
  remember_or_clear(remember, new_pw);
}

void seal_database(bool force) {
  try {
    if (!force && !is_encryption_enabled()) return;
    auto h = held();
    const fs::path plain = plain_db_path();
    if (!h || !file_exists(plain)) return;
    checkpoint(plain);
    encrypt_file(plain, enc_db_path(), *h);
    std::error_code ec;
    fs::remove(plain, ec);
    // The log's side files would keep plain pages beside the sealed file.
    fs::remove(side_file(plain, "-wal"), ec);
    fs::remove(side_file(plain, "-shm"), ec);
    write_meta(true);
  } catch (...) {
  }
}

void forget_held_password() { hold(std::nullopt); }

}  // namespace tamsu::dbcrypto
