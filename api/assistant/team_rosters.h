// The committee and team rosters (村两委, 驻村工作队, 理财小组, 网格员):
// who serves the village in which team and role, with past terms kept.
// Accounts bind to a member and the workbench shows who is in office.
#pragma once

#include "api/db/migrations.h"
#include "api/shared/module.h"

namespace tamsu::assistant {

// The roster table `committee_members`, with its indexes; an older table
// gets the columns it lacks.
void team_roster_migrations(db::Migrations& m);
void team_roster_routes(Routes& r);

}  // namespace tamsu::assistant
