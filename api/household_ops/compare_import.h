// The comparison import: a workbook replaces the whole content of one kind
// of registry or archive data, first compared with what is stored (nothing
// written), then, once the clerk confirms, written in one transaction that
// also ends the benefit records the file no longer covers and opens those of
// its rows.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void compare_import_routes(Routes& r);

}  // namespace tamsu::household_ops
