/*
 * Hashes passwords with libcrypt's bcrypt and checks a typed password against a stored hash. Both
 * functions run crypt_rn on a private, NUL-terminated copy of the password and wipe that copy
 * before they look at the result.
 */
#include "api/auth/passwords.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace tamsu::auth {

namespace {
// bcrypt's cost is a power of two: 12 means 2^12 = 4096 rounds.
constexpr unsigned long kCost = 12;
}

std::string hash_password(std::string_view plain) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null entropy pointer makes libcrypt draw the salt from the system's
  // cryptographic random source.
  if (!crypt_gensalt_rn("$2b$", kCost, nullptr, 0, setting, sizeof setting))
    throw std::runtime_error("无法生成密码盐");
  auto data = std::make_unique<crypt_data>();
  std::string key(plain);
  const char* out = crypt_rn(key.c_str(), setting, data.get(), sizeof(crypt_data));
  OPENSSL_cleanse(key.data(), key.size());
  if (!out || out[0] == '*') throw std::runtime_error("无法计算密码散列");
  return std::string(out);
}

bool verify_password(std::string_view plain, std::string_view hashed) {
  if (hashed.size() < 7 || hashed.substr(0, 4) != "$2b$") {
    if (hashed.substr(0, 4) != "$2a$" && hashed.substr(0, 4) != "$2y$") return false;
  }
  // NUL bytes would silently shorten the password for crypt(3).
  if (plain.find('\0') != std::string_view::npos) return false;
  auto data = std::make_unique<crypt_data>();
  std::string key(plain), setting(hashed);
  // The stored hash serves as the setting, so its own salt and cost apply, whatever kCost is now.
  const char* out = crypt_rn(key.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  OPENSSL_cleanse(key.data(), key.size());
  if (!out || out[0] == '*') return false;
  size_t n = std::strlen(out);
  // Equal lengths come first, since CRYPTO_memcmp reads n bytes from both sides.
  return n == hashed.size() && CRYPTO_memcmp(out, hashed.data(), n) == 0;
}

}  // namespace tamsu::auth
