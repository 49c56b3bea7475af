// Signing in, and the signed-in account.
#pragma once

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::auth {

// The organisation block of the sign-in answer, read from app_settings.
nlohmann::json org_block(db::Connection& conn);

// POST /api/login, GET /api/me
void register_login_routes(http::Router& router, const Shared& shared);

}  // namespace tamsu::auth
