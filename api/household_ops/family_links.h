// Family links between residents: a resident's family view (links, the
// grandchildren they imply, the relatives the household's relations to the
// head imply, and the contradictions among them), creating and deleting
// links with their inverse, and links proposed from relations to the head.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void family_link_routes(Routes& r);

}  // namespace tamsu::household_ops
