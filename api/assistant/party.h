// The Party-building archive (党建档案): Party branches (党支部), the member
// rosters by membership state (正式党员, 预备党员, 入党积极分子) and the yearly
// awards for excellent members (优秀党员). The members themselves are the
// special archive `party_members` (registry/archives): this module reads
// them by branch and state, and keeps their branch name in step with a
// renamed branch.
#pragma once

#include "api/db/migrations.h"
#include "api/shared/module.h"

namespace tamsu::assistant {

// The awards table `party_excellent_awards`.
void party_migrations(db::Migrations& m);
void party_routes(Routes& r);

}  // namespace tamsu::assistant
