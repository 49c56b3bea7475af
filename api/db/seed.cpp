/*
 * Seeds a new database just once: one existing account of whatever role or status makes it return
 * before either insert.
 */
#include "api/db/seed.h"

#include "api/auth/passwords.h"

namespace tamsu::db {

bool seed_if_empty(Connection& conn, const std::string& admin_password, const std::string& admin_hash) {
  auto row = conn.query_one("SELECT COUNT(*) AS n FROM users");
  if (row && (*row)["n"].get<std::int64_t>() > 0) return false;
  conn.exec(
      "INSERT INTO users (username, password_hash, display_name, role, status) VALUES (%s, %s, %s, %s, %s)",
      {"admin", admin_hash.empty() ? auth::hash_password(admin_password) : admin_hash, "系统管理员", "admin",
       1});
  // IGNORE lets a village name stored earlier stand instead of failing on a duplicate key.
  conn.exec("INSERT IGNORE INTO app_settings (k, v) VALUES (%s, %s)", {"village_name", "本村（单机版）"});
  return true;
}

}  // namespace tamsu::db
