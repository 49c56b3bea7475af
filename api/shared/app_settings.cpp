#include "api/shared/app_settings.h"

#include "api/util/json_values.h"

namespace tamsu {

std::optional<std::string> app_setting(db::Connection& c, const std::string& key) {
  auto row = c.query_one("SELECT v FROM app_settings WHERE k=%s", {key});
  if (!row || (*row)["v"].is_null()) return std::nullopt;
  return text_of(*row, "v");
}

void put_app_setting(db::Connection& c, const std::string& key, const std::string& value) {
  c.exec("INSERT INTO app_settings (k, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)", {key, value});
}

}  // namespace tamsu
