#include "api/service/standalone_db.h"

#include "api/accounts/seed.h"
#include "api/core/config.h"
#include "api/db/schema_bootstrap.h"
#include "api/db/sqlite_connection.h"

namespace tamsu::service {

namespace fs = std::filesystem;

void init_sqlite_db(const fs::path& path, std::string_view admin_password, std::string_view admin_hash) {
  db::create_sqlite_schema(path);
  db::SqliteConnection conn(path);
  conn.begin(true);
  try {
    accounts::seed_first_admin(conn, std::string(admin_password), std::string(admin_hash));
    conn.commit();
  } catch (...) {
    conn.rollback();
    throw;
  }
  conn.close();
}

fs::path ensure_standalone_db() {
  return ensure_standalone_db(env_get("TAMSU_INITIAL_ADMIN_PASSWORD").value_or(kDefaultInitialAdminPassword));
}

fs::path ensure_standalone_db(std::string_view admin_password) {
  fs::path path = default_db_path();
  if (db::needs_sqlite_schema(path)) init_sqlite_db(path, admin_password);
  return path;
}

}  // namespace tamsu::service
