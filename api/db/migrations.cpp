/*
 * Applies schema steps that are not yet recorded, and builds the common kinds of step. Each
 * builder packs its texts into a closure that picks the engine's form only when it runs on a
 * connection. migrate reads the recorded ids once under the write lock, then gives each remaining
 * step a transaction that also writes its record row.
 */
#include "api/db/migrations.h"

#include <algorithm>
#include <set>

#include "api/util/clock.h"

namespace tamsu::db {

namespace {

constexpr const char* kRecordSqlite =
    "CREATE TABLE IF NOT EXISTS schema_migrations (id TEXT NOT NULL PRIMARY KEY, applied_at TEXT NOT NULL)";
constexpr const char* kRecordMysql =
    "CREATE TABLE IF NOT EXISTS schema_migrations (id VARCHAR(100) NOT NULL PRIMARY KEY, "
    "applied_at DATETIME NOT NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='已执行的结构变更'";

// MySQL lists one row per indexed column, so an index on two columns shows its name twice; the
// first match is enough.
bool has_index(Connection& c, const std::string& table, const std::string& name) {
  for (const auto& row : c.query("SHOW INDEX FROM " + table)) {
    auto it = row.find("Key_name");
    if (it != row.end() && it->is_string() && it->get<std::string>() == name) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> column_names(Connection& conn, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& row : conn.query("SHOW COLUMNS FROM " + table)) {
    auto it = row.find("Field");
    if (it != row.end() && it->is_string()) out.push_back(it->get<std::string>());
  }
  return out;
}

Step add_column(std::string id, std::string table, std::string column, std::string sqlite_def,
                std::string mysql_def) {
  return {std::move(id),
          [table = std::move(table), column = std::move(column), sqlite_def = std::move(sqlite_def),
           mysql_def = std::move(mysql_def)](Connection& c) {
            const auto cols = column_names(c, table);
            // A table has at least one column, so an empty list means the table is missing.
            // Throwing keeps the step unrecorded, to be tried at the next run.
            if (cols.empty()) throw Error("表 " + table + " 不存在");
            // Returning normally lets migrate record the step although nothing was altered.
            if (std::find(cols.begin(), cols.end(), column) != cols.end()) return;
            const std::string& def = c.engine() == Engine::sqlite ? sqlite_def : mysql_def;
            c.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + def);
          },
          std::nullopt};
}

Step add_index(std::string id, std::string table, std::string name, std::string columns) {
  return {
      std::move(id),
      [table = std::move(table), name = std::move(name), columns = std::move(columns)](Connection& c) {
        if (c.engine() == Engine::sqlite) {
          // SQLite index names share one namespace per database, so index "lat" on "houses"
          // becomes "houses_lat".
          c.exec("CREATE INDEX IF NOT EXISTS " + table + "_" + name + " ON " + table + " (" + columns + ")");
          return;
        }
        // MySQL has no IF NOT EXISTS for indexes.
        if (!has_index(c, table, name))
          c.exec("CREATE INDEX " + name + " ON " + table + " (" + columns + ")");
      },
      std::nullopt};
}

Step create_table(std::string id, std::vector<std::string> sqlite_statements,
                  std::vector<std::string> mysql_statements) {
  return {std::move(id),
          [sqlite = std::move(sqlite_statements), mysql = std::move(mysql_statements)](Connection& c) {
            // The first failing statement ends the step. MySQL has already committed the tables
            // created before it, so a retry relies on IF NOT EXISTS.
            for (const auto& sql : c.engine() == Engine::sqlite ? sqlite : mysql) c.exec(sql);
          },
          std::nullopt};
}

Step data_fix(std::string id, std::function<void(Connection&)> fix) {
  return {std::move(id), std::move(fix), std::nullopt};
}

MigrationReport migrate(const Opener& open, const std::vector<Step>& steps) {
  MigrationReport report;
  // One connection for every step (a server connection costs more than most
  // steps), each step in a transaction of its own.
  ConnectionPtr conn = open();
  Connection& c = *conn;
  std::set<std::string> done;
  c.begin(true);
  try {
    c.exec(c.engine() == Engine::sqlite ? kRecordSqlite : kRecordMysql);
    for (const auto& row : c.query("SELECT id FROM schema_migrations"))
      if (row.at("id").is_string()) done.insert(row.at("id").get<std::string>());
    c.commit();
  } catch (...) {
    c.rollback();
    c.close();
    throw;
  }
  for (const auto& step : steps) {
    // The set is not extended inside the loop, so steps rely on having distinct ids.
    if (done.count(step.id)) continue;
    try {
      c.begin(true);
      try {
        // A step meant for the other engine skips its change but is still recorded and counted as
        // run.
        if (!step.only || *step.only == c.engine()) step.apply(c);
        c.exec("INSERT IGNORE INTO schema_migrations (id, applied_at) VALUES (%s, %s)",
               {step.id, clock::now_text()});
        c.commit();
      } catch (...) {
        c.rollback();
        throw;
      }
      ++report.ran;
    } catch (const std::exception& e) {
      // The counter is tested before it grows, so only the first failure fills first_error.
      if (report.failed++ == 0) report.first_error = step.id + ": " + e.what();
    }
  }
  c.close();
  return report;
}

}  // namespace tamsu::db
