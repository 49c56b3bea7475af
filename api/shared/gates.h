// The sign-in gate and the gates every route declares: roles, and the
// finance area's (clerk flag and unlock token).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "api/core/http.h"
#include "api/db/connection.h"

namespace tamsu::auth {

// The user record: id, username, display_name, role, status,
// is_reimburse_clerk (0/1), portal_pin_hash, has_portal_pin. Nothing when
// there is no such account. The columns are the accounts module's schema
// steps, run before any signed-in request.
std::optional<nlohmann::json> load_user(db::Connection& conn, std::int64_t id);

// The signed-in, enabled account of a request; 401 otherwise.
nlohmann::json current_user(const db::Opener& open, const http::Request& req);

// Runs `current_user` and then the route's gate: Write refuses viewers,
// Admin all but administrators; Finance asks for a finance clerk
// (403 "无报账员权限，不能使用塔穗账本/报账") with a valid unlock token of
// that account in `X-Portal-Unlock` (403 "请先二次密码登录账本/报账");
// FinanceWrite refuses viewers after that.
http::Authorizer make_authorizer(db::Opener open);

// Whether the account may use the finance area.
bool user_can_portal_finance(const nlohmann::json& user);

}  // namespace tamsu::auth
