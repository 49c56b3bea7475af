// Residents: the list, one resident with their special archives, creating,
// changing and soft-deleting residents, the identity-number check.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "api/shared/module.h"

namespace tamsu::registry {

void resident_migrations(db::Migrations& m);
void resident_catalogue(Catalogue& c);
void resident_routes(Routes& r);

// A resident row as answers show it: `special_tags`, `age`, `id_card` and
// `phone` masked unless `plain`, `life_status` "在世" when null, dates as
// "YYYY-MM-DD" and timestamps as "YYYY-MM-DD HH:MM:SS".
nlohmann::json decorate_resident(db::Connection& conn, const db::Row& row, bool plain);

// decorate_resident with the tags already at hand, for lists that look up
// the tags of a whole page at once. Also adds `id_card_warning`.
nlohmann::json present_resident(const db::Row& row, const std::string& special_tags, bool plain);

}  // namespace tamsu::registry
