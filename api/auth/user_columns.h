// Account columns that came after the first schema, added on first use.
#pragma once

#include "api/db/connection.h"

namespace tamsu::auth {

// Adds committee_member_id, is_reimburse_clerk and portal_pin_hash to `users`
// when missing, then promotes every administrator to reimbursement clerk once
// (marker `reimburse_clerk_flag_v1`). Failures are ignored.
void ensure_users_cadre_col(const db::Opener& open);

}  // namespace tamsu::auth
