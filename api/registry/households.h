#pragma once

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::registry {

void register_household_routes(http::Router& router, const Shared& shared);

// Adds the head's land area (`land_area`, mu) to an older `households`
// table; a failure is ignored. Answers whether the column exists.
bool ensure_household_land_area(db::Connection& conn);

}  // namespace tamsu::registry
