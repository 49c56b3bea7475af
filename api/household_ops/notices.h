// Notices (通知公告): short announcements of the office, pinned ones first,
// kept as drafts until published.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void notice_routes(Routes& r);

}  // namespace tamsu::household_ops
