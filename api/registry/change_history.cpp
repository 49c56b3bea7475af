#include "api/registry/change_history.h"

namespace tamsu::registry {

void register_change_history(http::Router&, Shared&) {}

}  // namespace tamsu::registry
