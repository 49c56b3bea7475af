// The list tabs of the registry menu (户籍基础): residents, households,
// houses and village groups.
#pragma once

#include "client/lists/list_def.h"

namespace tamsu::client {

const ListDef& residents_list();
const ListDef& households_list();
const ListDef& houses_list();
const ListDef& groups_list();

}  // namespace tamsu::client
