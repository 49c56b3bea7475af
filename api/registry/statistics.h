// The registry's headline figures for the client's statistics views:
// GET /api/stats, computed afresh from the database on every call.
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

void statistics_routes(Routes& r);

}  // namespace tamsu::registry
