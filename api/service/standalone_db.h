// The embedded database of the desktop program and of a server in embedded
// mode: its tables and its first administrator.
#pragma once

#include <filesystem>
#include <string_view>

namespace tamsu::service {

// Creates the tables of the schema file in the SQLite file at `path`, then
// seeds the first administrator and the village name when `users` is empty.
// Throws std::runtime_error when the schema file is missing or `users`
// cannot be read. `admin_hash`, when given, is the password's hash.
void init_sqlite_db(const std::filesystem::path& path, std::string_view admin_password,
                    std::string_view admin_hash = "");

// default_db_path(), initialised first when the file is missing or smaller than
// 100 bytes (too small to be an SQLite database). Without an argument the initial
// administrator password is TAMSU_INITIAL_ADMIN_PASSWORD or the built-in default.
std::filesystem::path ensure_standalone_db();
std::filesystem::path ensure_standalone_db(std::string_view admin_password);

}  // namespace tamsu::service
