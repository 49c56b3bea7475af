// Encryption of the embedded database file at rest: the service works on a
// plain working copy; at exit the copy is sealed into `tamsu.db.enc` and
// removed. The password this process unlocked with is held in memory only.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace tamsu::dbcrypto {

// A failure the user is shown as it stands.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kMagic = "TAMSUDB1";
inline constexpr int kKdfRounds = 200000;

std::filesystem::path plain_db_path();
std::filesystem::path enc_db_path();
std::filesystem::path meta_path();
std::filesystem::path remember_path();

bool is_encryption_enabled();
bool needs_unlock();
// enabled, unlocked, has_enc_file, has_plain_file, remembered, plain_path, enc_path
nlohmann::json status();

std::string encrypt_bytes(const std::string& plain, const std::string& password);
std::string decrypt_bytes(const std::string& sealed, const std::string& password);
void encrypt_file(const std::filesystem::path& src, const std::filesystem::path& dst,
                  const std::string& password);
void decrypt_file(const std::filesystem::path& src, const std::filesystem::path& dst,
                  const std::string& password);

std::optional<std::string> try_load_remembered_password();
void save_remembered_password(const std::string& password);
void clear_remembered_password();

void unlock_database(const std::string& password, bool remember = false);
void enable_encryption(const std::string& password, bool remember = false);
void disable_encryption(const std::string& password);
void change_encryption_password(const std::string& old_password, const std::string& new_password,
                                bool remember = false);
// Never fails towards its caller.
void seal_database(bool force = false);

// Drops the held password (tests and sign-out of the process).
void forget_held_password();

}  // namespace tamsu::dbcrypto
