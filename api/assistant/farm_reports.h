// What the farm roll adds up to: the dashboard figures, the totals by
// village and group and by planter, the detail list with its workbook, and
// the older list, summary and export routes earlier clients call.
#pragma once

#include "api/shared/kit.h"

namespace tamsu::assistant {

void farm_report_routes(Routes& r);

}  // namespace tamsu::assistant
