// Masking of identity-card and mobile numbers in answers. Searches and
// filters always run on the stored plain values.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tamsu::auth {

// First 4 characters, one "*" per character beyond 8, last 4; unchanged when
// `online`, empty or shorter than 8 characters.
std::string mask_id_card(const std::string& value, bool online);
// First 3 characters, "****", last 4; unchanged when `online`, empty or
// shorter than 7 characters.
std::string mask_phone(const std::string& value, bool online);

}  // namespace tamsu::auth
