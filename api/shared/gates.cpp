#include "api/shared/gates.h"

#include <cctype>

#include "api/core/config.h"
#include "api/shared/tokens.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::auth {

using http::ApiError;
using json = nlohmann::json;

namespace {

json record_from(const db::Row& row) {
  json u;
  u["id"] = row.at("id");
  u["username"] = row.value("username", json(""));
  u["display_name"] =
      row.contains("display_name") && !row["display_name"].is_null() ? row["display_name"] : json("");
  u["role"] = row.value("role", json(""));
  u["status"] = row.contains("status") && !row["status"].is_null() ? row["status"] : json(0);
  const json& clerk = row.contains("is_reimburse_clerk") ? row["is_reimburse_clerk"] : json(nullptr);
  u["is_reimburse_clerk"] = clerk.is_number() ? clerk.get<std::int64_t>() : 0;
  const json& pin = row.contains("portal_pin_hash") ? row["portal_pin_hash"] : json(nullptr);
  u["portal_pin_hash"] = pin.is_string() ? pin.get<std::string>() : "";
  std::string p = u["portal_pin_hash"];
  u["has_portal_pin"] = p.find_first_not_of(" \t\r\n") != std::string::npos;
  return u;
}

}  // namespace

std::optional<json> load_user(db::Connection& conn, std::int64_t id) {
  auto row = conn.query_one(
      "SELECT id, username, display_name, role, status, is_reimburse_clerk, portal_pin_hash FROM users "
      "WHERE id=%s",
      {id});
  if (!row) return std::nullopt;
  return record_from(*row);
}

json current_user(const db::Opener& open, const http::Request& req) {
  auto header = req.header("authorization");
  if (!header) throw ApiError(401, "未登录");
  const std::string& h = *header;
  auto space = h.find(' ');
  std::string scheme = space == std::string::npos ? h : h.substr(0, space);
  std::string token = space == std::string::npos ? "" : text::trim(h.substr(space + 1));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "bearer" || token.empty()) throw ApiError(401, "未登录");
  auto id = verify_token(token);
  if (!id) throw ApiError(401, "登录已失效");
  auto user = db::read(open, [&](db::Connection& c) { return load_user(c, *id); });
  if (!user || (*user)["status"] != 1) throw ApiError(401, "账号不可用");
  return *user;
}

namespace {

// The finance gates over the account as just read: the clerk flag first,
// then the unlock token of this very account.
void require_portal_finance(const http::Request& req) {
  if (!user_can_portal_finance(req.user)) throw ApiError(403, "无报账员权限，不能使用塔穗账本/报账");
  const std::string unlock = text::trim(req.header("x-portal-unlock").value_or(""));
  if (!verify_portal_unlock_token(unlock, int_of(req.user.value("id", json())).value_or(0)))
    throw ApiError(403, "请先二次密码登录账本/报账");
}

}  // namespace

http::Authorizer make_authorizer(db::Opener open) {
  return [open = std::move(open)](http::Request& req, http::Gate gate) {
    using http::Gate;
    // The account is read afresh on every request: a role, a disabled
    // account or a clerk flag changed by the administrator counts at once.
    req.user = current_user(open, req);
    const std::string role = req.user.value("role", "");
    switch (gate) {
      case Gate::Public:
      case Gate::User:
        return;
      case Gate::Write:
        if (role == "viewer") throw ApiError(403, "只读账号无写权限");
        return;
      case Gate::Admin:
        if (role != "admin") throw ApiError(403, "需要管理员权限");
        return;
      case Gate::Finance:
        require_portal_finance(req);
        return;
      case Gate::FinanceWrite:
        require_portal_finance(req);
        if (role == "viewer") throw ApiError(403, "只读账号无写权限");
        return;
    }
  };
}

bool user_can_portal_finance(const json& user) {
  return user.is_object() && user.contains("is_reimburse_clerk") && user["is_reimburse_clerk"] == 1;
}

}  // namespace tamsu::auth
