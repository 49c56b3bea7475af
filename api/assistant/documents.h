// Village documents (村务文书): certificates issued from templates and free
// drafted documents, numbered per prefix and year when issued (JZ-2025-0007),
// kept with the values filled in and the resident they concern, and checked
// later by their verification code.
#pragma once

#include "api/db/migrations.h"
#include "api/shared/kit.h"

namespace tamsu::assistant {

// The table `village_docs`, its indexes, and the columns an older table lacks.
void document_migrations(db::Migrations& m);
void document_routes(Routes& r);

}  // namespace tamsu::assistant
