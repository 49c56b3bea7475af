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
// Overwrites a secret in memory.
void wipe(std::string& secret);

}  // namespace tamsu::crypto
