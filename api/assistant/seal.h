// The committee's seal image (公章) printed on documents: one image under the
// upload folder, its stored name and an on/off switch in `app_settings`.
#pragma once

#include <nlohmann/json.hpp>

#include "api/core/config.h"
#include "api/db/connection.h"
#include "api/shared/kit.h"

namespace tamsu::assistant {

// {"enabled", "has_seal", "data_url"} as stored now.
nlohmann::json seal_object(const Config& config, db::Connection& c);
// What a document that prints no seal carries.
nlohmann::json no_seal_object();

void seal_routes(Routes& r);

}  // namespace tamsu::assistant
