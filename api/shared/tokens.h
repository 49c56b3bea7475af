// Sign-in tokens and the finance area's unlock tokens: HS256 JSON Web Tokens
// signed with the process-wide secret. Each kind is refused where the other
// is expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamsu::auth {

inline constexpr int kTokenExpireHours = 72;
inline constexpr int kUnlockTokenExpireHours = 4;

// A token for the account: sub (the id as decimal text), username, role, exp.
std::string create_token(std::int64_t user_id, const std::string& username, const std::string& role);

// The account id of a valid token: HS256 only, signed with the current
// secret, not expired, with a numeric `sub` and no `typ` (a token of another
// kind, such as an unlock token, never signs anyone in). Nothing for anything
// else.
std::optional<std::int64_t> verify_token(const std::string& token);

// The unlock token of the finance area, given once the account's second
// password was entered: sub (the id as decimal text), typ "portal_unlock",
// exp 4 hours on.
std::string create_portal_unlock_token(std::int64_t user_id);
// Whether `token` is a valid unlock token of that account: signed with the
// current secret, not expired, typ "portal_unlock", sub the account's id.
// False for an empty, expired, foreign or malformed token.
bool verify_portal_unlock_token(const std::string& token, std::int64_t user_id);

// The clock tokens are issued and checked by, in seconds since the epoch;
// nullptr puts the system clock back. Tests move it on to see tokens expire.
using TokenClock = std::int64_t (*)();
void set_token_clock(TokenClock clock);

// Lower-level pieces, shared with other tokens signed by the same secret.
std::string sign_claims(const std::string& claims_json, const std::string& secret);
// The claims of a token signed with `secret` by HS256 and not expired.
std::optional<std::string> verified_claims(const std::string& token, const std::string& secret);

}  // namespace tamsu::auth
