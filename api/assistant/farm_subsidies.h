// The farm subsidy assistant (种田补贴助手): each household's arable land by
// village and group, split into rows, one per planter, with the rice crops
// each row carries. These are the routes that read and edit plots and rows,
// and the group-wide fills; the reports, the export, the import and the
// clearing are farm_reports.h and farm_import.h.
#pragma once

#include "api/db/migrations.h"
#include "api/shared/kit.h"

namespace tamsu::assistant {

// The tables `farm_plots` and `farm_plantings`.
void farm_migrations(db::Migrations& m);
void farm_plot_routes(Routes& r);

}  // namespace tamsu::assistant
