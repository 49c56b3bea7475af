// Server mode: connections to MySQL/MariaDB through MariaDB Connector/C.
// Statements are prepared and every parameter is bound, never spliced in.
#pragma once

#include <string>

#include "api/db/connection.h"

namespace tamsu::db {

struct MysqlSettings {
  std::string host = "127.0.0.1";
  int port = 3306;
  std::string user;
  std::string password;
  std::string database;
  std::string socket;  // a local socket path; used instead of host/port when set
};

// Opens a connection: utf8mb4, autocommit, and row counts that count the rows
// an update matched (not only those it changed). Throws db::Error.
ConnectionPtr connect_mysql(const MysqlSettings& settings);

}  // namespace tamsu::db
