// Splitting a household: a new head and the members going with them (by
// default the new head's spouses and children, from the family links) leave
// to form a new household, and both households get their relations to the
// head recomputed.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void household_split_routes(Routes& r);

}  // namespace tamsu::household_ops
