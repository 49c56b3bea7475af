// Password hashes: bcrypt ($2b$, cost 12) through libcrypt.
#pragma once

#include <string>
#include <string_view>

namespace tamsu::auth {

// bcrypt reads the first 72 bytes of a password and stops at a NUL byte: a
// longer password, or one with a NUL, would be stored as something shorter
// than what was typed.
inline constexpr std::size_t kMaxPasswordBytes = 72;
// Why a new password or PIN cannot be stored as typed ("" when it can).
std::string password_refusal(std::string_view plain);

// bcrypt hash of the UTF-8 bytes with a fresh salt, cost factor 12. Throws
// std::invalid_argument for a password password_refusal() refuses.
std::string hash_password(std::string_view plain);
// bcrypt comparison; any failure (malformed or empty hash) gives false.
bool verify_password(std::string_view plain, std::string_view hashed);

// An account password as it is meant: without the blanks around it. Every
// place that sets, changes or checks an account password goes through these
// two, so that a password set anywhere signs in however the client sent it.
std::string entered_password(std::string_view typed);
// Checks a typed account password against its stored hash: as entered, then,
// when the blanks made a difference, as typed (hashes stored with their
// blanks before passwords were trimmed).
bool check_password(std::string_view typed, std::string_view hashed);

}  // namespace tamsu::auth
