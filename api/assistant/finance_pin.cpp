/*
 * Guards the finance portal with a second password: it reports whether one is set, trades a
 * correct one for an unlock token, and sets or changes it. Unlocking and changing both check the
 * PIN through one shared attempt counter, kept per account, which can impose a waiting time. The
 * stored hash comes from the user record loaded with the request.
 */
#include "api/assistant/finance_pin.h"

#include <memory>

#include "api/assistant/pin_attempts.h"
#include "api/core/fields.h"
#include "api/shared/gates.h"
#include "api/shared/passwords.h"
#include "api/shared/tokens.h"
#include "api/util/text.h"

namespace tamsu::assistant {

namespace {

constexpr std::size_t kMinPin = 4;

// The stored hash of the caller's PIN, as the gate just read it.
std::string stored_pin_hash(const Ctx& ctx) {
  // The default covers a missing key, but a null value comes back as null, hence the type test. An
  // empty result means no PIN is set.
  const json& h = ctx.req.user.value("portal_pin_hash", json(""));
  return h.is_string() ? text::trim(h.get<std::string>()) : "";
}

void require_clerk(const Ctx& ctx) {
  if (!auth::user_can_portal_finance(ctx.req.user)) throw ApiError(403, "无报账员权限");
}

// Checks a PIN against the stored hash within the account's attempt limit.
bool pin_matches(PinAttempts& attempts, std::int64_t user_id, const std::string& pin,
                 const std::string& hash) {
  // A nonzero result is the wait in seconds, rounded up to minutes: 61 gives (61 + 59) / 60 = 2.
  if (const std::int64_t wait = attempts.begin(user_id)) {
    const std::int64_t minutes = (wait + 59) / 60;
    throw ApiError(429, "二次密码连续输错次数过多，请 " + std::to_string(minutes) + " 分钟后再试");
  }
  bool right = false;
  try {
    right = auth::verify_password(pin, hash);
  } catch (...) {
    // Each admitted attempt must be closed with end, even when verifying throws; it then counts as
    // not right.
    attempts.end(user_id, false);
    throw;
  }
  attempts.end(user_id, right);
  return right;
}

Response portal_status(Ctx& ctx) {
  return json{{"can_access", ctx.user().is_reimburse_clerk},
              {"has_portal_pin", ctx.user().has_portal_pin},
              {"unlocked", false}};
}

Response unlock(Ctx& ctx, PinAttempts& attempts) {
  http::Fields f(ctx.req);
  const std::string pin = text::trim(f.str_or("pin", ""));
  f.check();
  require_clerk(ctx);
  if (pin.empty()) throw ApiError(400, "请输入二次密码");
  const std::string hash = stored_pin_hash(ctx);
  if (hash.empty()) throw ApiError(400, "尚未设置二次密码，请先由管理员设置或本人首次设置");
  if (!pin_matches(attempts, ctx.user().id, pin, hash)) throw ApiError(400, "二次密码错误");
  const std::string token = auth::create_portal_unlock_token(ctx.user().id);
  ctx.log("portal_unlock", "portal", ctx.user().id, "账本报账二次登录");
  return json{{"unlock_token", token}, {"expires_hours", auth::kUnlockTokenExpireHours}};
}

Response set_pin(Ctx& ctx, PinAttempts& attempts) {
  http::Fields f(ctx.req);
  const std::string pin = text::trim(f.str_or("pin", ""));
  const std::string old_pin = text::trim(f.str_or("old_pin", ""));
  f.check();
  require_clerk(ctx);
  if (text::char_count(pin) < kMinPin) throw ApiError(400, "二次密码至少4位");
  if (const std::string refusal = auth::password_refusal(pin); !refusal.empty())
    throw ApiError(400, "二次密码" + refusal);
  // The old PIN is checked within the same limit as an unlock: otherwise
  // this route would let anyone signed in walk the PIN.
  const std::string hash = stored_pin_hash(ctx);
  // A first PIN needs no old one. An empty old PIN is refused before pin_matches runs, so it uses
  // up no attempt.
  if (!hash.empty() && (old_pin.empty() || !pin_matches(attempts, ctx.user().id, old_pin, hash)))
    throw ApiError(400, "请填写正确的原二次密码");
  // Hashed before the write starts, so the callback holds nothing but the update.
  const std::string new_hash = auth::hash_password(pin);
  ctx.write([&](Tx& tx) {
    tx.exec("UPDATE users SET portal_pin_hash=%s WHERE id=%s", {new_hash, ctx.user().id});
  });
  ctx.log("set_portal_pin", "user", ctx.user().id, "设置二次密码");
  return json{{"ok", true}};
}

}  // namespace

void finance_pin_routes(Routes& r) {
  // One count of wrong PINs per service.
  auto attempts = std::make_shared<PinAttempts>();
  r.get("/api/portal/auth/status", Gate::User, portal_status);
  // Both lambdas copy the same shared_ptr, which keeps the counter alive after this function
  // returns and makes tries on either route count together.
  r.post("/api/portal/auth/unlock", Gate::User, [attempts](Ctx& ctx) { return unlock(ctx, *attempts); });
  r.post("/api/portal/auth/set-pin", Gate::User, [attempts](Ctx& ctx) { return set_pin(ctx, *attempts); });
}

}  // namespace tamsu::assistant
