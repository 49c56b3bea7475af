// The backup routes: list, create, the automatic backup, download, upload,
// verify and restore. The file format is backup_format.h, the restore
// backup_restore.h.
#pragma once

#include "api/shared/kit.h"

namespace tamsu::security {

void backup_routes(Routes& r);

}  // namespace tamsu::security
