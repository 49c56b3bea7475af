// The backup file: the payload (every table of the live schema as JSON
// text, the usual tables first), its ZIP container with one JSON member and
// the encrypted file around it (backup_stream.h reads them). What a backup
// carries of the live schema is decided here too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::security {

// Every backup file's name begins with it.
constexpr const char* kBackupPrefix = "tamsu_backup_";

// The tables a backup carries first, in this order; every further table of
// the live schema follows.
const std::vector<std::string>& dump_tables();

// Tables a feature keeps as caches of the data: never carried by a backup,
// emptied by a restore so that nothing kept for the old data outlives it. A
// cache table a feature adds goes here.
const std::set<std::string>& caches();

// Whether a live table is one a backup carries (the schema's own record and
// the caches are not data).
bool is_data_table(const std::string& name);

// The live schema's data tables, in the engine's listing order, and a
// table's columns in their order. Only plain identifiers are listed: only
// these ever reach a statement, back-quoted (quoted()).
std::vector<std::string> live_tables(db::Connection& c);
std::vector<std::string> live_columns(db::Connection& c, const std::string& table);
bool table_exists(db::Connection& c, const std::string& name);
bool plain_identifier(const std::string& s);
std::string quoted(const std::string& identifier);

struct WrittenBackup {
  std::string name;
  std::filesystem::path path;
  std::uintmax_t size = 0;
};
// Dumps the database (the payload: {"exported_at", "tables"} as JSON text,
// read inside one read transaction of `open`), zips and encrypts it into a
// new file of `dir` (never over another), the text in pieces as it is
// dumped, never whole; 400 "备份密码至少 6 位" for a short password.
WrittenBackup write_encrypted_backup(const std::filesystem::path& dir, const db::Opener& open,
                                     const std::string& password);

// Whether `name` ends with `suffix` (lower case) in any letter case.
bool ends_with_ci(const std::string& name, const std::string& suffix);
// "20250314_093005" from the service's local time: the stamp in file names.
std::string stamp_now();

}  // namespace tamsu::security
