// The change history of registry objects: who changed which field, from what
// to what, written inside the transaction of the change.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::history {

// Values and details are cut to 500 characters (never half a character).
void write_change(db::Connection& conn, std::optional<std::int64_t> user_id, const std::string& entity_type,
                  std::int64_t entity_id, const std::string& action, const std::string& field_name,
                  const nlohmann::json& old_value, const nlohmann::json& new_value,
                  const std::string& detail);

// Compared as text: a number read from the database and the same number
// typed into a form (0 and "0") are no change.
void diff_and_log(db::Connection& conn, std::optional<std::int64_t> user_id, const std::string& entity_type,
                  std::int64_t entity_id, const nlohmann::json& old_row, const nlohmann::json& new_row,
                  const std::vector<std::string>& fields, const std::string& action,
                  const std::function<std::string(const std::string&)>& label);

// A stored value as the listing shows it: identity and mobile numbers masked
// unless `plain`.
std::string shown_value(const std::string& field_name, const nlohmann::json& value, bool plain);

}  // namespace tamsu::history
