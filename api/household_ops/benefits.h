// The benefit history (待遇履历): each resident's allowances and statuses,
// open while their end date is empty. The history of one resident, the list
// of all records, manual entry, closing and deleting a record, and the
// backfill that opens the records the current archives call for.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void benefit_routes(Routes& r);

}  // namespace tamsu::household_ops
