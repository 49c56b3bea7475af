// The change history: the writers the registry routes share, and the listing
// with its filters, paging and masking, on both database engines.
#include "api/shared/change_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/service/service.h"
#include "api/util/text.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;
using tamsu::testing::Backend;
using tamsu::testing::query_encode;
using tamsu::testing::TestService;
using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;

// Repeats whole strings, so a multi-byte character such as 户 is never split and n counts
// characters when s is a single one.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The default covers only a missing key; a detail that is null or not a string makes value() throw
// and fails the test.
std::vector<std::string> details_of(const json& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.value("detail", ""));
  return out;
}

class ChangeHistoryTest : public tamsu::testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here
    // before the service is used.
    if (IsSkipped()) return;
    // The writer tests make no call of their own, and a server stopped before
    // its listening loop has started keeps serving (its stop is then a no-op),
    // which would hang the service's teardown: make sure it is serving.
    ASSERT_EQ(svc_->get("/api/health").status, 200);
  }

  // The writers are called in-process on the running service's own Shared, not through a route.
  const Shared& shared() { return svc_->service().shared(); }

  // Writes one entry in a write transaction of its own, so successive calls are stored in call
  // order, which the listing tests count on. A user of std::nullopt stores an entry without a
  // user.
  void change(UserId user, const std::string& entity_type, std::int64_t entity_id, const std::string& action,
              const std::string& field, const json& old_value, const json& new_value,
              const std::string& detail) {
    db::write(svc().db(), [&](db::Connection& c) {
      shared().write_change(c, user, entity_type, entity_id, action, field, old_value, new_value, detail);
    });
  }

  // Reads the table directly, past the listing with its masking and newest-first order; ordering
  // by id gives the entries as they were written.
  std::vector<db::Row> stored() {
    return sql_rows(
        "SELECT entity_type, entity_id, action, field_name, old_value, new_value, detail, user_id "
        "FROM change_logs ORDER BY id");
  }
};

TEST_P(ChangeHistoryTest, WriterStoresValuesAsTextCutTo500Characters) {
  const std::string long_text = repeat("户", 600);
  const std::string first_500 = repeat("户", 500);
  struct Case {
    json old_value, new_value;
    std::string detail;
    std::string stored_old, stored_new, stored_detail;
  };
  // Null becomes an empty string, a string is stored without JSON quotes and numbers as their
  // plain text. The limit counts characters, not bytes: 户 takes three bytes in UTF-8, so a cut at
  // 500 bytes would leave only 166 of them.
  const std::vector<Case> cases = {
      {nullptr, "张三", "姓名变更", "", "张三", "姓名变更"},
      {long_text, "x", long_text, first_500, "x", first_500},
      {42, 1.5, "", "42", "1.5", ""},
  };
  for (const auto& c : cases) change(1, "resident", 7, "update", "name", c.old_value, c.new_value, c.detail);

  auto rows = stored();
  // Must stop the test on a mismatch, since the loop indexes rows by the position of the case.
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]["old_value"], cases[i].stored_old);
    EXPECT_EQ(rows[i]["new_value"], cases[i].stored_new);
    EXPECT_EQ(rows[i]["detail"], cases[i].stored_detail);
    EXPECT_EQ(rows[i]["user_id"], 1);
  }
}

TEST_P(ChangeHistoryTest, DiffWritesOneLabelledEntryPerFieldThatDiffersAsText) {
  // Only three of the six fields differ once turned into text. The number 0 equals "0", null
  // equals "", and gender is unchanged; building is missing from the first object and so counts as
  // empty before.
  const json before = {
      {"name", "张三"}, {"gender", "男"}, {"household_id", 0}, {"remark", nullptr}, {"age", 3}};
  const json after = {{"name", "张叁"}, {"gender", "男"},  {"household_id", "0"},
                      {"remark", ""},   {"building", "3"}, {"age", 4}};
  db::write(svc().db(), [&](db::Connection& c) {
    // The fields are deliberately not in alphabetical order, the order in which json keeps its
    // keys: name has to be logged before building, so walking the objects instead of this list
    // would fail.
    shared().diff_and_log(c, std::nullopt, "resident", 9, before, after,
                          {"age", "name", "gender", "household_id", "remark", "building"}, "relation_change");
  });

  auto rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  // In the order of the fields asked for; a field without a label by its name.
  const std::vector<std::vector<std::string>> expected = {
      {"age", "3", "4", "age变更"},
      {"name", "张三", "张叁", "姓名变更"},
      {"building", "", "3", "楼栋变更"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]["field_name"], expected[i][0]);
    EXPECT_EQ(rows[i]["old_value"], expected[i][1]);
    EXPECT_EQ(rows[i]["new_value"], expected[i][2]);
    EXPECT_EQ(rows[i]["detail"], expected[i][3]);
    EXPECT_EQ(rows[i]["entity_type"], "resident");
    EXPECT_EQ(rows[i]["entity_id"], 9);
    EXPECT_EQ(rows[i]["action"], "relation_change");
    EXPECT_TRUE(rows[i]["user_id"].is_null());
  }
}

