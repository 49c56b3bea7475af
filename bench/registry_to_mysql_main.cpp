// tamsu-registry-to-mysql: puts a generated township (an embedded database
// file of tamsu-gen-registry) into the MySQL database the TAMSU_DB_*
// variables name, whose schema the service has made (its schema file
// loaded, one start for its steps). Every table the file fills replaces the
// database's rows, its settings and its stamps excepted; the tables' stamp
// triggers rest while the rows go in and are made again at the end, with new
// stamps. For the benchmarks in server mode.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "api/core/config.h"
#include "api/db/migrations.h"
#include "api/db/open.h"
#include "api/shared/kept_answers.h"
#include "api/util/json_values.h"

namespace {

using namespace tamsu;

// Rows per INSERT: a few thousand values per statement.
constexpr std::size_t kRowsPerInsert = 400;

std::vector<std::string> file_tables(sqlite3* file) {
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(
      file,
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "AND name NOT IN ('schema_migrations', 'registry_stamp', 'table_stamps', 'app_settings')",
      -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return out;
}

db::Value value_at(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(st, i);
    case SQLITE_NULL:
      return nullptr;
    default:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                         static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
  }
}

// The file's rows of `table` into the database, in statements of many rows;
// the count.
std::int64_t copy_table(sqlite3* file, db::Connection& c, const std::string& table) {
  const std::vector<std::string> target = db::column_names(c, table);
  if (target.empty()) return -1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(file, ("SELECT * FROM " + table).c_str(), -1, &st, nullptr) != SQLITE_OK) return -1;
  std::vector<int> keep;
  std::string columns;
  for (int i = 0; i < sqlite3_column_count(st); ++i) {
    const std::string name = sqlite3_column_name(st, i);
    if (std::find(target.begin(), target.end(), name) == target.end()) continue;
    keep.push_back(i);
    columns += (columns.empty() ? "" : ", ") + name;
  }
  std::string one = "(";
  for (std::size_t k = 0; k < keep.size(); ++k) one += k ? ", %s" : "%s";
  one += ")";
  c.exec("DELETE FROM " + table);
  std::int64_t n = 0;
  db::Params args;
  std::size_t rows = 0;
  const auto flush = [&] {
    if (!rows) return;
    std::string sql = "INSERT INTO " + table + " (" + columns + ") VALUES ";
    for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + one;
    c.exec(sql, args);
    args.clear();
    rows = 0;
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int i : keep) args.push_back(value_at(st, i));
    ++n;
    if (++rows == kRowsPerInsert) flush();
  }
  flush();
  sqlite3_finalize(st);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tamsu-registry-to-mysql <township.db>  (TAMSU_DB_* name the database)\n");
    return 2;
  }
  sqlite3* file = nullptr;
  if (sqlite3_open_v2(argv[1], &file, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  try {
    Config config = Config::from_env();
    config.standalone = false;
    const db::Opener open = db::make_opener(config);
    const auto started = std::chrono::steady_clock::now();
    // The stamp triggers would renew a stamp for every row put in.
    db::write(open, [](db::Connection& c) {
      for (const auto& row :
           c.query("SELECT TRIGGER_NAME AS name FROM information_schema.TRIGGERS "
                   "WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME LIKE '%table_stamp%'"))
        c.exec("DROP TRIGGER " + text_of(row, "name"));
    });
    std::int64_t total = 0;
    for (const std::string& table : file_tables(file)) {
      const std::int64_t n = db::write(open, [&](db::Connection& c) {
        c.exec("SET FOREIGN_KEY_CHECKS=0");
        return copy_table(file, c, table);
      });
      if (n < 0) {
        std::printf("  %s: not in the database, left out\n", table.c_str());
      } else {
        total += n;
      }
    }
    db::write(open, [](db::Connection& c) { make_table_stamps(c); });
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%lld rows in %.1f s\n", static_cast<long long>(total), secs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    sqlite3_close(file);
    return 1;
  }
  sqlite3_close(file);
  return 0;
}
