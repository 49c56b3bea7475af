// Village groups (村民小组) and the households' membership in them.
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

void village_group_routes(Routes& r);

}  // namespace tamsu::registry
