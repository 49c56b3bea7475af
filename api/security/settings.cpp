/*
 * Serves the organisation details, the user's own password change, the security status and the
 * replacement of the token secret. Most of this state lives as text in the key-value table
 * app_settings, reached through setting and put_setting, which the offline snapshot uses as well;
 * password hashes are in users. The changing handlers validate first, then write, then log, so a
 * refused request leaves neither a change nor a log entry. Text is checked again after trimming,
 * because the trimmed form is what gets stored.
 */
#include "api/security/settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "api/core/fields.h"
#include "api/shared/passwords.h"
#include "api/shared/token_secret.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::security {

namespace {

constexpr const char* kNoNameSubtitle = "社区户籍 · 专项档案 · 内网办公";
// A name over its limit is refused, whereas code and introduction are silently cut to theirs.
constexpr std::size_t kMaxName = 80, kMaxCode = 40, kMaxIntro = 2000;
constexpr std::size_t kMinPassword = 6, kMinSecret = 16;
constexpr std::int64_t kDefaultIntervalHours = 24;

// The whole trimmed text must be one finite number: " 30.5 " gives 30.5, while "30.5x", an empty
// text and "inf" give nullopt. The isfinite test is needed because from_chars accepts "inf" and
// "nan".
std::optional<double> decimal(const std::string& s) {
  const std::string t = text::trim(s);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The limits themselves are valid. NaN fails the comparisons and so is refused.
bool valid_position(double lat, double lng) { return lat >= -90 && lat <= 90 && lng >= -180 && lng <= 180; }

// 30.12345678 becomes "30.1234568". The longest valid coordinate, "-180.0000000", takes 12
// characters, well within the buffer.
std::string seven_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.7f", v);
  return buf;
}

// ---- organisation ------------------------------------------------------

Response get_org(Ctx& ctx) {
  return ctx.read([](db::Connection& c) { return org_payload(c); });
}

Response put_org(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::string name_in = f.req_str("village_name");
  const std::string code_in = f.str_or("village_code", "");
  const std::string intro_in = f.str_or("village_intro", "");
  const auto lat = f.opt_float("office_lat");
  const auto lng = f.opt_float("office_lng");
  if (f.has("village_name")) {
    const std::size_t n = text::char_count(name_in);
    if (n < 1) f.fail("village_name", "至少 1 个字符", "value_error.any_str.min_length");
    if (n > kMaxName) f.fail("village_name", "至多 80 个字符", "value_error.any_str.max_length");
  }
  for (const char* k : {"office_lat", "office_lng"})
    if (f.has(k) && !f.raw(k).is_null() && !f.raw(k).is_number() && !f.raw(k).is_string())
      f.fail(k, "必须是数字", "type_error.float");
  f.check();

  const std::string name = text::trim(name_in);
  // A name of spaces alone passes the length rule above and is caught here.
  if (name.empty()) throw ApiError(400, "请填写村名");
  if (text::char_count(name) > kMaxName) throw ApiError(400, "村名过长");
  const std::string code = text::cut(text::trim(code_in), kMaxCode);
  const std::string intro = text::cut(text::trim(intro_in), kMaxIntro);
  // Half a position is refused; with both values empty, two empty texts are stored and org_payload
  // then answers null for both.
  if (lat.has_value() != lng.has_value()) throw ApiError(400, "村委会经纬度需同时填写或同时清空");
  if (lat && !valid_position(*lat, *lng)) throw ApiError(400, "村委会坐标无效");

  // One transaction holds all five settings, so a reader cannot meet a new name with an old
  // position. The answer is read back inside it and therefore shows the coordinates as rounded for
  // storage, while the log line below uses them as sent.
  json org = ctx.write([&](Tx& tx) {
    put_setting(tx, "village_name", name);
    put_setting(tx, "village_code", code);
    put_setting(tx, "village_intro", intro);
    put_setting(tx, "office_lat", lat ? seven_decimals(*lat) : "");
    put_setting(tx, "office_lng", lng ? seven_decimals(*lng) : "");
    return org_payload(tx);
  });
  const std::string office = lat ? shortest_decimal(*lat) + "," + shortest_decimal(*lng) : "clear";
  ctx.log("update", "settings", std::nullopt, "village_name=" + name + ";office=" + office);
  org["ok"] = true;
  return org;
}

// ---- passwords -----------------------------------------------------------

std::string stored_hash(Ctx& ctx) {
  auto row = ctx.read([&](db::Connection& c) {
    return c.query_one("SELECT password_hash FROM users WHERE id=%s", {ctx.user().id});
  });
  // An account without a row gives "", which change_password refuses and security_status does not
  // report as weak.
  return row ? text_of(*row, "password_hash") : "";
}

Response change_password(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::string old_password = f.req_str("old_password");
  const std::string new_sent = f.req_str("new_password");
  f.min_length("new_password", new_sent, kMinPassword);
  f.check();

  const std::string hash = stored_hash(ctx);
  if (hash.empty() || !auth::check_password(old_password, hash)) throw ApiError(400, "原密码不正确");
  // Stored as entered, as sign-in reads it.
  const std::string new_password = auth::entered_password(new_sent);
  // Length and equality are judged on the form entered_password returns, since that form is
  // hashed; the old password goes through it too, so both sides compare alike.
  if (text::char_count(new_password) < kMinPassword) throw ApiError(400, "新密码至少 6 位");
  if (new_password == auth::entered_password(old_password)) throw ApiError(400, "新密码不能与原密码相同");
  if (new_password == ctx.shared.config.initial_admin_password) throw ApiError(400, "请勿使用默认弱密码");
  if (const std::string why = auth::password_refusal(new_password); !why.empty()) throw ApiError(400, why);
  const std::string new_hash = auth::hash_password(new_password);
  ctx.write([&](Tx& tx) {
    tx.exec("UPDATE users SET password_hash=%s WHERE id=%s", {new_hash, ctx.user().id});
  });
  ctx.log("update", "user", ctx.user().id, "change_password");
  return json{{"ok", true}};
}

Response security_status(Ctx& ctx) {
  const std::string hash = stored_hash(ctx);
  // The stored hash cannot be read back, so the initial password is verified against it; a match
  // means it was never replaced.
  const bool weak = !hash.empty() && auth::verify_password(ctx.shared.config.initial_admin_password, hash);
  // The last key must stay the same text as kTakenSetting in offline_snapshot.cpp, which writes
  // it.
  return ctx.read([&](db::Connection& c) {
    return json{{"must_change_password", weak},
                {"jwt_customized", !text::trim(setting(c, "jwt_secret")).empty()},
                {"last_backup_at", setting(c, "last_backup_at")},
                {"backup_interval_hours", backup_interval_hours(c)},
                {"last_offline_snapshot_at", setting(c, "offline_snapshot_at")}};
  });
}

// ---- the token secret -----------------------------------------------------

Response set_jwt_secret(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::string secret_in = f.req_str("secret");
  f.min_length("secret", secret_in, kMinSecret);
  f.check();
  const std::string secret = text::trim(secret_in);
  // Fourteen characters between two spaces arrive as 16 and are refused here as 14. Trimming also
  // lets a padded placeholder match the list below.
  if (text::char_count(secret) < kMinSecret) throw ApiError(400, "密钥至少 16 位");
  for (const auto& p : ctx.shared.config.placeholder_secrets)
    if (secret == p) throw ApiError(400, "请勿使用占位密钥");
  auth::replace_secret(ctx.shared.db, secret);
  // The log names the setting and leaves the secret itself out.
  ctx.log("update", "settings", std::nullopt, "jwt_secret");
  return json{{"ok", true}};
}

Response rotate_jwt_secret(Ctx& ctx) {
  // It takes nothing: a request carrying anything else is not meant for it,
  // and signing every client out is not done on a misdirected request.
  if (!text::trim(ctx.req.body).empty()) {
    // A blank body or an empty object passes; {"secret":"x"} is refused before anything is
    // replaced.
    const json& body = ctx.req.json_object();
    if (!body.empty()) throw http::validation_error({"body"}, "此操作不接受请求内容", "value_error.extra");
  }
  auth::replace_secret(ctx.shared.db, auth::renewed_secret());
  ctx.log("update", "settings", std::nullopt, "jwt_rotate");
  return json{{"ok", true}};
}

}  // namespace

