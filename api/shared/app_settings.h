// One setting of the key-value table `app_settings`, for features that keep
// a few values of their own there.
#pragma once

#include <optional>
#include <string>

#include "api/db/connection.h"

namespace tamsu {

// The stored text; nothing when the key has no row (or a null value).
std::optional<std::string> app_setting(db::Connection& c, const std::string& key);
// Inserts or replaces the value of `key`.
void put_app_setting(db::Connection& c, const std::string& key, const std::string& value);

}  // namespace tamsu
