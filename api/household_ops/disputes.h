// Disputes and petitions (矛盾调解/诉求): who raised what, about which
// household, how far its handling has come.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void dispute_routes(Routes& r);

}  // namespace tamsu::household_ops
