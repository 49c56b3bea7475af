// The data dashboard (数据看板): registry totals, deaths, the month's
// movements, ages, special groups, gender, disputes and the grids' figures.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void dashboard_routes(Routes& r);

}  // namespace tamsu::household_ops
