// The first administrator account of a new database.
#pragma once

#include <string>

#include "api/db/connection.h"

namespace tamsu::accounts {

// When `users` is empty: adds "admin" (系统管理员) with the initial password and
// the default village name, unless a village name survived. Returns whether
// it seeded. `admin_hash`, when given, is the password's hash computed
// beforehand (tests that create many databases spend the bcrypt time once).
bool seed_first_admin(db::Connection& conn, const std::string& admin_password,
                      const std::string& admin_hash = "");

}  // namespace tamsu::accounts
