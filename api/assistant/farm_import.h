// The farm roll's household land list read from a clerk's file (a workbook,
// or comma- or tab-separated text in UTF-8 or GBK) and written in one go,
// and the clearing of the roll.
#pragma once

#include "api/shared/kit.h"

namespace tamsu::assistant {

void farm_import_routes(Routes& r);

}  // namespace tamsu::assistant
