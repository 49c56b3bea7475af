// Cryptographic building blocks over OpenSSL.
#pragma once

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
