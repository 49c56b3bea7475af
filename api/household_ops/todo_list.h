// The office's open work, computed afresh on every call: disputes not yet
// settled, visit follow-ups that are overdue, and households whose living
// members have no head. Nothing is stored; an item goes once its cause is
// mended.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "api/db/connection.h"

namespace tamsu::household_ops {

// Every to-do item (`type`, `priority`, `title`, `ref_id`, `extra`, `goto`),
// most urgent first, as of `today` ("YYYY-MM-DD").
nlohmann::json collect_todos(const db::Opener& open, const std::string& today);

// The number of items of each to-do type (every type, also when it has none).
nlohmann::json todo_summary(const nlohmann::json& items);

}  // namespace tamsu::household_ops
