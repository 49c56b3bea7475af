// The organisation's settings (village name, code, introduction, office
// position), one's own password, the installation's security state, and the
// token-signing secret.
#pragma once

#include <nlohmann/json.hpp>

#include "api/db/connection.h"
#include "api/shared/kit.h"

namespace tamsu::security {

// The organisation object: village_name, village_code, village_intro,
// display_title, subtitle, office_lat, office_lng, office_label.
nlohmann::json org_payload(db::Connection& c);

// A stored setting's text ("" when missing or null).
std::string setting(db::Connection& c, const std::string& key);
// Inserts or replaces one setting.
void put_setting(db::Connection& c, const std::string& key, const std::string& value);
// `backup_interval_hours`: a whole number, 24 when missing, empty or unreadable.
std::int64_t backup_interval_hours(db::Connection& c);

void settings_routes(Routes& r);

}  // namespace tamsu::security
