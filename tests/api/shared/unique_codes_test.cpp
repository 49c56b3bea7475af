// Unique codes (household numbers, identity numbers) compare the same way on
// both engines: byte for byte after the service's own normalisation, so that
// MariaDB's case- and accent-blind collation, which also ignores trailing
// blanks, decides nothing the embedded database would decide otherwise.
#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/service_test.h"

namespace tamsu {
namespace {

using json = nlohmann::json;
using tamsu::testing::query_encode;

class UniqueCodesTest : public tamsu::testing::ServiceTest {};

TEST_P(UniqueCodesTest, HouseholdNumbersCompareExactlyOnBothEngines) {
  for (const char* no : {"A01", "b02", "é1", "C03 "})
    insert("households", {{"household_no", no}, {"head_name", "户主"}});
  struct Case {
    const char* candidate;
    bool taken;
  } cases[] = {
      {"A01", true},  {" A01 ", true},  // the service trims what it is given
      {"a01", false}, {"B02", false},  {"b02", true},
      {"e1", false},  {"é1", true},    {"Ａ01", false},  // full-width Ａ
      {"C03", false},                                    // a stored trailing blank counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.candidate + "]");
    auto check = svc().get("/api/check/household_no?household_no=" + query_encode(c.candidate), admin_);
    ASSERT_EQ(check.status, 200) << check.raw;
    EXPECT_EQ(check.body["exists"], c.taken);
  }
  // Creating a household follows the same rule.
  EXPECT_EQ(svc().post("/api/households", {{"household_no", "A01"}}, admin_).status, 400);
  EXPECT_EQ(svc().post("/api/households", {{"household_no", "a01"}}, admin_).status, 200);
}

TEST_P(UniqueCodesTest, IdentityNumbersCompareExactlyAfterNormalising) {
  // Stored as the form stores them (upper-case X); a legacy row keeps a
  // trailing blank.
  insert("residents", {{"name", "甲"}, {"id_card", "11010519491231002X"}});
  insert("residents", {{"name", "乙"}, {"id_card", "110105194912310037 "}});
  struct Case {
    const char* candidate;
    bool taken;
  } cases[] = {
      {"11010519491231002X", true},
      {"11010519491231002x", true},  // normalised to X before the comparison
      {"110105194912310037", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate);
    auto check = svc().get(std::string("/api/check/id_card?id_card=") + c.candidate, admin_);
    ASSERT_EQ(check.status, 200) << check.raw;
    EXPECT_EQ(check.body["exists"], c.taken);
  }
}

TAMSU_ON_BOTH_ENGINES(UniqueCodesTest);

}  // namespace
}  // namespace tamsu
