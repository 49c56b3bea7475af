// Schema changes after the base schema, declared by the modules that own the
// tables: add a column, add an index, create a table, or a one-time data fix.
// Each step has an id; once it has run it is recorded in `schema_migrations`
// and never runs again. Steps are idempotent too (a column already there is
// not added again), so a database that got a column before the record
// existed is simply recorded.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::db {

struct Step {
  std::string id;  // unique over the service, e.g. "houses.lat"
  std::function<void(Connection&)> apply;
  std::optional<Engine> only;  // run on this engine only
};

// `def` is the column definition after the name, per engine. Table, column
// and definitions are fixed texts from the code.
Step add_column(std::string id, std::string table, std::string column, std::string sqlite_def,
                std::string mysql_def);
// An index `name` on `columns`; SQLite names it `<table>_<name>`, as the
// schema bootstrap names the base schema's indexes.
Step add_index(std::string id, std::string table, std::string name, std::string columns);
// A table with its indexes: the statements of each engine, run in order
// (each "CREATE … IF NOT EXISTS").
Step create_table(std::string id, std::vector<std::string> sqlite_statements,
                  std::vector<std::string> mysql_statements);
// A data change done once (it runs inside one transaction).
Step data_fix(std::string id, std::function<void(Connection&)> fix);

// What the modules declare, in module order.
class Migrations {
 public:
  void add(Step step) { steps_.push_back(std::move(step)); }
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

struct MigrationReport {
  int ran = 0;
  int failed = 0;
  std::string first_error;  // "<step id>: <reason>"
};

// Runs every step not yet recorded, in order, each in a block of its own
// (MySQL commits at every ALTER or CREATE anyway). A failing step stays
// unrecorded and is tried again at the next run; the steps after it still
// run. Throws only when the record itself cannot be read or created.
MigrationReport migrate(const Opener& open, const std::vector<Step>& steps);

// The column names of `table` (a fixed name from the code); empty when the
// table does not exist.
std::vector<std::string> column_names(Connection& conn, const std::string& table);

}  // namespace tamsu::db
