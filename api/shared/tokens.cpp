#include "api/shared/tokens.h"

#include <jwt.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "api/shared/token_secret.h"

namespace tamsu::auth {

namespace {

using Jwt = std::unique_ptr<jwt_t, decltype(&jwt_free)>;

constexpr const char* kUnlockType = "portal_unlock";

const unsigned char* key_bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The account id a token's `sub` names: decimal text (or a number, as some
// clients write it). Nothing for anything else.
std::optional<std::int64_t> subject_of(const nlohmann::json& claims) {
  if (!claims.contains("sub")) return std::nullopt;
  const auto& s = claims["sub"];
  std::string sub;
  if (s.is_string())
    sub = s.get<std::string>();
  else if (s.is_number_integer())
    sub = std::to_string(s.get<std::int64_t>());
  else
    return std::nullopt;
  std::int64_t id = 0;
  auto [p, ec] = std::from_chars(sub.data(), sub.data() + sub.size(), id);
  if (sub.empty() || ec != std::errc() || p != sub.data() + sub.size()) return std::nullopt;
  return id;
}

// The claims of a valid token signed with the current secret, as JSON.
std::optional<nlohmann::json> verified_object(const std::string& token) {
  auto claims = verified_claims(token, get_secret());
  if (!claims) return std::nullopt;
  auto j = nlohmann::json::parse(*claims, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

std::int64_t system_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::atomic<TokenClock> g_clock{system_seconds};

std::int64_t now_seconds() { return g_clock.load()(); }

std::int64_t expiry_in_hours(int hours) { return now_seconds() + hours * 3600; }

}  // namespace

std::string sign_claims(const std::string& claims_json, const std::string& secret) {
  if (secret.empty()) throw std::runtime_error("令牌密钥未设置");
  jwt_t* raw = nullptr;
  if (jwt_new(&raw) != 0) throw std::runtime_error("无法生成令牌");
  Jwt token(raw, jwt_free);
  if (jwt_add_grants_json(token.get(), claims_json.c_str()) != 0 ||
      jwt_set_alg(token.get(), JWT_ALG_HS256, key_bytes(secret), static_cast<int>(secret.size())) != 0)
    throw std::runtime_error("无法生成令牌");
  char* out = jwt_encode_str(token.get());
  if (!out) throw std::runtime_error("无法生成令牌");
  std::string s(out);
  std::free(out);
  return s;
}

std::optional<std::string> verified_claims(const std::string& token, const std::string& secret) {
  // An empty key would make the library accept unsigned tokens.
  if (secret.empty() || token.empty()) return std::nullopt;
  // Only the token alphabet (URL-safe Base64 and the two dots): the library
  // reads a C string, so anything after a NUL would otherwise be ignored.
  for (unsigned char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
          c == '_' || c == '.'))
      return std::nullopt;
  jwt_t* raw = nullptr;
  if (jwt_decode(&raw, token.c_str(), key_bytes(secret), static_cast<int>(secret.size())) != 0 || !raw)
    return std::nullopt;
  Jwt decoded(raw, jwt_free);
  // The library also takes other algorithms with the same key; only HS256 is ours.
  if (jwt_get_alg(decoded.get()) != JWT_ALG_HS256) return std::nullopt;
  char* grants = jwt_get_grants_json(decoded.get(), nullptr);
  if (!grants) return std::nullopt;
  std::string claims(grants);
  std::free(grants);
  // Nor does it check the expiry: a token without a numeric, future exp is refused.
  auto j = nlohmann::json::parse(claims, nullptr, false);
  if (!j.is_object() || !j.contains("exp") || !j["exp"].is_number()) return std::nullopt;
  if (j["exp"].get<double>() <= static_cast<double>(now_seconds())) return std::nullopt;
  return claims;
}

void set_token_clock(TokenClock clock) { g_clock.store(clock ? clock : system_seconds); }

std::string create_token(std::int64_t user_id, const std::string& username, const std::string& role) {
  nlohmann::json claims = {{"sub", std::to_string(user_id)},
                           {"username", username},
                           {"role", role},
                           {"exp", expiry_in_hours(kTokenExpireHours)}};
  return sign_claims(claims.dump(), get_secret());
}

std::optional<std::int64_t> verify_token(const std::string& token) {
  auto claims = verified_object(token);
  // Sign-in tokens carry no type: anything typed is another kind of token.
  if (!claims || claims->contains("typ")) return std::nullopt;
  return subject_of(*claims);
}

std::string create_portal_unlock_token(std::int64_t user_id) {
  nlohmann::json claims = {{"sub", std::to_string(user_id)},
                           {"typ", kUnlockType},
                           {"exp", expiry_in_hours(kUnlockTokenExpireHours)}};
  return sign_claims(claims.dump(), get_secret());
}

bool verify_portal_unlock_token(const std::string& token, std::int64_t user_id) {
  auto claims = verified_object(token);
  if (!claims || claims->value("typ", nlohmann::json()) != kUnlockType) return false;
  auto sub = subject_of(*claims);
  return sub && *sub == user_id;
}

}  // namespace tamsu::auth
