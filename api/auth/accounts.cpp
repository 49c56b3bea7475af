/*
 * Defines the account route registration, which adds nothing to the router.
 */
#include "api/auth/accounts.h"

namespace tamsu::auth {

void register_account_routes(http::Router&, const Shared&) {}

}  // namespace tamsu::auth
