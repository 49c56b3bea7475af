// The connection opener `db()` for the configured mode.
#pragma once

#include "api/core/config.h"
#include "api/db/connection.h"

namespace tamsu::db {

// Standalone: a new SQLite connection on the configured file (through the
// dialect layer). Server mode: a new MySQL connection.
Opener make_opener(const Config& config);

}  // namespace tamsu::db
