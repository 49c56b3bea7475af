// The fixture of the service tests that run once per storage engine: a fresh
// service for each case (MariaDB cases are skipped without the private test
// server), an administrator's token, and direct access to its database.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/db/connection.h"
#include "tests/helpers/test_service.h"

namespace tamsu::testing {

// A query value percent-encoded, as a client sends it.
std::string query_encode(const std::string& s);

class ServiceTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  // Modules of the suite's own, assembled after the service's.
  virtual std::vector<Module> added_modules() const { return {}; }

  TestService& svc() { return *svc_; }

  // POSTs `body` to `path` as the administrator, expects 200 and returns the
  // answer's `id`.
  std::int64_t create_id(const std::string& path, const json& body);

  // Rows written and read straight in the database (records whose routes
  // live elsewhere, and what a route stored).
  std::int64_t sql_insert(const std::string& sql, const db::Params& args);
  // One row of `table` (a fixed name) from the fields of `row`; its id.
  std::int64_t insert(const std::string& table, const json& row);
  void sql_exec(const std::string& sql, const db::Params& args = {});
  std::vector<db::Row> sql_rows(const std::string& sql, const db::Params& args = {});

  // Operation-log entries (action, target_type, target_id, detail), oldest
  // first: of one target type, or all when it is empty.
  std::vector<db::Row> op_logs(const std::string& target_type = "");
  // The newest entry.
  db::Row last_log();

  std::unique_ptr<TestService> svc_;
  std::string admin_;
};

}  // namespace tamsu::testing

// Runs a parameterised suite on the embedded database and on MariaDB (its
// cases are skipped without the private test server).
#define TAMSU_ON_BOTH_ENGINES(Suite)                                                             \
  INSTANTIATE_TEST_SUITE_P(Sqlite, Suite, ::testing::Values(::tamsu::testing::Backend::sqlite)); \
  INSTANTIATE_TEST_SUITE_P(MySql, Suite, ::testing::Values(::tamsu::testing::Backend::mysql))
