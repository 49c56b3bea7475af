// The registry's headline figures for the client's statistics views:
// GET /api/stats, computed afresh from the database on every call.
#pragma once

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::registry {

void register_statistics_routes(http::Router& router, const Shared& shared);

}  // namespace tamsu::registry
