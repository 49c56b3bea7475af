// Grids (网格): parts of the village by building, each served by grid
// workers who are users of the system, with their households and figures.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void grid_routes(Routes& r);

}  // namespace tamsu::household_ops
