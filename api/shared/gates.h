// The sign-in gate and the role gates every route declares.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "api/core/http.h"
#include "api/db/connection.h"

namespace tamsu::auth {

// The user record: id, username, display_name, role, status,
// is_reimburse_clerk (0/1), portal_pin_hash, has_portal_pin. Nothing when
// there is no such account.
std::optional<nlohmann::json> load_user(db::Connection& conn, std::int64_t id);

// The signed-in, enabled account of a request; 401 otherwise.
nlohmann::json current_user(const db::Opener& open, const http::Request& req);

// Runs `current_user` and then the route's role gate.
http::Authorizer make_authorizer(db::Opener open);

// Whether the account may use the finance area.
bool user_can_portal_finance(const nlohmann::json& user);

}  // namespace tamsu::auth
