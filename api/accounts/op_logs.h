// The operation log's listing for administrators: GET /api/op_logs.
#pragma once

#include "api/shared/module.h"

namespace tamsu::accounts {

void op_log_routes(Routes& r);

}  // namespace tamsu::accounts