TEST_P(ChangeHistoryTest, EntriesBelongToTheCallersTransaction) {
  EXPECT_THROW(db::write(svc().db(),
                         [&](db::Connection& c) {
                           // Both writers run before the throw, and unit really changes from 1 to
                           // 2, so each has an entry to lose. An entry written on another
                           // connection or committed early would survive the rollback and show up
                           // in stored().
                           shared().write_change(c, 1, "household", 3, "update", "remark", "", "新",
                                                 "备注变更");
                           shared().diff_and_log(c, 1, "household", 3, json{{"unit", "1"}},
                                                 json{{"unit", "2"}}, {"unit"}, "update");
                           throw std::runtime_error("the change itself failed");
                         }),
               std::runtime_error);
  EXPECT_TRUE(stored().empty());
}

// Five entries by two users; each detail names its entry.
class ChangeHistoryListTest : public ChangeHistoryTest {
 protected:
  void SetUp() override {
    ChangeHistoryTest::SetUp();
    if (IsSkipped()) return;
    // The underscore in this username is the only one in the text the search covers, so searching
    // for "_" has to find exactly this user's two entries; as a wildcard it would match all five.
    const std::int64_t clerk = svc().add_user("li_clerk", "staff");
    // Id 7 is used for a resident and for a household, so filtering by id alone gives three
    // entries and adding the type narrows them to two.
    change(1, "resident", 7, "update", "name", "张三", "张叁", "姓名变更");
    change(1, "resident", 8, "move_in", "household_id", nullptr, 3, "迁入户籍户");
    change(clerk, "household", 7, "update", "remark", "", "占比 50%", "备注变更");
    change(clerk, "household", 3, "move_out", "member", "王五", "", "王五 迁出");
    change(std::nullopt, "resident", 7, "decease", "life_status", "在世", "去世", "登记去世");
    token_ = svc().admin_token();
  }

  // The query must already be percent-encoded, as it is appended unchanged. An empty token stands
  // for a caller who is not signed in.
  tamsu::testing::Reply list(const std::string& query, const std::string& token) {
    return svc().get("/api/change_logs" + (query.empty() ? "" : "?" + query), token);
  }

  std::string token_;
};

