// The workbench (工作台), the client's start page: key figures, the to-dos,
// the user's grids, the latest notices and the rosters of the village
// cadres; and the to-do list on its own.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void workbench_routes(Routes& r);

}  // namespace tamsu::household_ops
