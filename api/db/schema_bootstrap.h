// Creating the standalone database's tables: the MySQL schema file that ships
// with the program is converted, statement by statement, into SQLite form. An
// existing database is never re-created; later tables and columns are the
// modules' migration steps.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::db {

// The schema file. Directories searched in order: TAMSU_SQL_DIR when set, sql/
// beside the running executable (the build puts it there), share/tamsu/sql
// beside the executable's folder (where a package installs it), sql/ in the
// working directory; in each, mysql_dump_schema.sql before schema.sql. Throws
// std::runtime_error when none exists.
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
// file at `path` (statements SQLite refuses are skipped). Throws
// std::runtime_error when the schema file is missing or `users` cannot be read.
void create_sqlite_schema(const std::filesystem::path& path);

// Whether the file at `path` is missing or smaller than 100 bytes (too small to
// be an SQLite database); such a non-empty file is emptied.
bool needs_sqlite_schema(const std::filesystem::path& path);

}  // namespace tamsu::db
