// Cryptographic building blocks over OpenSSL.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamsu::crypto {

// Bytes from the system's cryptographic random source.
std::string random_bytes(size_t n);
// PBKDF2 with HMAC-SHA-256.
std::string pbkdf2_sha256(std::string_view password, std::string_view salt, int rounds, size_t length);
// AES-256-GCM: ciphertext followed by the 16-byte tag.
std::string aes256gcm_encrypt(std::string_view key, std::string_view nonce, std::string_view aad,
                              std::string_view plain);
// Nothing when the tag does not verify (wrong key or damaged data).
std::optional<std::string> aes256gcm_decrypt(std::string_view key, std::string_view nonce,
                                             std::string_view aad, std::string_view sealed);
// Whether `tag` authenticates AES-256-GCM ciphertext with `aad`, the
// ciphertext handed over piece by piece by `next` (it fills up to n bytes
// and returns how many, 0 at the end), the plaintext never kept whole.
bool aes256gcm_authentic(std::string_view key, std::string_view nonce, std::string_view aad,
                         std::string_view tag, const std::function<std::size_t(char*, std::size_t)>& next);

// The keystream of AES-256-GCM with a 12-byte nonce, applied at any offset
// of the ciphertext: decrypts (or encrypts) a piece without the pieces
// before it, which authenticates nothing (aes256gcm_authentic does).
// Ciphertext up to 64 GiB (kGcmStreamMax), the 32-bit block counter's reach.
inline constexpr std::uint64_t kGcmStreamMax = ((1ull << 32) - 2) * 16;
class GcmKeystream {
 public:
  GcmKeystream(std::string_view key, std::string_view nonce);
  ~GcmKeystream();
  GcmKeystream(const GcmKeystream&) = delete;
  GcmKeystream& operator=(const GcmKeystream&) = delete;
  // XORs the keystream for ciphertext offsets [offset, offset + n) into data.
  void apply(std::uint64_t offset, char* data, std::size_t n);

 private:
  void start_at(std::uint64_t offset);
  void* ctx_;
  std::string key_;
  std::string nonce_;
  std::uint64_t at_ = 0;
  bool started_ = false;
};

// SHA-256 of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);
// HMAC-SHA-256 of `data` under `key` (32 bytes).
std::string hmac_sha256(std::string_view key, std::string_view data);
// The same as 64 lower-case hexadecimal digits.
std::string hmac_sha256_hex(std::string_view key, std::string_view data);
// Whether two byte strings are equal, in a time that does not depend on where
// they differ (for codes, digests and tags a caller may probe).
bool same_bytes(std::string_view a, std::string_view b);
// Overwrites a secret in memory.
void wipe(std::string& secret);

// The password-sealed layout of encrypted backups and of the sealed database
// file: an 8-byte magic, a 16-byte salt, a 12-byte nonce, then the AES-256-GCM
// output (ciphertext followed by the 16-byte tag). The key is
// PBKDF2-HMAC-SHA256 over the password's bytes with the salt, `rounds`
// iterations, 32 bytes; the associated data is the magic. Salt and nonce are
// new for every sealing.
inline constexpr size_t kSealedHeaderSize = 8 + 16 + 12;
inline constexpr size_t kSealedMinSize = kSealedHeaderSize + 16;
std::string seal(std::string_view magic, std::string_view plain, std::string_view password, int rounds);
// Whether `data` is long enough and begins with `magic`.
bool looks_sealed(std::string_view magic, std::string_view data);
// The plain bytes; nothing when the tag does not verify (wrong password or
// damaged data) or `data` does not look sealed.
std::optional<std::string> unseal(std::string_view magic, std::string_view data, std::string_view password,
                                  int rounds);

}  // namespace tamsu::crypto
