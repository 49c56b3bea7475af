// The change history of registry objects: who changed which field, from what
// to what, written inside the transaction of the change.
#pragma once

#include <string>

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::registry {

// Publishes write_change and diff_and_log on `shared` and registers
// GET /api/change_logs.
void register_change_history(http::Router& router, Shared& shared);

// The Chinese label of a registry field ("id_card" → "身份证号"); a field
// without a label is shown by its own name, so "" stays "".
std::string field_label(const std::string& field_name);

}  // namespace tamsu::registry
