// The registry's XLSX reports: the special-group report (one sheet per
// archive) and the population-structure report (annual or quarterly, by
// building or by grid, with gender and age groups).
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void report_routes(Routes& r);

}  // namespace tamsu::household_ops
