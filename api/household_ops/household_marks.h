// The marks of a household: vacant registration (空挂户) and person and
// household separated (人户分离) with the address the family actually
// lives at.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void household_mark_routes(Routes& r);

}  // namespace tamsu::household_ops
