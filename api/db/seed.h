// The first administrator account and the village name of a new database.
#pragma once

#include <string>

#include "api/db/connection.h"

namespace tamsu::db {

// When `users` is empty: adds "admin" with the initial password and the
// default village name. Returns whether it seeded. Errors propagate.
bool seed_if_empty(Connection& conn, const std::string& admin_password);

}  // namespace tamsu::db
