// File attachments of registry records, kept in the upload folder.
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

void attachment_routes(Routes& r);

}  // namespace tamsu::registry
