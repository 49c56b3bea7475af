// The registry's headline figures for the client's statistics views:
// GET /api/stats, computed from the database and kept until a table it
// reads changes. The module also makes the stamps every kept analysis
// reads (api/shared/kept_answers.h): it comes after the modules whose
// tables they stamp.
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

void statistics_migrations(db::Migrations& m);
void statistics_routes(Routes& r);

}  // namespace tamsu::registry
