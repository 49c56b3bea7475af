// The reimbursement register (村账报账登记): each clerk's own claims through
// five stages from registration to payment, combined invoices that move
// their detail claims with them, and the shared cost items.
#pragma once

#include "api/shared/module.h"

namespace tamsu::assistant {

void reimbursement_migrations(db::Migrations& m);
void reimbursement_routes(Routes& r);

}  // namespace tamsu::assistant
