// The analytics screen (统计大屏): the figures of the wall display — totals,
// ages and genders, special groups, six-month trends, the buildings with most
// residents, the grids' heat table and the dispute statuses.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void analytics_screen_routes(Routes& r);

}  // namespace tamsu::household_ops
