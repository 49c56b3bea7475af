// The first administrator account and the village name of a new database.
#pragma once

#include <string>

#include "api/db/connection.h"

namespace tamsu::db {

// When `users` is empty: adds "admin" with the initial password and the
// default village name. Returns whether it seeded. Errors propagate.
// `admin_hash`, when given, is the password's hash computed beforehand.
bool seed_if_empty(Connection& conn, const std::string& admin_password, const std::string& admin_hash = "");

}  // namespace tamsu::db
