// Changing the head of a household: the relation plan (every living
// member's relation to the new head, from the family links), applying it with
// the user's overrides, and the simple swap that touches the heads only.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void head_change_routes(Routes& r);

}  // namespace tamsu::household_ops
