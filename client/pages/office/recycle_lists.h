// The recycle bin (回收站): the residents and households moved there, with
// restoring them (writers) and removing them for good (administrators).
#pragma once

#include "client/lists/list_def.h"

namespace tamsu::client {

const ListDef& recycle_list();

}  // namespace tamsu::client
