// The encrypted backup file: the magic "RARIVOD1", a 16-byte salt, a 12-byte
// nonce and the AES-256-GCM output over the backup's ZIP bytes (ciphertext
// and 16-byte tag), with the key derived from the trimmed password by
// PBKDF2-HMAC-SHA256 in 200,000 rounds and the magic as associated data.
// Also the backup password the client may remember on its own computer.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace tamsu::backupcrypto {

// A failure the user is shown as it stands.
class BackupError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr const char* kMagic = "RARIVOD1";
inline constexpr int kKdfRounds = 200000;
inline constexpr std::size_t kMinPassword = 6;

// "备份密码至少 6 位" when the trimmed password is shorter than 6 characters.
std::string encrypt_backup_bytes(const std::string& plain, const std::string& password);
// Also "不是加密备份文件" (too short, no magic) and "备份密码错误或文件已损坏".
std::string decrypt_backup_bytes(const std::string& data, const std::string& password);
// The first 8 bytes are the magic; false also when the file cannot be read.
bool is_encrypted_backup(const std::filesystem::path& path);

// The client's remembered backup password, protected for the current user
// (nothing is kept on a system without such a store). Never fail.
std::filesystem::path client_remember_path();
std::optional<std::string> try_load_remembered_backup_password();
void save_remembered_backup_password(const std::string& password);
void clear_remembered_backup_password();

}  // namespace tamsu::backupcrypto
