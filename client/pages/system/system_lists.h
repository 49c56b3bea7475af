// The lists of the system-management group: the operation log and the
// accounts with their operations.
#pragma once

#include "client/lists/list_def.h"

namespace tamsu::client {

const ListDef& op_logs_list();
const ListDef& users_list();

}  // namespace tamsu::client
