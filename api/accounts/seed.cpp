#include "api/accounts/seed.h"

#include "api/shared/passwords.h"
#include "api/util/json_values.h"

namespace tamsu::accounts {

bool seed_first_admin(db::Connection& conn, const std::string& admin_password,
                      const std::string& admin_hash) {
  auto row = conn.query_one("SELECT COUNT(*) AS n FROM users");
  if (row && int_of((*row)["n"]).value_or(0) > 0) return false;
  conn.exec(
      "INSERT INTO users (username, password_hash, display_name, role, status) VALUES (%s, %s, %s, %s, %s)",
      {"admin", admin_hash.empty() ? auth::hash_password(admin_password) : admin_hash, "系统管理员", "admin",
       1});
  // A settings row may survive when every account was removed by hand.
  conn.exec("INSERT IGNORE INTO app_settings (k, v) VALUES (%s, %s)", {"village_name", "本村（单机版）"});
  return true;
}

}  // namespace tamsu::accounts
