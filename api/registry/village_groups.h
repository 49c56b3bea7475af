/*
 * Declares the function that adds the village group routes.
 */
#pragma once

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::registry {

void register_village_group_routes(http::Router& router, const Shared& shared);

}  // namespace tamsu::registry
