/*
 * Turns the configuration into a connection source: standalone mode builds a pool of SQLite
 * connections and returns an opener drawing from it, while server mode returns an opener that
 * connects to MySQL on every call.
 */
#include "api/db/open.h"

#include "api/db/mysql_connection.h"
#include "api/db/pool.h"
#include "api/db/sqlite_connection.h"

namespace tamsu::db {

Opener make_opener(const Config& config, std::shared_ptr<ConnectionPool>* pool_out) {
  if (config.standalone) {
    auto path = config.sqlite_path;
    auto pool = ConnectionPool::create([path] { return connect_sqlite(path); });
    if (pool_out) *pool_out = pool;
    return pool->opener();
  }
  MysqlSettings s;
  s.host = config.db_host;
  s.port = config.db_port;
  s.user = config.db_user;
  s.password = config.db_password;
  s.database = config.db_name;
  s.socket = config.db_socket;
  return [s] { return connect_mysql(s); };
}

}  // namespace tamsu::db
