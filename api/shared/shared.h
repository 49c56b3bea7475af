// What the service hands its feature modules: the configuration, the
// connection opener, the catalogue the modules declared, and the two writers
// every change goes through (the operation log and the change history).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/core/config.h"
#include "api/db/connection.h"
#include "api/db/pool.h"
#include "api/shared/catalogue.h"

namespace tamsu {

namespace http {
class Router;
}

using UserId = std::optional<std::int64_t>;

struct Shared {
  Config config;
  db::Opener db;
  // The embedded database's connection pool (null in server mode); drained
  // when the database file is replaced.
  std::shared_ptr<db::ConnectionPool> pool;
  Catalogue catalogue;
  // The service's routes, for answers built from another route's answer
  // (an export writes what the list answers).
  const http::Router* router = nullptr;
  // Runs the schema steps a start left undone (the database server was
  // away). The router does so before every signed-in request; a public
  // route that reads migrated columns calls it first.
  std::function<void()> finish_schema;

  // One operation-log entry, in a connection of its own, committed at once;
  // call it after the caller's transaction. Never fails the caller.
  void write_log(UserId user_id, const std::string& action, const std::string& target_type = "",
                 std::optional<std::int64_t> target_id = std::nullopt, const std::string& detail = "") const;

  // One change-history entry through the caller's connection (so inside the
  // caller's transaction).
  void write_change(db::Connection& conn, UserId user_id, const std::string& entity_type,
                    std::int64_t entity_id, const std::string& action, const std::string& field_name,
                    const nlohmann::json& old_value, const nlohmann::json& new_value,
                    const std::string& detail) const;
  // One entry per field of `fields` whose old and new values differ as text,
  // detailed "<label>变更".
  void diff_and_log(db::Connection& conn, UserId user_id, const std::string& entity_type,
                    std::int64_t entity_id, const nlohmann::json& old_row, const nlohmann::json& new_row,
                    const std::vector<std::string>& fields, const std::string& action) const;
};

}  // namespace tamsu
