// Sign-in accounts, managed by administrators.
#pragma once

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::auth {

// GET /api/users, POST /api/users, PUT /api/users/{uid}
void register_account_routes(http::Router& router, const Shared& shared);

}  // namespace tamsu::auth
