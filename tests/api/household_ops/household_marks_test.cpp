// The vacant-registration and separated marks of a household, with their
// change-history entry and log, on both database engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/helpers/service_test.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;

// Sends flag updates for one household through the API and, after each, compares the household
// row, the newest change_logs row and the last log entry. The fixture adds a single reader,
// last_change, to the shared service fixture. The one test runs its successful updates as a chain
// on the same household, so each starts from what the one before stored. The refused requests come
// last, once the household is in the recycle bin.
class HouseholdMarksTest : public tamsu::testing::ServiceTest {
 protected:
  // Takes the row with the highest id, so it has to be read before the test causes another change.
  // With no row at all, at(0) throws and the test fails.
  db::Row last_change() {
    return sql_rows(
               "SELECT entity_type, entity_id, action, field_name, old_value, new_value, detail FROM "
               "change_logs "
               "ORDER BY id DESC LIMIT 1")
        .at(0);
  }
};

TEST_P(HouseholdMarksTest, MarksAreSetWithTheirHistory) {
  const std::int64_t hid = create_id("/api/households", {{"household_no", "H1"}, {"head_name", "甲"}});
  const std::string path = "/api/households/" + std::to_string(hid) + "/flags";

  struct Case {
    json body;
    int vacant, separated;
    std::string address, old_value, new_value;
  };
  // The order matters: each old_value is what the case before it left, from vacant=0 sep=0 through
  // vacant=1 sep=1 and back to zeros. The second case sends the text "1" and the number 1 in place
  // of true, and both are stored as 1.
  const std::vector<Case> cases = {
      {{{"is_vacant", true}, {"actual_address", "长沙市岳麓区"}},
       1,
       0,
       "长沙市岳麓区",
       "vacant=0 sep=0",
       "vacant=1 sep=0"},
      {{{"is_vacant", "1"}, {"is_separated", 1}, {"actual_address", "广东深圳"}},
       1,
       1,
       "广东深圳",
       "vacant=1 sep=0",
       "vacant=1 sep=1"},
      // What is not sent goes back to its default.
      {json::object(), 0, 0, "", "vacant=1 sep=1", "vacant=0 sep=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto r = svc().put(path, c.body, admin_);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body, (json{{"ok", true}}));
    auto row = sql_rows("SELECT is_vacant, is_separated, actual_address FROM households WHERE id=%s", {hid});
    EXPECT_EQ(row.at(0),
              (json{{"is_vacant", c.vacant}, {"is_separated", c.separated}, {"actual_address", c.address}}));
    EXPECT_EQ(last_change(), (json{{"entity_type", "household"},
                                   {"entity_id", hid},
                                   {"action", "update"},
                                   {"field_name", "flags"},
                                   {"old_value", c.old_value},
                                   {"new_value", c.new_value},
                                   {"detail", c.address}}));
    EXPECT_EQ(
        last_log(),
        (json{{"action", "update"}, {"target_type", "household"}, {"target_id", hid}, {"detail", "flags"}}));
  }

  // A household in the recycle bin still takes its marks.
  ASSERT_EQ(svc().del("/api/households/" + std::to_string(hid), admin_).status, 200);
  EXPECT_EQ(svc().put(path, {{"is_separated", true}}, admin_).status, 200);

  auto missing = svc().put("/api/households/99999/flags", json::object(), admin_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["detail"], "户籍户不存在");
  // The same household took a valid update just above, so these two bodies are refused for their
  // values and not for its being in the recycle bin.
  EXPECT_EQ(svc().put(path, {{"is_vacant", "maybe"}}, admin_).status, 422);
  EXPECT_EQ(svc().put(path, {{"actual_address", std::string(256, 'x')}}, admin_).status, 422);
  EXPECT_EQ(svc().put(path, json::object(), svc().token_for("viewer")).status, 403);
}

TAMSU_ON_BOTH_ENGINES(HouseholdMarksTest);

}  // namespace
}  // namespace tamsu::household_ops
