// The registry's unique numbers: an identity number belongs to one resident
// and a household number to one household outside the recycle bin (blank
// numbers are never duplicates). The registry refuses duplicates when
// records are written; the recycle bin when it brings records back.
#pragma once

#include "api/shared/kit.h"

namespace tamsu {

extern const Unique kResidentIdCard;
extern const Unique kHouseholdNumber;

}  // namespace tamsu
