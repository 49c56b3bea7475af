// The data check-up (数据质检): data-quality problems of the registry and the
// archives, each with a severity, the record it is about and the list page
// to open, and a score of 0 to 100.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void checkup_routes(Routes& r);

}  // namespace tamsu::household_ops
