// What the service hands to its feature modules: the configuration, the
// connection opener and the shared writers. Modules register their routes
// with `void register_routes(http::Router&, const Shared&)`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/core/config.h"
#include "api/db/connection.h"
#include "api/db/pool.h"

namespace tamsu {

using UserId = std::optional<std::int64_t>;

// One operation-log entry, written after the caller's transaction in a
// connection of its own; never fails the caller.
using WriteLog = std::function<void(UserId user_id, const std::string& action, const std::string& target_type,
                                    std::optional<std::int64_t> target_id, const std::string& detail)>;

// One change-history entry, through the caller's connection (so inside the
// caller's transaction).
using WriteChange = std::function<void(db::Connection& conn, UserId user_id, const std::string& entity_type,
                                       std::int64_t entity_id, const std::string& action,
                                       const std::string& field_name, const nlohmann::json& old_value,
                                       const nlohmann::json& new_value, const std::string& detail)>;

// One entry per field whose old and new values differ as text.
using DiffAndLog =
    std::function<void(db::Connection& conn, UserId user_id, const std::string& entity_type,
                       std::int64_t entity_id, const nlohmann::json& old_row, const nlohmann::json& new_row,
                       const std::vector<std::string>& fields, const std::string& action)>;

struct Shared {
  Config config;
  db::Opener db;
  // The embedded database's connection pool (null in server mode); drained
  // when the database file is replaced.
  std::shared_ptr<db::ConnectionPool> pool;
  WriteLog write_log;
  // Published by the change-history module; callers skip history when empty.
  WriteChange write_change;
  DiffAndLog diff_and_log;
};

// The signed-in user's id, for the writers.
inline UserId user_id_of(const nlohmann::json& user) {
  if (user.is_object() && user.contains("id") && user["id"].is_number_integer())
    return user["id"].get<std::int64_t>();
  return std::nullopt;
}

}  // namespace tamsu
