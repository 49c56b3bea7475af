#include "api/db/connection.h"

namespace tamsu::db {

std::vector<Row> Connection::query(std::string_view sql, const Params& args) {
  auto cur = cursor();
  cur->execute(sql, args);
  return cur->fetchall();
}

std::optional<Row> Connection::query_one(std::string_view sql, const Params& args) {
  auto cur = cursor();
  cur->execute(sql, args);
  return cur->fetchone();
}

Connection::ExecResult Connection::exec(std::string_view sql, const Params& args) {
  auto cur = cursor();
  cur->execute(sql, args);
  return {cur->rowcount, cur->lastrowid};
}

}  // namespace tamsu::db
