#include "api/accounts/login.h"

#include <charconv>
#include <cmath>

#include "api/accounts/sign_in_throttle.h"
#include "api/core/fields.h"
#include "api/shared/passwords.h"
#include "api/shared/tokens.h"
#include "api/util/text.h"

namespace tamsu::accounts {

using auth::create_token;
using auth::verify_password;

namespace {

constexpr const char* kDefaultSubtitle = "社区户籍 · 专项档案 · 内网办公";

std::optional<double> parse_decimal(const std::string& s) {
  std::string t = text::trim(s);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<db::Row> find_account(db::Connection& c, const std::string& username) {
  return c.query_one(
      "SELECT id, username, password_hash, display_name, role, status, is_reimburse_clerk, portal_pin_hash "
      "FROM users WHERE username=%s",
      {username});
}

}  // namespace

json org_block(db::Connection& conn) {
  json org = {{"village_name", ""},           {"village_code", ""},    {"display_title", kAppName},
              {"subtitle", kDefaultSubtitle}, {"office_lat", nullptr}, {"office_lng", nullptr},
              {"office_label", "村委会"}};
  try {
    std::map<std::string, std::string> v;
    for (auto& row : conn.query("SELECT k, v FROM app_settings WHERE k IN (%s, %s, %s, %s)",
                                {"village_name", "village_code", "office_lat", "office_lng"}))
      v[row["k"].get<std::string>()] = row["v"].is_string() ? row["v"].get<std::string>() : "";
    const std::string name = text::trim(v["village_name"]);
    org["village_name"] = name;
    org["village_code"] = text::trim(v["village_code"]);
    org["display_title"] = name.empty() ? std::string(kAppName) : name;
    org["subtitle"] = name.empty() ? std::string(kDefaultSubtitle) : std::string(kAppName);
    auto lat = parse_decimal(v["office_lat"]);
    auto lng = parse_decimal(v["office_lng"]);
    if (lat && lng) {
      org["office_lat"] = *lat;
      org["office_lng"] = *lng;
    }
  } catch (const std::exception&) {
    // The defaults stand.
  }
  return org;
}

namespace {

// A hash no password of an account can share the time of: checked when no
// usable account has the name, so that a miss costs what a wrong password
// costs and timing tells nobody which names exist.
const std::string& stand_in_hash() {
  static const std::string hash = auth::hash_password("塔穗系统-no-such-account");
  return hash;
}

Response sign_in(Ctx& ctx, SignInThrottle& throttle) {
  http::Fields f(ctx.req);
  const std::string username = text::trim(f.req_str("username"));
  const std::string password = f.req_str("password");
  f.check();

  const std::string& address = ctx.req.remote_addr;
  switch (throttle.check(username, address)) {
    case SignInThrottle::Verdict::locked:
      throw ApiError(429, "尝试过于频繁，请稍后再试");
    case SignInThrottle::Verdict::paced:
      throw ApiError(429, "尝试过于频繁，请两秒后再试");
    case SignInThrottle::Verdict::allowed:
      break;
  }
  // The account's columns come partly from schema steps: nobody could sign
  // in to have a signed-in request run steps still undone.
  if (ctx.shared.finish_schema) ctx.shared.finish_schema();
  auto account = ctx.read([&](db::Connection& c) { return find_account(c, username); });
  const bool usable = account && (*account)["status"] == 1;
  const std::string hash = usable && (*account)["password_hash"].is_string()
                               ? (*account)["password_hash"].get<std::string>()
                               : stand_in_hash();
  if (!auth::check_password(password, hash) || !usable) {
    throttle.failed(username, address);
    throw ApiError(400, "账号或密码错误");
  }
  throttle.succeeded(username, address);

  const std::int64_t id = (*account)["id"].get<std::int64_t>();
  const std::string role = (*account)["role"].is_string() ? (*account)["role"].get<std::string>() : "";
  const std::string token = create_token(id, (*account)["username"].get<std::string>(), role);
  ctx.shared.write_log(id, "login", "user", id, "");

  const bool must_change = verify_password(ctx.shared.config.initial_admin_password, hash);
  json org = ctx.read([](db::Connection& c) { return org_block(c); });

  const json& clerk = account->at("is_reimburse_clerk");
  const json& pin = account->at("portal_pin_hash");
  json user = {{"id", id},
               {"username", (*account)["username"]},
               {"display_name", (*account)["display_name"].is_null() ? json("") : (*account)["display_name"]},
               {"role", role},
               {"is_reimburse_clerk", clerk.is_number() && clerk.get<std::int64_t>() == 1},
               {"has_portal_pin", pin.is_string() && !text::trim(pin.get<std::string>()).empty()}};
  return json{{"token", token}, {"user", user}, {"must_change_password", must_change}, {"org", org}};
}

Response me(Ctx& ctx) {
  const CurrentUser& u = ctx.user();
  return json{{"user",
               {{"id", u.id},
                {"username", u.username},
                {"display_name", u.display_name},
                {"role", u.role},
                {"is_reimburse_clerk", u.is_reimburse_clerk},
                {"has_portal_pin", u.has_portal_pin}}}};
}

}  // namespace

void login_routes(Routes& r) {
  // One count of failures per service.
  auto throttle = std::make_shared<SignInThrottle>();
  r.post("/api/login", Gate::Public, http::kSignInBodyLimit,
         [throttle](Ctx& ctx) { return sign_in(ctx, *throttle); });
  r.get("/api/me", Gate::User, me);
}

}  // namespace tamsu::accounts
