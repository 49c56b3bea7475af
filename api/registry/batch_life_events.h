// Moves and death registrations of many residents at once.
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

void batch_life_event_routes(Routes& r);

}  // namespace tamsu::registry
