// Signing in (POST /api/login) and the signed-in account (GET /api/me).
#pragma once

#include "api/shared/module.h"

namespace tamsu::accounts {

// The organisation block of the sign-in answer, read from app_settings.
nlohmann::json org_block(db::Connection& conn);

void login_routes(Routes& r);

}  // namespace tamsu::accounts
