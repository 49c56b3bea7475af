// The two lists that belong to the household operations: the visits
// (走访帮扶) and the change history (变更历史).
#pragma once

#include "client/lists/list_def.h"

namespace tamsu::client {

const ListDef& visits_list();
const ListDef& change_logs_list();

}  // namespace tamsu::client
