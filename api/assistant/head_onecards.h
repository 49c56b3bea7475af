// One-card bank accounts (一卡通): per villager who receives subsidies, the
// account they are paid into, its bank and the state of the card. Records
// are entered by hand or made in bulk for every living resident; the list is
// searched, summed up by state and group, and exported.
#pragma once

#include "api/db/migrations.h"
#include "api/shared/module.h"

namespace tamsu::assistant {

// The register's table is a base table: an older one gets `resident_id`;
// the indexes behind the duplicate checks, the filters and the summary.
void head_onecard_migrations(db::Migrations& m);

void head_onecard_routes(Routes& r);

}  // namespace tamsu::assistant
