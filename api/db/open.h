// The connection opener `db()` for the configured mode.
#pragma once

#include <memory>

#include "api/core/config.h"
#include "api/db/connection.h"

namespace tamsu::db {

// Standalone: a new SQLite connection on the configured file (through the
// dialect layer). Server mode: a new MySQL connection.
// Embedded connections come from `pool` (created when null) and are reused.
Opener make_opener(const Config& config, std::shared_ptr<class ConnectionPool>* pool = nullptr);

}  // namespace tamsu::db
