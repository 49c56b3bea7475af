// Password hashes: bcrypt ($2b$, cost 12) through libcrypt.
#pragma once

#include <string>
#include <string_view>

namespace tamsu::auth {

// bcrypt hash of the UTF-8 bytes with a fresh salt, cost factor 12.
std::string hash_password(std::string_view plain);
// bcrypt comparison; any failure (malformed or empty hash) gives false.
bool verify_password(std::string_view plain, std::string_view hashed);

}  // namespace tamsu::auth
