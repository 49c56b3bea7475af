// Houses and their map positions.
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

void house_migrations(db::Migrations& m);
void house_catalogue(Catalogue& c);
void house_routes(Routes& r);

}  // namespace tamsu::registry
