// Sign-in accounts, managed by administrators: GET /api/users,
// POST /api/users, PUT /api/users/{uid}.
#pragma once

#include "api/shared/module.h"

namespace tamsu::accounts {

// The account columns that came after the first schema, and the one-time
// promotion of administrators to reimbursement clerks.
void account_migrations(db::Migrations& m);
void account_routes(Routes& r);

}  // namespace tamsu::accounts
