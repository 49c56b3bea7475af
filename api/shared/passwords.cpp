#include "api/shared/passwords.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include "api/util/text.h"

namespace tamsu::auth {

namespace {
constexpr unsigned long kCost = 12;

// A bcrypt hash or check holds a core for about 0.2 s. At most all cores but
// one run them at once, so that a burst of sign-ins never starves the other
// requests of the office.
std::counting_semaphore<256>& bcrypt_slots() {
  static std::counting_semaphore<256> slots([] {
    unsigned hw = std::thread::hardware_concurrency();
    return static_cast<std::ptrdiff_t>(hw > 1 ? std::min(hw - 1, 256u) : 1u);
  }());
  return slots;
}

struct Slot {
  Slot() { bcrypt_slots().acquire(); }
  ~Slot() { bcrypt_slots().release(); }
};
}  // namespace

std::string password_refusal(std::string_view plain) {
  if (plain.find('\0') != std::string_view::npos) return "不能包含空字符";
  if (plain.size() > kMaxPasswordBytes) return "不能超过 " + std::to_string(kMaxPasswordBytes) + " 个字节";
  return "";
}

std::string hash_password(std::string_view plain) {
  if (!password_refusal(plain).empty()) throw std::invalid_argument("password cannot be stored as typed");
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null entropy pointer makes libcrypt draw the salt from the system's
  // cryptographic random source.
  if (!crypt_gensalt_rn("$2b$", kCost, nullptr, 0, setting, sizeof setting))
    throw std::runtime_error("无法生成密码盐");
  auto data = std::make_unique<crypt_data>();
  std::string key(plain);
  Slot slot;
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
  Slot slot;
  const char* out = crypt_rn(key.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  OPENSSL_cleanse(key.data(), key.size());
  if (!out || out[0] == '*') return false;
  size_t n = std::strlen(out);
  return n == hashed.size() && CRYPTO_memcmp(out, hashed.data(), n) == 0;
}

std::string entered_password(std::string_view typed) { return text::trim(std::string(typed)); }

bool check_password(std::string_view typed, std::string_view hashed) {
  const std::string entered = entered_password(typed);
  if (verify_password(entered, hashed)) return true;
  return entered.size() != typed.size() && verify_password(typed, hashed);
}

}  // namespace tamsu::auth
