// Registry workbooks: the export of every registry list with the operator's
// watermark, the import templates and the plain bulk import of houses,
// households and residents.
#pragma once

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::registry {

// The export calls the kinds' own list routes through `router`, so the
// router must outlive the routes (it owns them).
void register_spreadsheet_routes(http::Router& router, const Shared& shared);

}  // namespace tamsu::registry
