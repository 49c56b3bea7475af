// The change history of registry objects: who changed which field, from what
// to what, written inside the transaction of the change.
#pragma once

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::registry {

// Publishes write_change and diff_and_log on `shared` and registers
// GET /api/change_logs.
void register_change_history(http::Router& router, Shared& shared);

}  // namespace tamsu::registry
