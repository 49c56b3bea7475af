// The second password (PIN) of the finance area: its status, setting one's
// own, and the unlock that gives the token the finance routes ask for.
#pragma once

#include "api/shared/module.h"

namespace tamsu::assistant {

void finance_pin_routes(Routes& r);

}  // namespace tamsu::assistant
