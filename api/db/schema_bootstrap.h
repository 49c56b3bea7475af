// Creating the standalone database: the MySQL schema file that ships with the
// program is converted, statement by statement, into SQLite form, and the first
// administrator account is seeded. An existing database is never re-created;
// later tables and columns are added on first use by the modules that need them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::db {

// The schema file. Directories searched in order: TAMSU_SQL_DIR when set, the
// source tree's sql/ (compile-time TAMSU_SOURCE_SQL_DIR), sql/ beside the running
// executable, sql/ in the working directory; in each, mysql_dump_schema.sql before
// schema.sql. Throws std::runtime_error when none exists.
std::filesystem::path find_schema_file();

// The statements of a schema file. Lines whose trimmed text starts with "--" are
// skipped; a line ending in ";" (trailing blanks aside) closes a statement. Each
// statement is trimmed, without its trailing ";"; empty ones are left out.
std::vector<std::string> split_statements(std::string_view text);

struct ColumnConversion {
  std::optional<std::string> definition;  // nothing for a blank line
  bool auto_increment_key = false;        // became INTEGER PRIMARY KEY AUTOINCREMENT
};

// One MySQL column line (a trailing comma allowed) as an SQLite column definition.
ColumnConversion convert_column(std::string_view line);

// One MySQL CREATE TABLE as SQLite statements: CREATE TABLE IF NOT EXISTS, then one
// CREATE INDEX per key. Empty when the statement is not a table definition.
std::vector<std::string> mysql_create_to_sqlite(std::string_view statement);

// Creates the parent directories and the tables of the schema file in the SQLite
// file at `path` (statements SQLite refuses are skipped), then seeds the first
// administrator and the village name when `users` is empty. Throws
// std::runtime_error when the schema file is missing or `users` cannot be read.
void init_sqlite_db(const std::filesystem::path& path, std::string_view admin_password);
// The same with the administrator's password hash computed beforehand (tests
// that create many databases spend the bcrypt time once).
void init_sqlite_db_with_hash(const std::filesystem::path& path, std::string_view admin_password,
                              std::string_view admin_hash);

// default_db_path(), initialised first when the file is missing or smaller than
// 100 bytes (too small to be an SQLite database). Without an argument the initial
// administrator password is TAMSU_INITIAL_ADMIN_PASSWORD or the built-in default.
std::filesystem::path ensure_standalone_db();
std::filesystem::path ensure_standalone_db(std::string_view admin_password);

}  // namespace tamsu::db