TEST_P(ChangeHistoryListTest, FiltersNarrowTheListNewestFirst) {
  // The reverse of the order in which SetUp writes them.
  const std::vector<std::string> all = {"登记去世", "王五 迁出", "备注变更", "迁入户籍户", "姓名变更"};
  struct Case {
    std::string query;
    std::vector<std::string> details;
  };
  // Blanks around a filter value are ignored, and entity_id=0 means no filter rather than a record
  // with id 0. Filters given together must all match.
  const std::vector<Case> cases = {
      {"", all},
      {"entity_type=resident", {"登记去世", "迁入户籍户", "姓名变更"}},
      {"entity_type=" + query_encode(" household "), {"王五 迁出", "备注变更"}},
      {"entity_id=7", {"登记去世", "备注变更", "姓名变更"}},
      {"entity_id=0", all},
      {"entity_type=resident&entity_id=7", {"登记去世", "姓名变更"}},
      {"action=update", {"备注变更", "姓名变更"}},
      {"action=" + query_encode(" decease "), {"登记去世"}},
      {"q=" + query_encode("迁出"), {"王五 迁出"}},           // detail
      {"q=" + query_encode("张三"), {"姓名变更"}},            // old value
      {"q=" + query_encode(" 张叁 "), {"姓名变更"}},          // new value, trimmed
      {"q=li_cl", {"王五 迁出", "备注变更"}},                 // the user's username
      {"q=" + query_encode("%"), {"备注变更"}},               // a percent sign, literally
      {"q=" + query_encode("_"), {"王五 迁出", "备注变更"}},  // an underscore, literally
      {"q=" + query_encode("系统管理员"), {}},                // not the display name
      {"entity_type=household&q=" + query_encode("%"), {"备注变更"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = list(c.query, token_);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["total"], c.details.size());
    // Compares order as well as content, so each case also checks that the newest entry comes
    // first.
    EXPECT_THAT(details_of(r.body["items"]), ElementsAreArray(c.details));
  }
}

TEST_P(ChangeHistoryListTest, PagesAreCutFromTheNewestAndTotalCountsAll) {
  struct Case {
    std::string query;
    std::vector<std::string> details;
  };
  // Five entries at two a page give pages of 2, 2 and 1; page 4 is past the end and empty, not an
  // error. The last case is the largest signed 64-bit number: multiplying it by 200 for an offset
  // would overflow, yet the reply must be an empty page too.
  const std::vector<Case> cases = {
      {"page_size=2", {"登记去世", "王五 迁出"}},     {"page=2&page_size=2", {"备注变更", "迁入户籍户"}},
      {"page=3&page_size=2", {"姓名变更"}},           {"page=4&page_size=2", {}},
      {"page=9223372036854775807&page_size=200", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = list(c.query, token_);
    ASSERT_EQ(r.status, 200) << r.raw;
    // The total stays 5 even when the page itself is empty.
    EXPECT_EQ(r.body["total"], 5);
    EXPECT_THAT(details_of(r.body["items"]), ElementsAreArray(c.details));
  }
}

TEST_P(ChangeHistoryListTest, ItemsCarryTheUserAndTheFieldLabel) {
  auto r = list("", token_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& items = r.body["items"];
  ASSERT_EQ(items.size(), 5u);

  // The last item is the oldest, the name change that SetUp writes first.
  const json& named = items[4];
  EXPECT_EQ(named["entity_type"], "resident");
  EXPECT_EQ(named["entity_id"], 7);
  EXPECT_EQ(named["action"], "update");
  EXPECT_EQ(named["field_name"], "name");
  EXPECT_EQ(named["field_label"], "姓名");
  EXPECT_EQ(named["old_value"], "张三");
  EXPECT_EQ(named["new_value"], "张叁");
  EXPECT_EQ(named["user_id"], 1);
  EXPECT_EQ(named["username"], "admin");
  EXPECT_EQ(named["display_name"], "系统管理员");
  EXPECT_TRUE(named["id"].is_number_integer());
  // Only the shape is checked, because the time depends on the run; the pattern has to match the
  // whole string.
  EXPECT_THAT(named["created_at"].get<std::string>(), MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}"));

  // Written without a user, on a field that has no label.
  const json& anonymous = items[0];
  // The keys must be present and null: indexing a const json with a missing key is undefined, so
  // leaving them out of the reply would break these lines.
  EXPECT_TRUE(anonymous["user_id"].is_null());
  EXPECT_TRUE(anonymous["username"].is_null());
  EXPECT_TRUE(anonymous["display_name"].is_null());
  EXPECT_EQ(anonymous["field_label"], "life_status");
}

TEST_P(ChangeHistoryListTest, ItemsNameTheirRecordAsAPersonKnowsIt) {
  // A resident by name (also in the recycle bin), a household by its head,
  // else by its number; a record that is gone, or of a kind without names,
  // by nothing.
  const std::int64_t zhang = insert("residents", {{"name", "张三"}});
  // The stored name has blanks around it, and the list is expected to show it trimmed.
  const std::int64_t binned =
      insert("residents", {{"name", " 李四 "}, {"deleted_at", "2024-01-02 08:00:00"}});
  const std::int64_t headed = insert("households", {{"household_no", "0012"}, {"head_name", "王五"}});
  const std::int64_t numbered = insert("households", {{"household_no", "0013"}, {"head_name", ""}});
  // Clears the five entries from SetUp so that exactly the six below are listed.
  sql_exec("DELETE FROM change_logs");
  change(1, "resident", zhang, "update", "name", "张叁", "张三", "a");
  change(1, "resident", binned, "update", "phone", "", "1", "b");
  change(1, "household", headed, "update", "remark", "", "x", "c");
  change(1, "household", numbered, "update", "remark", "", "y", "d");
  change(1, "resident", 987654, "decease", "life_status", "在世", "去世", "e");
  // Reuses the id of a real resident: a lookup that went by id without looking at the entity type
  // would wrongly name this entry 张三.
  change(1, "village_group", zhang, "update", "name", "一组", "二组", "f");
  auto r = list("", token_);
  ASSERT_EQ(r.status, 200) << r.raw;
  std::vector<std::string> names;
  // The fallback text keeps a missing key apart from an empty name, which is what unknown records
  // must return.
  for (const auto& it : r.body["items"]) names.push_back(it.value("entity_name", "(absent)"));
  // Newest first, so the names run from entry f back to entry a.
  EXPECT_THAT(names, ElementsAreArray({"", "", "0013", "王五", "李四", "张三"}));
}

TEST_P(ChangeHistoryListTest, IdentityAndMobileNumbersAreMaskedForCallersWhoMayNotSeeThem) {
  change(1, "resident", 20, "update", "id_card", "430102199001011234", "43010219900101123X", "身份证号变更");
  // The new value has only seven digits. The mask keeps the first three and last four and puts
  // four asterisks between them whatever the length, so 1391234 becomes 139****1234.
  change(1, "resident", 20, "update", "phone", "13812345678", "1391234", "手机号变更");
  const std::string viewer = svc().token_for("viewer");
  const std::string staff = svc().token_for("staff");
  struct Case {
    std::string who, token, online;
    bool plain;
  };
  // Both the role and the online parameter decide: online=false masks the numbers even for an
  // admin, while online=true does not unmask them for a viewer.
  const std::vector<Case> cases = {
      {"admin", token_, "", true},
      {"admin", token_, "&online=false", false},
      {"staff", staff, "&online=true", true},
      {"viewer", viewer, "", false},
      {"viewer", viewer, "&online=true", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who + c.online);
    // The entity filter comes first so that the online part can bring its own ampersand or be
    // empty.
    auto r = list("entity_id=20" + c.online, c.token);
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(r.body["items"].size(), 2u);
    // The phone change was written last and so comes first.
    const json& phone = r.body["items"][0];
    const json& id_card = r.body["items"][1];
    if (c.plain) {
      EXPECT_EQ(id_card["old_value"], "430102199001011234");
      EXPECT_EQ(id_card["new_value"], "43010219900101123X");
      EXPECT_EQ(phone["old_value"], "13812345678");
      EXPECT_EQ(phone["new_value"], "1391234");
    } else {
      // An identity number keeps its first four and last four characters; the ten between become
      // asterisks, so all 18 positions remain.
      EXPECT_EQ(id_card["old_value"], "4301**********1234");
      EXPECT_EQ(id_card["new_value"], "4301**********123X");
      EXPECT_EQ(phone["old_value"], "138****5678");
      EXPECT_EQ(phone["new_value"], "139****1234");
    }
  }

  // Other fields are never masked, and a search still runs on the plain number.
  auto names = list("entity_id=7&entity_type=resident", viewer);
  // Item 0 is the later life_status entry, item 1 the name change.
  EXPECT_EQ(names.body["items"][1]["old_value"], "张三");
  auto found = list("q=13812345678", viewer);
  ASSERT_EQ(found.body["total"], 1);
  EXPECT_EQ(found.body["items"][0]["old_value"], "138****5678");
}

TEST_P(ChangeHistoryListTest, RefusesBadPagingAndParametersAndAnonymousCallers) {
  struct Case {
    std::string query;
    bool signed_in;
    int status;
  };
  // Pages start at 1 and a page holds 1 to 200 entries; 200 is included to show that the limit
  // itself is accepted.
  const std::vector<Case> cases = {
      {"page=0", true, 422},
      {"page_size=0", true, 422},
      {"page_size=201", true, 422},
      {"page_size=200", true, 200},
      {"entity_id=x", true, 422},
      {"online=perhaps", true, 422},
      {"", false, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = list(c.query, c.signed_in ? token_ : "");
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (c.status == 422) {
      // A refused parameter is reported as a list of errors in detail, not as a single message.
      EXPECT_TRUE(r.body["detail"].is_array()) << r.raw;
    }
  }
}

// TEST_P bodies run only for suites that are instantiated. The list tests form a suite of their
// own, so the line for the base fixture does not cover them.
TAMSU_ON_BOTH_ENGINES(ChangeHistoryTest);
TAMSU_ON_BOTH_ENGINES(ChangeHistoryListTest);

TEST(ChangeHistoryFieldLabel, NamesKnownFieldsInChineseAndOthersByTheirName) {
  // The labels the modules declare, as the service assembles them.
  Catalogue catalogue;
  // A module may come without a catalogue function, and calling an empty one would fail, hence the
  // check.
  for (const Module& m : service_modules())
    if (m.catalogue) m.catalogue(catalogue);
  auto field_label = [&](const std::string& f) { return catalogue.field_label(f); };
  EXPECT_EQ(field_label("id_card"), "身份证号");
  EXPECT_EQ(field_label("relation"), "与户主关系");
  EXPECT_EQ(field_label("room_no"), "门牌");
  // A field without a label is returned under its own name, and so an empty name stays empty.
  EXPECT_EQ(field_label("life_status"), "life_status");
  EXPECT_EQ(field_label(""), "");
}

}  // namespace
}  // namespace tamsu::registry
