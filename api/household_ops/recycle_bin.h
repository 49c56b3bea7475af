// The recycle bin: households and residents carrying a deletion mark, listed
// newest first, restored, or removed for good by an administrator together
// with their special-archive rows.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void recycle_bin_routes(Routes& r);

}  // namespace tamsu::household_ops
