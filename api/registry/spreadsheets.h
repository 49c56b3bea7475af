// Registry workbooks: the export of every declared list with the operator's
// watermark, the import templates and the plain bulk import of houses,
// households and residents.
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

// The export writes what a kind's own list route answers (its filters, gate
// and masking), for every list kind a module declared in the catalogue.
void spreadsheet_routes(Routes& r);

}  // namespace tamsu::registry