// A missing key and a stored empty text both give "", so callers treat empty as not set.
std::string setting(db::Connection& c, const std::string& key) {
  auto row = c.query_one("SELECT v FROM app_settings WHERE k=%s", {key});
  return row ? text_of(*row, "v") : "";
}

// Overwriting relies on `k` being a unique key; without that, each call would add another row.
void put_setting(db::Connection& c, const std::string& key, const std::string& value) {
  c.exec("INSERT INTO app_settings (k, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)", {key, value});
}

std::int64_t backup_interval_hours(db::Connection& c) {
  const std::string v = text::trim(setting(c, "backup_interval_hours"));
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // "12" gives 12; an empty text, "12h" or a number too large for 64 bits gives 24. Zero and
  // negative numbers are returned as stored.
  if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return kDefaultIntervalHours;
  return n;
}

// The query names its five keys because this answer goes out on a public route, while the same
// table also holds the token secret and the snapshot key. Keys without a row read as "" from the
// map. With a name set, it is the title and the application name the subtitle; without one, the
// application name moves up to the title.
json org_payload(db::Connection& c) {
  std::map<std::string, std::string> v;
  for (auto& row : c.query("SELECT k, v FROM app_settings WHERE k IN (%s, %s, %s, %s, %s)",
                           {"village_name", "village_code", "village_intro", "office_lat", "office_lng"}))
    v[text_of(row, "k")] = text_of(row, "v");
  const std::string name = text::trim(v["village_name"]);
  json org = {{"village_name", name},
              {"village_code", text::trim(v["village_code"])},
              {"village_intro", text::trim(v["village_intro"])},
              {"display_title", name.empty() ? std::string(kAppName) : name},
              {"subtitle", name.empty() ? std::string(kNoNameSubtitle) : std::string(kAppName)},
              {"office_lat", nullptr},
              {"office_lng", nullptr},
              {"office_label", "村委会"}};
  const auto lat = decimal(v["office_lat"]), lng = decimal(v["office_lng"]);
  // If either value is missing, unreadable or out of range, both stay null, so a client never gets
  // half a position.
  if (lat && lng && valid_position(*lat, *lng)) {
    org["office_lat"] = *lat;
    org["office_lng"] = *lng;
  }
  return org;
}

void settings_routes(Routes& r) {
  r.get("/api/org", Gate::Public, get_org);
  r.put("/api/org", Gate::Admin, put_org);
  r.post("/api/me/password", Gate::User, change_password);
  r.get("/api/security/status", Gate::User, security_status);
  r.put("/api/security/jwt", Gate::Admin, set_jwt_secret);
  r.post("/api/security/jwt/rotate", Gate::Admin, rotate_jwt_secret);
}

}  // namespace tamsu::security
