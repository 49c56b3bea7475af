// What the household-operation suites share: rows written straight into the
// tables (most of the records these analyses read belong to other modules),
// and the answers of a route as the administrator and as a viewer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/service_test.h"

namespace tamsu::household_ops {

class HouseholdOpsTest : public tamsu::testing::ServiceTest {
 protected:
  // One row of `table` from the fields of `row`; its id.
  std::int64_t insert(const std::string& table, const nlohmann::json& row) {
    std::string cols, marks;
    db::Params args;
    for (const auto& [k, v] : row.items()) {
      cols += (cols.empty() ? "" : ", ") + k;
      marks += marks.empty() ? "%s" : ", %s";
      args.push_back(v);
    }
    return sql_insert("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", args);
  }

  // The answer of a GET that must succeed.
  nlohmann::json get_ok(const std::string& path, const std::string& token = "") {
    auto r = svc().get(path, token.empty() ? admin_ : token);
    EXPECT_EQ(r.status, 200) << path << ": " << r.raw.substr(0, 500);
    return r.body;
  }
};

}  // namespace tamsu::household_ops
