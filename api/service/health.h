// GET /api/health: whether the service and its database answer.
#pragma once

#include "api/shared/module.h"

namespace tamsu::service {

void health_routes(Routes& r);

}  // namespace tamsu::service
