/*
 * Supplies the public key for update manifests and checks a detached Ed25519 signature with
 * OpenSSL. A key set by the test hook takes precedence over the compiled-in one, and malformed
 * input of either kind yields no key or a plain false.
 */
#include "client/update/manifest_signature.h"

#include <openssl/evp.h>

#include "client/update/release_config.h"

namespace tamsu::client {

namespace {

std::optional<QByteArray>& overridden() {
  static std::optional<QByteArray> key;
  return key;
}

}  // namespace

std::optional<QByteArray> update_public_key() {
  if (overridden()) return overridden();
  const QByteArray hex(TAMSU_UPDATE_PUBLIC_KEY);
  const QByteArray raw = QByteArray::fromHex(hex);
  // `fromHex` skips characters that are not hex digits, so both lengths are checked: 64 characters
  // with two bad ones decode to 31 bytes and give no key.
  if (hex.size() != 64 || raw.size() != 32) return std::nullopt;
  return raw;
}

void override_update_public_key_for_tests(std::optional<QByteArray> public_key) {
  overridden() = std::move(public_key);
}

bool signature_valid(const QByteArray& body, const QByteArray& signature_text, const QByteArray& public_key) {
  const auto decoded =
      QByteArray::fromBase64Encoding(signature_text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != 64 || public_key.size() != 32) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.constData()), 32);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named and the body is verified in one call.
  // OpenSSL can return negative values for errors, hence the comparison with 1.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(decoded.decoded.constData()), 64,
                             reinterpret_cast<const unsigned char*>(body.constData()),
                             static_cast<size_t>(body.size())) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace tamsu::client
