// What the household-operation suites share: the answer of a route that
// must succeed. Most records these analyses read belong to other modules, so
// the suites write them straight into the tables (ServiceTest::insert).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/service_test.h"

namespace tamsu::household_ops {

class HouseholdOpsTest : public tamsu::testing::ServiceTest {
 protected:
  // The answer of a GET that must succeed.
  nlohmann::json get_ok(const std::string& path, const std::string& token = "") {
    auto r = svc().get(path, token.empty() ? admin_ : token);
    EXPECT_EQ(r.status, 200) << path << ": " << r.raw.substr(0, 500);
    return r.body;
  }
};

}  // namespace tamsu::household_ops
