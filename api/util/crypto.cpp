/*
 * Wraps OpenSSL's random source, PBKDF2, SHA-256, HMAC and AES-256-GCM, and builds password-sealed
 * data from them. seal draws a salt and a nonce, derives a key from the password and writes magic,
 * salt, nonce, ciphertext and tag in that order; unseal takes the same layout apart. Hashing, key
 * derivation and encryption throw when OpenSSL fails, while aes256gcm_decrypt returns nothing. The
 * functions share no state between calls.
 */
#include "api/util/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace tamsu::crypto {

namespace {
constexpr size_t kTagSize = 16;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
const unsigned char* u(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
}  // namespace

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  // Zero bytes asks nothing of the random source and returns an empty string.
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("无法取得随机数");
  return out;
}

// The same password, salt, rounds and length always give the same key, which is how unseal
// recovers the one seal used; changing the rounds makes earlier sealed data unreadable.
std::string pbkdf2_sha256(std::string_view password, std::string_view salt, int rounds, size_t length) {
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), u(salt),
                        static_cast<int>(salt.size()), rounds, EVP_sha256(), static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw std::runtime_error("密钥派生失败");
  return out;
}

namespace {
std::string hex_of(const unsigned char* bytes, unsigned int size) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High four bits first: the byte 0xAF becomes "af".
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  return out;
}
}  // namespace

// The 32-byte digest becomes 64 lowercase hex characters.
std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
  const std::string digest = hmac_sha256(key, data);
  return hex_of(reinterpret_cast<const unsigned char*>(digest.data()), static_cast<unsigned int>(digest.size()));
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("摘要计算失败");
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Returns the ciphertext followed by the 16-byte tag, so an empty plain text gives 16 bytes. The
// nonce is not part of the result, so the caller has to keep it, and a key and nonce pair must
// never be used for two messages.
std::string aes256gcm_encrypt(std::string_view key, std::string_view nonce, std::string_view aad,
                              std::string_view plain) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || key.size() != 32) throw std::runtime_error("加密失败");
  std::string out(plain.size() + kTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, total = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce given, since the nonce is read at the length set before. The update with a null
  // output feeds in the additional data, which is authenticated but not encrypted.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size())) != 1)
    throw std::runtime_error("加密失败");
  // Large files are fed in pieces: the length argument is an int.
  size_t off = 0;
  while (off < plain.size()) {
    // Each piece is at most 1 GiB, so 2.5 GiB goes in as 1, 1 and 0.5 GiB. All pieces belong to
    // one message with a single tag.
    int chunk = static_cast<int>(std::min<size_t>(plain.size() - off, 1 << 30));
    if (EVP_EncryptUpdate(ctx.get(), o + total, &len, u(plain) + off, chunk) != 1)
      throw std::runtime_error("加密失败");
    total += len;
    off += static_cast<size_t>(chunk);
  }
  if (EVP_EncryptFinal_ex(ctx.get(), o + total, &len) != 1) throw std::runtime_error("加密失败");
  total += len;
  // The tag exists only after the final call, and goes right behind the ciphertext.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + total) != 1)
    throw std::runtime_error("加密失败");
  out.resize(static_cast<size_t>(total) + kTagSize);
  return out;
}

// Expects the layout aes256gcm_encrypt returns. A wrong key, nonce, additional data or altered
// byte all end in the same empty result, so a caller cannot tell them apart.
std::optional<std::string> aes256gcm_decrypt(std::string_view key, std::string_view nonce,
                                             std::string_view aad, std::string_view sealed) {
  // Shorter input has no room for a tag, and the subtraction below would wrap around.
  if (sealed.size() < kTagSize || key.size() != 32) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  std::string_view body = sealed.substr(0, sealed.size() - kTagSize);
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  std::string out(body.size() + 16, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, total = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size())) != 1)
    return std::nullopt;
  size_t off = 0;
  while (off < body.size()) {
    int chunk = static_cast<int>(std::min<size_t>(body.size() - off, 1 << 30));
    if (EVP_DecryptUpdate(ctx.get(), o + total, &len, u(body) + off, chunk) != 1) return std::nullopt;
    total += len;
    off += static_cast<size_t>(chunk);
  }
  // The expected tag has to be set before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) return std::nullopt;
  // The loop has already written plain text that is not yet authenticated. When the tag does not
  // match, it is wiped and never handed to the caller.
  if (EVP_DecryptFinal_ex(ctx.get(), o + total, &len) != 1) {
    wipe(out);
    return std::nullopt;
  }
  total += len;
  out.resize(static_cast<size_t>(total));
  return out;
}

// The fresh salt gives each call its own key, so sealing the same text twice gives different
// bytes. The rounds are not stored in the result: unseal must be given the same number. The magic
// must be 8 bytes long, because unseal reads at fixed offsets.
std::string seal(std::string_view magic, std::string_view plain, std::string_view password, int rounds) {
  const std::string salt = random_bytes(16);
  const std::string nonce = random_bytes(12);
  std::string key = pbkdf2_sha256(password, salt, rounds, 32);
  std::string out;
  out.reserve(kSealedHeaderSize + plain.size() + kTagSize);
  out.append(magic).append(salt).append(nonce);
  // The magic doubles as additional data, so changing it in the sealed bytes makes the tag check
  // fail.
  out += aes256gcm_encrypt(key, nonce, magic, plain);
  wipe(key);
  return out;
}

// Checks only length and prefix, not the password or the tag; a true result can still fail to
// unseal.
bool looks_sealed(std::string_view magic, std::string_view data) {
  return data.size() >= kSealedMinSize && data.substr(0, magic.size()) == magic;
}

std::optional<std::string> unseal(std::string_view magic, std::string_view data, std::string_view password,
                                  int rounds) {
  // This length check comes before the fixed offsets below are read, and before the costly key
  // derivation.
  if (!looks_sealed(magic, data)) return std::nullopt;
  // With an 8-byte magic the salt is at 8 to 23 and the nonce at 24 to 35, so kSealedHeaderSize
  // has to be 36.
  std::string key = pbkdf2_sha256(password, data.substr(8, 16), rounds, 32);
  auto plain = aes256gcm_decrypt(key, data.substr(24, 12), magic, data.substr(kSealedHeaderSize));
  wipe(key);
  return plain;
}

// Returns the raw digest, which may contain NUL bytes, so it is built with an explicit length.
std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), u(data), data.size(), out, &len))
    throw std::runtime_error("签名计算失败");
  return std::string(reinterpret_cast<const char*>(out), len);
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, unlike ==. It needs equal
// lengths, so those are compared first, and a length mismatch returns at once.
bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(std::string& secret) {
  // OPENSSL_cleanse is not optimised away as a plain memset could be. It must run before clear(),
  // which sets the size to 0 and need not overwrite the bytes.
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace tamsu::crypto
