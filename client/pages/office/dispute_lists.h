// The register of disputes and petitions (调解诉求): searched by title,
// content and head, filtered by status and category; writers register new
// ones and update their handling.
#pragma once

#include "client/lists/list_def.h"

namespace tamsu::client {

const ListDef& disputes_list();

}  // namespace tamsu::client
