// Registered households (户籍户): the list in registry order, the dossier,
// creating, changing and soft-deleting households, the head's land area and
// the household-number check.
#pragma once

#include "api/shared/module.h"

namespace tamsu::registry {

void household_migrations(db::Migrations& m);
void household_catalogue(Catalogue& c);
void household_routes(Routes& r);

}  // namespace tamsu::registry
