#pragma once

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::registry {

void register_house_routes(http::Router& router, const Shared& shared);

// Adds the map-position columns `lat` and `lng` to an older `houses` table.
// Each addition's failure is ignored; answers whether both columns exist.
bool ensure_house_coords(db::Connection& conn);

}  // namespace tamsu::registry
