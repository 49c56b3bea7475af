/*
 * The parts of the cursor and connection interfaces that are the same for both engines, built on
 * the virtual cursor(), execute() and fetch calls.
 */
#include "api/db/connection.h"

namespace tamsu::db {

bool Cursor::fetch_values(std::vector<Value>& values) {
  auto row = fetchone();
  // At the end of the rows `values` keeps its old contents; it is cleared only once a row is in
  // hand.
  if (!row || description.empty()) return false;
  values.clear();
  // A name repeated in the select list holds its last value in the record.
  for (const auto& name : description) values.push_back(row->value(name, Value()));
  return true;
}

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

// The counts are copied out of the cursor, which is destroyed on return.
Connection::ExecResult Connection::exec(std::string_view sql, const Params& args) {
  auto cur = cursor();
  cur->execute(sql, args);
  return {cur->rowcount, cur->lastrowid};
}

void Connection::savepoint(const std::string& name) { exec("SAVEPOINT " + name); }
void Connection::release_savepoint(const std::string& name) { exec("RELEASE SAVEPOINT " + name); }
void Connection::rollback_to_savepoint(const std::string& name) { exec("ROLLBACK TO SAVEPOINT " + name); }

}  // namespace tamsu::db
