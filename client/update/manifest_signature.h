// The version manifest is trusted only with a valid Ed25519 signature, made
// with the maker's signing key, under the public key compiled into the
// program (the build setting TAMSU_UPDATE_PUBLIC_KEY). The signature is
// published beside the manifest as `<manifest>.sig`: the Base64 text of the
// 64 signature bytes over the manifest's exact bytes.
#pragma once

#include <QByteArray>
#include <optional>

namespace tamsu::client {

// The public key in use (32 bytes); none when the build names none.
std::optional<QByteArray> update_public_key();

// Whether `signature_text` (Base64, blanks around it allowed) is a valid
// signature of `body` under `public_key` (32 bytes).
bool signature_valid(const QByteArray& body, const QByteArray& signature_text, const QByteArray& public_key);

// Test hook: the tests sign their manifests with a key pair of their own and
// install its public key here; std::nullopt puts the compiled-in key back.
// Nothing but code linked into the program can reach it: there is no
// setting, variable or argument that replaces the key.
void override_update_public_key_for_tests(std::optional<QByteArray> public_key);

}  // namespace tamsu::client
