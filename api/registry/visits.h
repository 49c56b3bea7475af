// Visit records (走访).
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

void visit_routes(Routes& r);

}  // namespace tamsu::registry
