// The change history's listing: GET /api/change_logs.
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

void change_log_routes(Routes& r);

}  // namespace tamsu::registry
