// Sign-in tokens: HS256 JSON Web Tokens signed with the process-wide secret.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamsu::auth {

inline constexpr int kTokenExpireHours = 72;

// A token for the account: sub (the id as decimal text), username, role, exp.
std::string create_token(std::int64_t user_id, const std::string& username, const std::string& role);

// The account id of a valid token: HS256 only, signed with the current
// secret, not expired, with a numeric `sub`. Nothing for anything else.
std::optional<std::int64_t> verify_token(const std::string& token);

// Lower-level pieces, shared with other tokens signed by the same secret.
std::string sign_claims(const std::string& claims_json, const std::string& secret);
// The claims of a token signed with `secret` by HS256 and not expired.
std::optional<std::string> verified_claims(const std::string& token, const std::string& secret);

}  // namespace tamsu::auth
