// The process-wide token-signing secret.
#pragma once

#include <string>

#include "api/db/connection.h"

namespace tamsu::auth {

std::string get_secret();
void set_secret(std::string secret);

// A new random secret: a fixed prefix and the URL-safe Base64 text (no
// padding) of 24 random bytes from the system's cryptographic source.
std::string renewed_secret();

// Stores `secret` as the `jwt_secret` setting and puts it in force, as one
// step: two replacements at once never leave one stored and the other in
// force. Throws when it cannot be stored (nothing changes then).
void replace_secret(const db::Opener& open, const std::string& secret);
// Puts the stored `jwt_secret` in force when it is there and not blank (after
// the stored settings were replaced, by a restore); true when it was.
bool adopt_stored_secret(const db::Opener& open);

// Takes the stored `jwt_secret` setting when present and not blank (errors
// ignored). When neither it nor the environment gave a secret, generates one,
// stores it and uses it, so that later starts read the same value.
void load_secret_from_db(const db::Opener& open);

}  // namespace tamsu::auth
