/*
 * Seals and opens backup bytes with a password, and keeps that password for the client in one file
 * under the data directory. Encrypting and decrypting pass the password through the same trimming
 * and length check, then leave the format to the crypto module; their refusals are thrown as
 * BackupError. The remembered password is stored only as a blob the platform made for the user,
 * and that blob may name something in the platform's store, so saving and clearing read the old
 * one before they touch the file.
 */
#include "api/security/backup_crypto.h"

#include <fstream>

#include "api/core/config.h"
#include "api/util/crypto.h"
#include "api/util/files.h"
#include "api/util/text.h"
#include "platform/platform.h"

namespace tamsu::backupcrypto {

namespace fs = std::filesystem;

namespace {

// Trimming on both paths makes " abc123 " and "abc123" the same password; the length is counted
// after it.
std::string checked_password(const std::string& password) {
  std::string pw = text::trim(password);
  if (text::char_count(pw) < kMinPassword) throw BackupError("备份密码至少 6 位");
  return pw;
}

}  // namespace

std::string encrypt_backup_bytes(const std::string& plain, const std::string& password) {
  std::string pw = checked_password(password);
  std::string out = crypto::seal(kMagic, plain, pw, kKdfRounds);
  crypto::wipe(pw);
  return out;
}

std::string decrypt_backup_bytes(const std::string& data, const std::string& password) {
  std::string pw = checked_password(password);
  // Tested before unsealing, so a file of another kind gets its own message and not the one about
  // a wrong password.
  if (!crypto::looks_sealed(kMagic, data)) throw BackupError("不是加密备份文件");
  auto plain = crypto::unseal(kMagic, data, pw, kKdfRounds);
  // Comes before the result is tested, so the throw below does not skip it.
  crypto::wipe(pw);
  if (!plain) throw BackupError("备份密码错误或文件已损坏");
  return std::move(*plain);
}

bool is_encrypted_backup(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  // A file shorter than 8 bytes fails this read and counts as not encrypted.
  if (!in.read(head, sizeof head)) return false;
  // The buffer has no terminating zero, hence the explicit length.
  return std::string(head, 8) == kMagic;
}

fs::path client_remember_path() { return data_dir() / "backup_pass.remember"; }

std::optional<std::string> try_load_remembered_backup_password() {
  try {
    std::error_code ec;
    if (!fs::exists(client_remember_path(), ec)) return std::nullopt;
    return platform::unprotect_for_user(files::read_all(client_remember_path()));
  } catch (...) {
    return std::nullopt;
  }
}

namespace {
// The blob kept now, so that what it names in the store goes with it.
std::string kept_blob() {
  try {
    std::error_code ec;
    return fs::exists(client_remember_path(), ec) ? files::read_all(client_remember_path()) : "";
  } catch (...) {
    return "";
  }
}
}  // namespace

void save_remembered_backup_password(const std::string& password) {
  try {
    const std::string before = kept_blob();
    if (auto blob = platform::protect_for_user(password, "tamsu-backup")) {
      files::write_durably(client_remember_path(), *blob);
      // The old entry goes only after the new blob is written, so a failed write leaves the old
      // one usable. An equal blob is spared, as its entry is still in use.
      if (!before.empty() && before != *blob) platform::forget_protected(before);
    }
  } catch (...) {
  }
}

void clear_remembered_backup_password() {
  const std::string before = kept_blob();
  std::error_code ec;
  fs::remove(client_remember_path(), ec);
  if (!before.empty()) platform::forget_protected(before);
}

}  // namespace tamsu::backupcrypto
