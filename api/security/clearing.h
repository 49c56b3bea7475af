// Clearing the database: every table of the live schema emptied in one
// transaction, keeping the caller's account, the token secret and the
// backup settings, after a full encrypted backup when asked; the upload
// folder is then moved aside into a dated archive folder beside it.
#pragma once

#include "api/shared/kit.h"

namespace tamsu::security {

void clearing_routes(Routes& r);

}  // namespace tamsu::security
