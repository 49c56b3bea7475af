// The building tree (building → unit → house → households) for navigation.
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

void building_tree_routes(Routes& r);

}  // namespace tamsu::registry
