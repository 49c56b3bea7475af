// What the grid page's two tables show: the grids with their figures and
// workers, and the households of the chosen grid.
#pragma once

#include "client/lists/list_def.h"

namespace tamsu::client {

const ListDef& grids_list();
const ListDef& grid_households_list();

}  // namespace tamsu::client
