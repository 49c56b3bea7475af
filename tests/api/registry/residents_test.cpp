// Residents: create, change and soft-delete with change history, one
// resident with their archives, the list's filters, registry order and
// paging, the identity-number check; on both database engines.
#include "api/registry/residents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/db/sqlite_connection.h"
#include "common/id_card.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;
using tamsu::testing::Backend;
using tamsu::testing::query_encode;
using tamsu::testing::Reply;
using tamsu::testing::TestService;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// A valid 18-character number born on `birth` ("YYYYMMDD"); the sequence's
// last digit gives the gender (odd: 男).
std::string id_for(const std::string& birth, const std::string& seq = "123") {
  // Six fixed digits, eight of birth date and three of sequence make the 17 that the check
  // character is reckoned from. The default "123" ends in 3, so it gives a man; the tests pass
  // "124" for a woman.
  const std::string first17 = "430521" + birth + seq;
  return first17 + *id_card_check_char(first17);
}

// The day `years` before today, and the day after that, as "YYYYMMDD".
std::string years_ago(int years, int plus_days = 0) {
  using namespace std::chrono;
  // Ages in these tests are relative to the day they run, so birth dates are built from today's
  // local date and not written as constants.
  const CivilDate t = local_today();
  const int y = t.year - years;
  // The day is cut to the month's length, because the same day may not exist in the target year:
  // one year before 2024-02-29 becomes 2023-02-28.
  const int d = std::min(t.day, days_in_month(y, t.month));
  // The extra days are added to a day count, not to the day of the month, so they roll over
  // correctly: 31 December plus one day is 1 January of the next year.
  sys_days day =
      sys_days{year{y} / month{static_cast<unsigned>(t.month)} / static_cast<unsigned>(d)} + days{plus_days};
  const year_month_day ymd{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

std::vector<std::string> names_of(const json& items) {
  std::vector<std::string> out;
  // An item without a name gives an empty string rather than being dropped, so the result keeps
  // one entry for each item and a wrong list length shows.
  for (const auto& it : items) out.push_back(it.value("name", ""));
  return out;
}

// Groups, houses and households are put in by SQL, which writes no change history, while residents
// go through the route and so get its checks, normalising, archives and history. A test that
// counts history rows relies on this difference.
class ResidentsTest : public tamsu::testing::ServiceTest {
 protected:
  std::int64_t group(const std::string& name, int sort_order = 0, const std::string& code = "") {
    return sql_insert("INSERT INTO village_groups (name, code, sort_order) VALUES (%s, %s, %s)",
                      {name, code, sort_order});
  }
  std::int64_t house(const std::string& building, const std::string& room_no, const std::string& address) {
    return sql_insert("INSERT INTO houses (building, unit, room_no, address) VALUES (%s, '', %s, %s)",
                      {building, room_no, address});
  }
  std::int64_t household(const std::string& no, std::optional<std::int64_t> group_id,
                         std::optional<std::int64_t> house_id, const std::string& head) {
    // An absent group or house is bound as a JSON null and stored as SQL NULL, not as 0. The list
    // treats such a household as ungrouped, which the tests on registry order depend on.
    return sql_insert(
        "INSERT INTO households (household_no, group_id, house_id, head_name) VALUES (%s, %s, %s, %s)",
        {no, group_id ? json(*group_id) : json(nullptr), house_id ? json(*house_id) : json(nullptr), head});
  }

  // Creates a resident through the route; returns the new id.
  std::int64_t resident(json body) { return create_id("/api/residents", body); }

  // An empty query leaves out the question mark, and an empty token stands for the administrator.
  // Tests of masking pass a viewer's token instead.
  Reply list(const std::string& query, const std::string& token = "") {
    return svc().get("/api/residents" + (query.empty() ? "" : "?" + query), token.empty() ? admin_ : token);
  }
};

// ---- create, change, delete -------------------------------------------------

TEST_P(ResidentsTest, CreateStoresTheNormalisedNumberWithTheGenderAndBirthDateItCarries) {
  const std::string number = id_for("19800615", "124");  // 女
  // The number is broken by a space after its sixth digit, and below it also gets two leading
  // spaces and a trailing ideographic space (U+3000 in UTF-8), which an ASCII-only trim would
  // leave in place.
  const std::string typed = number.substr(0, 6) + " " + number.substr(6);
  // The form's gender and birth date contradict the number on purpose: the sequence 124 says 女 and
  // the date part says 1980-06-15. The stored row must follow the number, not the form.
  const auto id = resident({{"name", "李梅"},
                            {"id_card", "  " + typed + "\xE3\x80\x80"},
                            {"gender", "男"},
                            {"birth_date", "1999-01-01"},
                            {"ethnicity", " 汉族 "},
                            {"remark", " 备注 "}});
  // Read from the table and not through the route, so the checks see what was stored rather than
  // something worked out again for the answer.
  auto rows = sql_rows(
      "SELECT id_card, gender, birth_date, ethnicity, remark, life_status FROM residents WHERE id=%s", {id});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id_card"], number);
  EXPECT_EQ(rows[0]["gender"], "女");
  EXPECT_EQ(rows[0]["birth_date"], "1980-06-15");
  EXPECT_EQ(rows[0]["ethnicity"], "汉族");  // stored trimmed
  EXPECT_EQ(rows[0]["remark"], " 备注 ");   // stored as typed

  // A number that does not parse keeps the form's gender and birth date.
  const auto other =
      resident({{"name", "王五"}, {"id_card", "abc"}, {"gender", "男"}, {"birth_date", "1970-1-2"}});
  // The number is still normalised, here to upper case, although it does not parse, and the typed
  // date 1970-1-2 is padded to the form the other dates have.
  rows = sql_rows("SELECT id_card, gender, birth_date FROM residents WHERE id=%s", {other});
  EXPECT_EQ(rows[0]["id_card"], "ABC");
  EXPECT_EQ(rows[0]["gender"], "男");
  EXPECT_EQ(rows[0]["birth_date"], "1970-01-02");
}

TEST_P(ResidentsTest, AWrongCheckCharacterOrBirthDateIsSavedWithAWarning) {
  std::string wrong = id_for("19800615");
  // A given set of 17 digits has a single right check character, so changing it is sure to make
  // the number wrong. A '1' becomes '2' and anything else, X included, becomes '1'.
  wrong.back() = wrong.back() == '1' ? '2' : '1';
  auto r = svc().post("/api/residents", {{"name", "赵六"}, {"id_card", wrong}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["id_card_warning"], "身份证校验位不符");
  const auto id = r.body["id"].get<std::int64_t>();

  // The same warning must come from the resident's card, the list and the separate check route,
  // not only from the answer to the save.
  EXPECT_EQ(svc().get("/api/residents/" + std::to_string(id), admin_).body["item"]["id_card_warning"],
            "身份证校验位不符");
  EXPECT_EQ(list("q=" + query_encode("赵六")).body["items"][0]["id_card_warning"], "身份证校验位不符");
  EXPECT_EQ(svc().get("/api/check/id_card?id_card=" + wrong, admin_).body["id_card_warning"],
            "身份证校验位不符");

  // A birth date no calendar has (its check character right) is saved with
  // its own warning.
  r = svc().put("/api/residents/" + std::to_string(id), {{"name", "赵六"}, {"id_card", id_for("19990230")}},
                admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The whole body is compared, so a change answers with these two keys and no others. The warning
  // about the date appears alone because the check character of this number is right.
  EXPECT_EQ(r.body, (json{{"ok", true}, {"id_card_warning", "身份证出生日期无效"}}));
  EXPECT_EQ(list("q=" + query_encode("赵六")).body["items"][0]["id_card_warning"], "身份证出生日期无效");

  r = svc().put("/api/residents/" + std::to_string(id), {{"name", "赵六"}, {"id_card", id_for("19800615")}},
                admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  // With a valid number the key stays in the answer and holds an empty string, so a client can
  // read it without testing for its presence.
  EXPECT_EQ(r.body, (json{{"ok", true}, {"id_card_warning", ""}}));
}

TEST_P(ResidentsTest, DuplicateIdCardIsRefusedUnlessInRecycleBin) {
  const std::string number = id_for("19700101");
  const auto first = resident({{"name", "张三"}, {"id_card", number}});

  // The leading space makes the typed text differ from the stored number, so the refusal shows
  // that the comparison is made after normalising. The message names the holder by id and name.
  auto dup = svc().post("/api/residents", {{"name", "张叁"}, {"id_card", " " + number}}, admin_);
  EXPECT_EQ(dup.status, 400);
  EXPECT_EQ(dup.body["detail"], "身份证号已存在：#" + std::to_string(first) + " 张三");

  // Lower-case x is the same number once normalised.
  const std::string with_x = "11010519491231002X";
  resident({{"name", "钱七"}, {"id_card", with_x}});
  EXPECT_EQ(
      svc().post("/api/residents", {{"name", "钱八"}, {"id_card", "11010519491231002x"}}, admin_).status,
      400);

  // Empty numbers are no duplicates.
  resident({{"name", "甲"}, {"id_card", ""}});
  // Two blanks normalise to an empty number, the same as 甲 has, and the save still succeeds. The
  // duplicate check must therefore skip empty numbers.
  resident({{"name", "乙"}, {"id_card", "  "}});

  // Saving a resident with their own number is no duplicate; taking another's is.
  const auto second = resident({{"name", "李四"}});
  EXPECT_EQ(
      svc()
          .put("/api/residents/" + std::to_string(first), {{"name", "张三"}, {"id_card", number}}, admin_)
          .status,
      200);
  dup =
      svc().put("/api/residents/" + std::to_string(second), {{"name", "李四"}, {"id_card", number}}, admin_);
  EXPECT_EQ(dup.status, 400);
  EXPECT_EQ(dup.body["detail"], "身份证号已存在：#" + std::to_string(first) + " 张三");

  // Once the holder is in the recycle bin the number may be reused.
  ASSERT_EQ(svc().del("/api/residents/" + std::to_string(first), admin_).status, 200);
  // The bin is left out of the comparison, so two rows may hold one number as long as only one of
  // them is live.
  EXPECT_EQ(svc().post("/api/residents", {{"name", "张叁"}, {"id_card", number}}, admin_).status, 200);
}

TEST_P(ResidentsTest, UnknownResidentsAnswer404WithTheirMessages) {
  // A body that is valid in itself, so that the change gets past validation and fails on the
  // unknown id with a 404, not on its content with a 422.
  const std::string body = R"({"name":"某人"})";
  struct Case {
    std::string method, path;
    std::string detail;
  };
  // Deleting has a message of its own, since a resident already in the bin is not found either.
  // The last id is the largest signed 64-bit value: it still parses, so it is an unknown id and
  // not a malformed one.
  const std::vector<Case> cases = {
      {"GET", "/api/residents/999999", "居民不存在"},
      {"PUT", "/api/residents/999999", "居民不存在"},
      {"DELETE", "/api/residents/999999", "居民不存在或已在回收站"},
      {"GET", "/api/residents/9223372036854775807", "居民不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r =
        svc().raw(c.method, c.path, c.method == "PUT" ? body : "", {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body["detail"], c.detail);
  }
}

TEST_P(ResidentsTest, SoftDeleteMovesToTheRecycleBinAndKeepsTheArchives) {
  const auto id = resident({{"name", "孙九"}, {"is_veteran", true}});
  // The answer's soft flag tells the client that the row was only marked. The checks that follow
  // look at both sides: the row and its veteran archive are still in their tables, while the list
  // counts nobody.
  auto r = svc().del("/api/residents/" + std::to_string(id), admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}, {"soft", true}}));

  auto rows = sql_rows("SELECT deleted_at FROM residents WHERE id=%s", {id});
  EXPECT_THAT(rows[0]["deleted_at"].get<std::string>(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}"));
  EXPECT_EQ(sql_rows("SELECT id FROM veterans WHERE resident_id=%s", {id}).size(), 1u);
  EXPECT_EQ(list("").body["total"], 0);

  // Deleting again finds nothing outside the bin; the card still opens.
  EXPECT_EQ(svc().del("/api/residents/" + std::to_string(id), admin_).body["detail"],
            "居民不存在或已在回收站");
  r = svc().get("/api/residents/" + std::to_string(id), admin_);
  ASSERT_EQ(r.status, 200);
  // The tag is worked out from the veterans row, so it survives the deletion only because the
  // archive was kept.
  EXPECT_EQ(r.body["item"]["special_tags"], "退役军人");

  // Delete was called twice above, yet one entry is expected: the refused second call must not be
  // logged as a deletion.
  auto logs = sql_rows("SELECT action, target_type, target_id FROM op_logs WHERE action=%s", {"soft_delete"});
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["target_type"], "resident");
  EXPECT_EQ(logs[0]["target_id"], id);
}

TEST_P(ResidentsTest, CreateAndMovesWriteTheChangeHistory) {
  const auto g = group("一组");
  const auto hh1 = household("H1", g, std::nullopt, "周一");
  const auto hh2 = household("H2", g, std::nullopt, "周二");
  const auto id = resident({{"name", "周小"}, {"household_id", hh1}, {"relation", "子"}});

  // Reads the table afresh on each call. Ordering by id gives the order in which the entries were
  // written, which the indexes below rely on.
  auto history = [&] {
    return sql_rows(
        "SELECT entity_type, entity_id, action, field_name, old_value, new_value, detail FROM change_logs "
        "ORDER BY id");
  };
  auto h = history();
  // One save writes two entries: the creation under the resident, then the arrival under the
  // household, so the household's own history shows it as well.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0], (json{{"entity_type", "resident"},
                        {"entity_id", id},
                        {"action", "create"},
                        {"field_name", ""},
                        {"old_value", ""},
                        {"new_value", ""},
                        {"detail", "周小"}}));
  EXPECT_EQ(h[1], (json{{"entity_type", "household"},
                        {"entity_id", hh1},
                        {"action", "move_in"},
                        {"field_name", "member"},
                        {"old_value", ""},
                        {"new_value", "周小"},
                        {"detail", "新增成员"}}));

  // Cleared before each step, so that the indexes count only the entries of the save that follows.
  sql_exec("DELETE FROM change_logs");
  const json same = {{"name", "周小"}, {"household_id", hh2}, {"relation", "子"}};
  ASSERT_EQ(svc().put("/api/residents/" + std::to_string(id), same, admin_).status, 200);
  h = history();
  // A move between households writes three entries: the changed field, then the household left,
  // then the one entered. Both households get the action move_in; they are told apart by which
  // side holds the name, old_value for the one left and new_value for the one entered.
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0], (json{{"entity_type", "resident"},
                        {"entity_id", id},
                        {"action", "update"},
                        {"field_name", "household_id"},
                        {"old_value", std::to_string(hh1)},
                        {"new_value", std::to_string(hh2)},
                        {"detail", "户籍户变更"}}));
  EXPECT_EQ(h[1], (json{{"entity_type", "household"},
                        {"entity_id", hh1},
                        {"action", "move_in"},
                        {"field_name", "member"},
                        {"old_value", "周小"},
                        {"new_value", ""},
                        {"detail", "成员变更"}}));
  EXPECT_EQ(h[2], (json{{"entity_type", "household"},
                        {"entity_id", hh2},
                        {"action", "move_in"},
                        {"field_name", "member"},
                        {"old_value", ""},
                        {"new_value", "周小"},
                        {"detail", "成员变更"}}));

  // Leaving every household, with a new relation.
  sql_exec("DELETE FROM change_logs");
  // The body has no household_id, and a missing household means none, so this save takes the
  // resident out of hh2. A client that changes only the relation must therefore send the household
  // again.
  ASSERT_EQ(svc()
                .put("/api/residents/" + std::to_string(id), {{"name", "周小"}, {"relation", "户主"}}, admin_)
                .status,
            200);
  h = history();
  // Two field updates come first, then the household's move_out, then a relation_change entry. The
  // new relation is thus recorded twice, once as a changed field and once as an event of its own.
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[0]["field_name"], "household_id");
  EXPECT_EQ(h[1]["field_name"], "relation");
  EXPECT_EQ(h[1]["action"], "update");
  EXPECT_EQ(h[2], (json{{"entity_type", "household"},
                        {"entity_id", hh2},
                        {"action", "move_out"},
                        {"field_name", "member"},
                        {"old_value", "周小"},
                        {"new_value", ""},
                        {"detail", "成员变更"}}));
  EXPECT_EQ(h[3], (json{{"entity_type", "resident"},
                        {"entity_id", id},
                        {"action", "relation_change"},
                        {"field_name", "relation"},
                        {"old_value", "子"},
                        {"new_value", "户主"},
                        {"detail", "与户主关系变更"}}));

  // Saving unchanged writes nothing.
  sql_exec("DELETE FROM change_logs");
  // The same body as before: no household and the relation 户主 already match the stored row, so
  // there is no difference to record.
  ASSERT_EQ(svc()
                .put("/api/residents/" + std::to_string(id), {{"name", "周小"}, {"relation", "户主"}}, admin_)
                .status,
            200);
  EXPECT_TRUE(history().empty());
}

TEST_P(ResidentsTest, AFailedSaveLeavesNothingBehind) {
  // A ticked Party box without a branch refuses the whole save.
  auto r = svc().post("/api/residents", {{"name", "吴十"}, {"is_party_member", true}, {"is_veteran", true}},
                      admin_);
  // The veteran box is ticked as well, so that a save which wrote one archive before refusing the
  // other would leave a row behind. The three empty tables show that the resident, the archive and
  // the history stand or fall together.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "请选择所属党支部");
  EXPECT_TRUE(sql_rows("SELECT id FROM residents").empty());
  EXPECT_TRUE(sql_rows("SELECT id FROM veterans").empty());
  EXPECT_TRUE(sql_rows("SELECT id FROM change_logs").empty());

  // A household that does not exist.
  r = svc().post("/api/residents", {{"name", "吴十"}, {"household_id", 424242}}, admin_);
  // The id is well formed, so the request passes validation and is refused only when the household
  // is looked up. That makes it a 400 with a plain message and not a 422.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "所选户籍户不存在");
  EXPECT_TRUE(sql_rows("SELECT id FROM residents").empty());
}

TEST_P(ResidentsTest, ReadShowsTheResidentWithHouseholdTagsAgeAndArchives) {
  const auto g = group("三组", 0, "G03");
  const auto ho = house("7栋", "301", "南街7号");
  const auto hh = household("3001", g, ho, "郑一");
  // Born exactly 44 years ago today, so the expected age holds on whichever day the test runs and
  // also checks that the birthday itself counts as completed.
  const std::string number = id_for(years_ago(44));
  const auto id = resident({{"name", "郑一"},
                            {"household_id", hh},
                            {"relation", "户主"},
                            {"id_card", number},
                            {"phone", "13812345678"},
                            {"is_veteran", true},
                            {"veteran_service_status", "现役"},
                            {"is_party_member", true},
                            {"party_branch", "第一支部"},
                            {"is_disabled", true},
                            {"disability_level", "四级"}});
  const std::string path = "/api/residents/" + std::to_string(id);

  auto r = svc().get(path, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& item = r.body["item"];
  EXPECT_EQ(item["id"], id);
  EXPECT_EQ(item["name"], "郑一");
  EXPECT_EQ(item["head_name"], "郑一");
  EXPECT_EQ(item["household_no"], "3001");
  EXPECT_EQ(item["group_id"], g);
  EXPECT_EQ(item["house_address"], "南街7号");
  EXPECT_EQ(item["room_no"], "301");
  EXPECT_EQ(item["building"], "7栋");
  EXPECT_EQ(item["group_name"], "三组");
  EXPECT_EQ(item["group_code"], "G03");
  // The tags come in a fixed order joined by 、. The veteran's tag follows the service status: 现役
  // is stored as 现役军人 and shown so, while a veteran saved without a status shows as 退役军人.
  EXPECT_EQ(item["special_tags"], "现役军人、党员、残疾人");
  EXPECT_EQ(item["age"], 44);
  EXPECT_EQ(item["id_card"], number);
  EXPECT_EQ(item["phone"], "13812345678");
  // Only the length is checked, ten characters as in YYYY-MM-DD, because the date itself depends
  // on the day of the run.
  EXPECT_EQ(item["birth_date"].get<std::string>().size(), 10u);
  EXPECT_EQ(item["life_status"], "在世");
  EXPECT_EQ(item["id_card_warning"], "");
  EXPECT_THAT(item["created_at"].get<std::string>(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}"));
  const json& specials = r.body["specials"];
  EXPECT_EQ(specials["veteran"]["service_status"], "现役军人");
  EXPECT_EQ(specials["party_member"]["party_branch"], "第一支部");
  EXPECT_EQ(specials["disabled"]["disability_level"], "四级");
  EXPECT_EQ(specials["veteran"]["id_card"], number);

  // Viewers always, others when they ask, get masked numbers, archives included.
  const std::string masked_id = number.substr(0, 4) + std::string(10, '*') + number.substr(14);
  // The second case matters most: a viewer who asks for online=true must still get masked numbers,
  // so the parameter can take rights away but not give them.
  for (const auto& [query, token] :
       std::vector<std::pair<std::string, std::string>>{{"", svc().token_for("viewer")},
                                                        {"?online=true", svc().token_for("viewer")},
                                                        {"?online=false", admin_}}) {
    SCOPED_TRACE(query);
    r = svc().get(path + query, token);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["item"]["id_card"], masked_id);
    EXPECT_EQ(r.body["item"]["phone"], "138****5678");
    EXPECT_EQ(r.body["item"]["age"], 44);  // reckoned before masking
    EXPECT_EQ(r.body["specials"]["veteran"]["id_card"], masked_id);
    EXPECT_EQ(r.body["specials"]["disabled"]["phone"], "138****5678");
  }

  // Without a household or archives.
  const auto alone = resident({{"name", "孤儿"}});
  // Absent values do not all look alike: specials is an empty object, the household number is
  // null, and the group's name and code, the age and the tags are empty strings. In particular an
  // unknown age is not 0.
  r = svc().get("/api/residents/" + std::to_string(alone), admin_);
  EXPECT_EQ(r.body["specials"], json::object());
  EXPECT_EQ(r.body["item"]["group_name"], "");
  EXPECT_EQ(r.body["item"]["group_code"], "");
  EXPECT_TRUE(r.body["item"]["household_no"].is_null());
  EXPECT_EQ(r.body["item"]["age"], "");
  EXPECT_EQ(r.body["item"]["special_tags"], "");
}

TEST_P(ResidentsTest, CheckIdCardFindsOtherLiveHolders) {
  const std::string number = id_for("19850505");
  const auto holder = resident({{"name", "冯一"}, {"id_card", number}, {"phone", "13600001111"}});
  const auto binned = resident({{"name", "冯二"}, {"id_card", id_for("19850506")}});
  // 冯二 goes to the bin, so that number exists in the table without a live holder. One of the cases
  // below needs just that.
  ASSERT_EQ(svc().del("/api/residents/" + std::to_string(binned), admin_).status, 200);

  struct Case {
    std::string query;
    bool exists;
  };
  // With exclude_id the holder does not count, which lets a form check a resident's own number
  // without a false hit, while 0 excludes nobody. A missing, empty or blank number finds nothing,
  // so residents without a number are not reported as each other's duplicates.
  const std::vector<Case> cases = {
      {"id_card=" + number, true},
      {"id_card=" + query_encode(" " + number.substr(0, 9) + " " + number.substr(9) + " "), true},
      {"id_card=" + number + "&exclude_id=" + std::to_string(holder), false},
      {"id_card=" + number + "&exclude_id=0", true},
      {"id_card=" + id_for("19850506"), false},  // only in the recycle bin
      {"id_card=", false},
      {"id_card=" + query_encode("   "), false},
      {"", false},
      {"id_card=" + query_encode("' OR 1=1 --"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = svc().get("/api/check/id_card?" + c.query, admin_);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["exists"], c.exists);
    // The flag and the list of holders must agree: one item when the number is taken and none when
    // it is free.
    EXPECT_EQ(r.body["items"].size(), c.exists ? 1u : 0u);
  }

  auto r = svc().get("/api/check/id_card?id_card=" + number, admin_);
  EXPECT_EQ(r.body["items"][0], (json{{"id", holder},
                                      {"name", "冯一"},
                                      {"id_card", number},
                                      {"phone", "13600001111"},
                                      {"household_id", nullptr}}));
  // The check route masks for viewers as the card does; otherwise it would be a way round the
  // masking on the other routes.
  r = svc().get("/api/check/id_card?id_card=" + number, svc().token_for("viewer"));
  EXPECT_EQ(r.body["items"][0]["id_card"], number.substr(0, 4) + std::string(10, '*') + number.substr(14));
  EXPECT_EQ(r.body["items"][0]["phone"], "136****1111");
  // The number is harmless here, so the 422 can only come from the exclude_id that is not an
  // integer.
  EXPECT_EQ(svc().get("/api/check/id_card?id_card=1&exclude_id=x", admin_).status, 422);
}

// Nothing a client sends makes the service fail: wrong types are 422s,
// unknown ids 404s, text is text.
TEST_P(ResidentsTest, HostileInputsNeverFailTheService) {
  const auto id = resident({{"name", "陈一"}});
  const std::string rid = "/api/residents/" + std::to_string(id);
  struct Case {
    std::string method, path, body;
    int status;
  };
  // 195 ASCII characters, more than a name may have. Being ASCII, it is too long whether the limit
  // counts characters or bytes.
  const std::string long_name(65 * 3, 'x');
  // Malformed paging, dates and flags are refused, while unusable group and age filters still
  // answer 200. For household_id a blank means none, 424242 is well formed but unknown (400), and
  // 99999999999 is out of range (422). The largest 64-bit page must answer as well, although page
  // times page size no longer fits 64 bits.
  const std::vector<Case> cases = {
      {"GET", "/api/residents?page=0", "", 422},
      {"GET", "/api/residents?page=abc", "", 422},
      {"GET", "/api/residents?page=99999999999999999999", "", 422},
      {"GET", "/api/residents?page=9223372036854775807&page_size=2000", "", 200},
      {"GET", "/api/residents?page_size=0", "", 422},
      {"GET", "/api/residents?page_size=2001", "", 422},
      {"GET", "/api/residents?online=maybe", "", 422},
      {"GET", "/api/residents?group_id=99999999999999999999999", "", 200},
      {"GET", "/api/residents?age_min=99999999999999999999&age_max=99999999999999999999", "", 200},
      {"GET", "/api/residents?age_min=-1&age_max=1.5", "", 200},
      {"GET", "/api/residents?death_from=abc", "", 422},
      {"GET", "/api/residents?death_to=2024-02-30", "", 422},
      {"GET", "/api/residents?death_from=2024-01-01T00:00:00", "", 200},
      {"GET", "/api/residents?q=" + query_encode("'\"%_\\;--) OR 1=1 /*"), "", 200},
      {"GET", "/api/residents?q=" + query_encode("\xE3\x80\x80") + "&building=" + query_encode("%"), "", 200},
      {"GET", "/api/residents/abc", "", 422},
      {"GET", "/api/residents/99999999999999999999", "", 422},
      {"GET", "/api/residents/-5", "", 404},
      {"GET", rid + "?online=2", "", 422},
      {"POST", "/api/residents", "not json", 422},
      {"POST", "/api/residents", "[1,2]", 422},
      {"POST", "/api/residents", "{}", 422},
      {"POST", "/api/residents", R"({"name":null})", 422},
      {"POST", "/api/residents", R"({"name":{"a":1}})", 422},
      {"POST", "/api/residents", R"({"name":"x","gender":"男性"})", 422},
      {"POST", "/api/residents", R"({"name":"x","birth_date":"2024-02-30"})", 422},
      {"POST", "/api/residents", R"({"name":"x","birth_date":"0001-01-01"})", 422},
      {"POST", "/api/residents", R"({"name":"x","birth_date":12})", 422},
      {"POST", "/api/residents", R"({"name":"x","household_id":"abc"})", 422},
      {"POST", "/api/residents", R"({"name":"x","household_id":-1})", 422},
      {"POST", "/api/residents", R"({"name":"x","household_id":1e30})", 422},
      {"POST", "/api/residents", R"({"name":"x","household_id":99999999999})", 422},
      {"POST", "/api/residents", R"({"name":"x","household_id":424242})", 400},
      {"POST", "/api/residents", R"({"name":"x","household_id":" "})", 200},
      {"POST", "/api/residents", R"({"name":")" + long_name + R"("})", 422},
      {"POST", "/api/residents", R"({"name":"x","id_card":")" + std::string(40, '1') + R"("})", 422},
      {"POST", "/api/residents", R"({"name":"x","remark":")" + std::string(501, 'r') + R"("})", 422},
      {"POST", "/api/residents", R"({"name":"x","is_veteran":"perhaps"})", 422},
      {"POST", "/api/residents", R"({"name":"x","is_disabled":true,"disability_nursing_amount":1e300})", 422},
      {"POST", "/api/residents", R"({"name":"x","is_disabled":true,"disability_living_amount":"abc"})", 422},
      {"POST", "/api/residents", R"({"name":"x","is_party_member":true,"party_branch_id":-3})", 422},
      {"POST", "/api/residents", R"({"name":"x","is_party_member":true,"party_branch_id":77})", 400},
      {"POST", "/api/residents", R"({"name":"x","veteran_enlist_date":"1990-13-01"})", 422},
      {"POST", "/api/residents", R"({"name":"'; DROP TABLE residents; --","id_card":"%_"})", 200},
      {"PUT", rid, R"({"name":"x","gender":1})", 422},
      {"PUT", "/api/residents/abc", R"({"name":"x"})", 422},
      {"PUT", "/api/residents/0", R"({"name":"x"})", 404},
      {"DELETE", "/api/residents/1e3", "", 422},
  };
  for (const auto& c : cases) {
    // The body is cut to 80 characters, enough to tell the cases apart without printing the very
    // long ones in full.
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.substr(0, 80));
    auto r = svc().raw(c.method, c.path, c.body, {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(r.status, c.status) << r.raw.substr(0, 300);
    // Validation errors carry a list in detail, while the 400 and 404 answers carry a single text.
    // Clients can tell them apart by that shape.
    if (c.status == 422) {
      EXPECT_TRUE(r.body["detail"].is_array()) << r.raw;
    }
  }
  // 陈一 and the two creations expected to answer 200: the one with a blank household and the one
  // whose name contains SQL. It also shows that the table is still there and that no refused
  // request left a row.
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM residents")[0]["n"], 3);
}

// ---- the list -------------------------------------------------------------------

// Four villages groups' worth of registry: two groups that sort by the
// number their names start with, a group sorted last by its sort order, an
// ungrouped household and residents without a household.
class ResidentListTest : public ResidentsTest {
 protected:
  // The base setup may skip the test, for instance when an engine is not to be used. Skipping does
  // not end this method, so it has to return by itself before it touches the service.
  void SetUp() override {
    ResidentsTest::SetUp();
    if (IsSkipped()) return;
    // Compared as text, "10组" would come before "2组"; the registry order compares the leading
    // numbers and puts 2组 first. 一组 comes last through its sort order of 5, whatever its name.
    const auto g10 = group("10组", 0);
    const auto g2 = group("2组", 0);
    const auto g_last = group("一组", 5);
    g10_ = g10;
    // The _ in one room number and the % in one address are wildcards in SQL LIKE. The searches
    // for these characters must find that house alone, which fails if they reach the database
    // unescaped.
    const auto ho_a = house("3栋", "101", "东街1号");
    const auto ho_b = house("5栋", "2_1", "西街%号");
    // A000 is inserted after A001 in the same group but sorts before it, so an order by id would
    // show. C001 has no group at all.
    const auto hh_a = household("A001", g10, ho_a, "张大");
    const auto hh_b = household("B001", g2, ho_b, "李二");
    const auto hh_c = household("C001", std::nullopt, std::nullopt, "王三");
    const auto hh_d = household("D001", g_last, std::nullopt, "赵四");
    const auto hh_e = household("A000", g10, std::nullopt, "钱五");

    // Created out of order: within a household the head still comes first.
    resident({{"name", "李小"},
              {"household_id", hh_b},
              {"relation", "子"},
              {"id_card", id_for(years_ago(60, 1), "124")},
              {"phone", "13700002222"}});
    resident(
        {{"name", "李二"}, {"household_id", hh_b}, {"relation", "户主"}, {"id_card", id_for(years_ago(60))}});
    const auto wife = resident({{"name", "张妻"},
                                {"household_id", hh_a},
                                {"relation", "妻"},
                                {"id_card", id_for(years_ago(65), "124")}});
    resident({{"name", "张大"},
              {"household_id", hh_a},
              {"relation", "户主"},
              {"id_card", id_for(years_ago(70))},
              {"phone", "13900001111"}});
    resident({{"name", "钱五"},
              {"household_id", hh_e},
              {"relation", "户主"},
              {"birth_date", "1950-01-01"},
              {"gender", "男"},
              {"is_veteran", true}});
    // No number and no birth date, so this resident has no age and must drop out as soon as a
    // usable age limit is set.
    resident({{"name", "赵四"},
              {"household_id", hh_d},
              {"relation", "户主"},
              {"is_party_member", true},
              {"party_branch", "一支部"}});
    wang_card_ = id_for(years_ago(30));
    resident({{"name", "王三"},
              {"household_id", hh_c},
              {"relation", "户主"},
              {"id_card", wang_card_},
              {"is_disabled", true}});
    // Created before 独居户主 but listed after: among residents without a household, too, heads come
    // first and only then does the id decide.
    resident({{"name", "孤老"}, {"id_card", id_for(years_ago(80), "124")}});
    resident({{"name", "独居户主"}, {"relation", "户主"}, {"id_card", id_for(years_ago(45))}});
    const auto gone = resident({{"name", "故人"}, {"household_id", hh_a}, {"relation", "父"}});
    const auto binned = resident({{"name", "回收"}, {"household_id", hh_a}, {"relation", "子"}});

    // The wife's age comes from her number alone.
    sql_exec("UPDATE residents SET birth_date=NULL WHERE id=%s", {wife});
    // Set directly, so 故人 keeps household_id and still sorts inside household A001. When the
    // deceased are included, the id puts this row after 张妻.
    sql_exec("UPDATE residents SET life_status='去世', death_date='2023-05-01' WHERE id=%s", {gone});
    ASSERT_EQ(svc().del("/api/residents/" + std::to_string(binned), admin_).status, 200);
  }

  std::int64_t g10_ = 0;
  std::string wang_card_;
};

// 2组 and 10组 share sort order 0 and go by their numbers, then 一组 with 5, then the ungrouped
// household, then those without a household. Within 10组, A000 (钱五) precedes A001 (张大, 张妻). Of the
// eleven residents created, 故人 is deceased and 回收 is in the bin, which leaves nine.
const std::vector<std::string> kRegistryOrder = {"李二", "李小", "钱五",     "张大", "张妻",
                                                 "赵四", "王三", "独居户主", "孤老"};

TEST_P(ResidentListTest, ListsLivingResidentsInTheRegistryOrder) {
  auto r = list("");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["total"], kRegistryOrder.size());
  EXPECT_THAT(names_of(r.body["items"]), ElementsAreArray(kRegistryOrder));
  EXPECT_EQ(r.body["online"], true);
}

TEST_P(ResidentListTest, FiltersNarrowTheList) {
  struct Case {
    std::string query;
    std::vector<std::string> names;  // in the registry order
  };
  // Filters treat odd values in two ways. A value that cannot be understood (group abc, age abc,
  // an unknown gender or special) is ignored and gives the whole list, while one that is
  // understood but matches nobody (group 999999, age 200) gives an empty list. An empty
  // life_status means the living, but a single blank means everyone. A death_from with a time
  // still finds a death on that day.
  const std::vector<Case> cases = {
      {"q=" + query_encode("张"), {"张大", "张妻"}},            // name, and the head's name
      {"q=" + query_encode(" 0000111 "), {"张大"}},             // phone, trimmed
      {"q=" + wang_card_, {"王三"}},                            // identity number
      {"q=" + query_encode("东街"), {"张大", "张妻"}},          // house address
      {"q=" + query_encode("_"), {"李二", "李小"}},             // room number, literally
      {"q=" + query_encode("%"), {"李二", "李小"}},             // address, literally
      {"q=" + query_encode("10组"), {"钱五", "张大", "张妻"}},  // group name
      {"q=" + query_encode("王三"), {"王三"}},                  // head's name
      {"q=" + query_encode("'; DROP TABLE residents; --"), {}},
      {"gender=" + query_encode("女"), {"李小", "张妻", "孤老"}},
      {"gender=" + query_encode(" 男 ") + "&group_id=" + std::to_string(g10_), {"钱五", "张大"}},
      {"gender=" + query_encode("其他"), kRegistryOrder},
      {"building=" + query_encode("3栋"), {"张大", "张妻"}},
      {"building=" + query_encode("栋"), {"李二", "李小", "张大", "张妻"}},
      {"special=veteran", {"钱五"}},
      {"special=party", {"赵四"}},
      {"special=disabled", {"王三"}},
      {"special=other", kRegistryOrder},
      {"relation=" + query_encode("户"), {"李二", "钱五", "张大", "赵四", "王三", "独居户主"}},
      {"life_status=" + query_encode("去世"), {"故人"}},
      {"life_status=" + query_encode("全部"),
       {"李二", "李小", "钱五", "张大", "张妻", "故人", "赵四", "王三", "独居户主", "孤老"}},
      {"life_status=all&q=" + query_encode("故"), {"故人"}},
      {"life_status=" + query_encode(" "),
       {"李二", "李小", "钱五", "张大", "张妻", "故人", "赵四", "王三", "独居户主", "孤老"}},
      {"life_status=", kRegistryOrder},
      {"group_id=" + std::to_string(g10_), {"钱五", "张大", "张妻"}},
      {"group_id=" + query_encode(" " + std::to_string(g10_) + " "), {"钱五", "张大", "张妻"}},
      {"group_id=none", {"王三", "独居户主", "孤老"}},
      {"group_id=999999", {}},
      {"group_id=abc", kRegistryOrder},
      {"age_min=60", {"李二", "钱五", "张大", "张妻", "孤老"}},  // birthday today counts; 赵四 has no date
      {"age_max=59", {"李小", "王三", "独居户主"}},
      {"age_min=60&age_max=60", {"李二"}},
      {"age_min=65&age_max=70", {"张大", "张妻"}},
      {"age_min=abc", kRegistryOrder},
      {"age_min=200", {}},
      {"life_status=" + query_encode("全部") + "&death_from=2023-05-01", {"故人"}},
      {"life_status=" + query_encode("全部") + "&death_to=2023-04-30", {}},
      {"life_status=" + query_encode("全部") + "&death_from=2023-01-01&death_to=2023-12-31", {"故人"}},
      {"life_status=" + query_encode("全部") + "&death_from=" + query_encode("2023-05-01 08:00"), {"故人"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = list(c.query);
    ASSERT_EQ(r.status, 200) << r.raw;
    // The total is compared as well as the names, since it need not come from the same query as
    // the page.
    EXPECT_EQ(r.body["total"], c.names.size());
    EXPECT_THAT(names_of(r.body["items"]), ElementsAreArray(c.names));
  }
}

TEST_P(ResidentListTest, PagesAreCutFromTheOrderAndTotalCountsAll) {
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // Nine residents at four a page leave one for page 3. At three a page they fill three pages, so
  // page 4 is empty, but it is no error and still reports the total of nine.
  const std::vector<Case> cases = {
      {"page_size=3", {"李二", "李小", "钱五"}},
      {"page=2&page_size=3", {"张大", "张妻", "赵四"}},
      {"page=3&page_size=4", {"孤老"}},
      {"page=4&page_size=3", {}},
      {"page=9223372036854775807&page_size=2000", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = list(c.query);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["total"], kRegistryOrder.size());
    EXPECT_THAT(names_of(r.body["items"]), ElementsAreArray(c.names));
  }
}

TEST_P(ResidentListTest, ItemsCarryHouseholdGroupTagsAndAge) {
  auto r = list("q=" + query_encode("张大"));
  ASSERT_EQ(r.status, 200) << r.raw;
  // The search finds 张大 by name and 张妻 through the name of her household's head, so the head is
  // item 0 and the wife item 1.
  ASSERT_EQ(r.body["items"].size(), 2u);
  const json& head = r.body["items"][0];
  EXPECT_EQ(head["head_name"], "张大");
  EXPECT_EQ(head["household_no"], "A001");
  EXPECT_EQ(head["group_id"], g10_);
  EXPECT_EQ(head["group_name"], "10组");
  EXPECT_EQ(head["house_address"], "东街1号");
  EXPECT_EQ(head["room_no"], "101");
  EXPECT_EQ(head["building"], "3栋");
  EXPECT_EQ(head["age"], 70);
  EXPECT_EQ(head["life_status"], "在世");
  EXPECT_EQ(head["phone"], "13900001111");
  EXPECT_EQ(r.body["items"][1]["age"], 65);  // from the number alone
  EXPECT_TRUE(r.body["items"][1]["birth_date"].is_null());

  auto tagged = list("q=" + query_encode("钱五")).body["items"][0];
  EXPECT_EQ(tagged["special_tags"], "退役军人");
  EXPECT_EQ(tagged["birth_date"], "1950-01-01");

  auto viewer = list("q=" + query_encode("张大"), svc().token_for("viewer"));
  // A viewer's list is always answered as not online. The line after next shows an administrator
  // getting the same masking by asking for online=false.
  EXPECT_EQ(viewer.body["online"], false);
  EXPECT_EQ(viewer.body["items"][0]["phone"], "139****1111");
  EXPECT_EQ(list("online=false&q=" + query_encode("张大")).body["items"][0]["phone"], "139****1111");

  // The household a deceased resident left.
  sql_exec("UPDATE residents SET last_household_id=household_id, household_id=NULL WHERE name=%s", {"故人"});
  auto gone = list("life_status=" + query_encode("去世")).body["items"][0];
  EXPECT_EQ(gone["last_household_no"], "A001");
  EXPECT_EQ(gone["last_head_name"], "张大");
  EXPECT_EQ(gone["death_date"], "2023-05-01");
}

TEST_P(ResidentListTest, AResidentWhoseHouseholdIsGoneCountsAsWithoutOne) {
  const auto hh = household("Z001", g10_, std::nullopt, "消失户");
  resident({{"name", "悬空"}, {"household_id", hh}, {"relation", "户主"}});
  // Deleted by SQL, so nothing clears the resident's household_id, which now points at a row that
  // does not exist.
  sql_exec("DELETE FROM households WHERE id=%s", {hh});

  std::vector<std::string> all = kRegistryOrder;
  // Placed just before 孤老: as a head the new resident precedes 孤老, who is none, and having been
  // created later follows 独居户主 by id.
  all.insert(all.end() - 1, "悬空");  // without a household: heads first, then by id
  EXPECT_THAT(names_of(list("").body["items"]), ElementsAreArray(all));
  EXPECT_THAT(names_of(list("group_id=none").body["items"]),
              ElementsAreArray({"王三", "独居户主", "悬空", "孤老"}));
  // The vanished household belonged to this group, but with the household gone nothing links the
  // resident to the group any more, so the filter must not find 悬空.
  EXPECT_THAT(names_of(list("group_id=" + std::to_string(g10_)).body["items"]),
              ElementsAreArray({"钱五", "张大", "张妻"}));
}

// The list's indexes are there once the service has started, on either engine.
TEST_P(ResidentsTest, TheListsIndexesExistOnEitherEngine) {
  ASSERT_EQ(list("").status, 200);
  const bool sqlite = GetParam() == Backend::sqlite;
  for (const char* name : {"idx_live_status", "idx_live_search", "idx_household_live", "idx_birth_live"}) {
    SCOPED_TRACE(name);
    // SQLite index names are shared by the whole database, so they carry the table's name in
    // front, while MariaDB's belong to their table. MariaDB's statistics view has a row for each
    // column of an index, hence the DISTINCT.
    auto rows = sqlite ? sql_rows("SELECT name FROM sqlite_master WHERE type='index' AND name=%s",
                                  {std::string("residents_") + name})
                       : sql_rows(
                             "SELECT DISTINCT index_name FROM information_schema.statistics "
                             "WHERE table_schema=DATABASE() AND table_name='residents' AND index_name=%s",
                             {name});
    EXPECT_EQ(rows.size(), 1u);
  }
  ASSERT_EQ(list("").status, 200);  // and a second time is no error
}

// Past a thousand matches the page is read group by group instead of being
// sorted whole; both ways give the registry order.
TEST_P(ResidentsTest, LargeListsKeepTheRegistryOrderOnEveryPage) {
  struct Member {
    std::int64_t id;
    std::string name;
    int group_rank;  // position of the group in the order; 3 = ungrouped, 4 = no household
    std::string household_no;
    std::int64_t household_id;
    bool head;
  };
  std::vector<Member> members;
  const std::int64_t ga = group("甲组", 1);
  const std::int64_t g10 = group("10组", 0);
  const std::int64_t g2 = group("2组", 0);
  // Each group's id with its expected place: 2组 before 10组 by number, both with sort order 0, then
  // 甲组 with sort order 1. A household's group_rank below is taken from here, so the expected order
  // does not rest on the service.
  const std::vector<std::pair<std::int64_t, int>> groups = {{g2, 0}, {g10, 1}, {ga, 2}};
  const auto ho = house("1栋", "1", "村东");

  db::write(svc().db(), [&](db::Connection& c) {
    unsigned seed = 7;
    // A small linear congruential generator with a fixed seed, so each run builds the same data.
    // Unsigned overflow wraps by definition, and the low eight bits are dropped because they
    // repeat after few steps.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    for (int h = 0; h < 120; ++h) {
      const int slot = static_cast<int>(next() % 4);  // three groups and "ungrouped"
      const std::optional<std::int64_t> gid = slot < 3 ? std::optional(groups[slot].first) : std::nullopt;
      const int rank = slot < 3 ? groups[slot].second : 3;
      // Repeated and empty household numbers: the id breaks the tie.
      const std::string no = h % 10 == 0 ? "" : "H" + std::to_string(next() % 40);
      const std::int64_t hid =
          c.exec(
               "INSERT INTO households (household_no, group_id, house_id, head_name) VALUES (%s, %s, %s, '')",
               {no, gid ? json(*gid) : json(nullptr), ho})
              .lastrowid;
      // Between 5 and 14 members, with the head at a random place among them, so that sorting by
      // id alone would put most heads wrong.
      const int size = 5 + static_cast<int>(next() % 10);
      const int head_at = static_cast<int>(next() % size);
      for (int k = 0; k < size; ++k) {
        const std::string name = "户" + std::to_string(h) + "-" + std::to_string(k);
        const bool head = k == head_at;
        const std::int64_t rid =
            c.exec("INSERT INTO residents (household_id, name, relation, gender) VALUES (%s, %s, %s, %s)",
                   {hid, name, head ? "户主" : "子", k % 2 ? "男" : "女"})
                .lastrowid;
        members.push_back({rid, name, rank, no, hid, head});
      }
    }
    // Every seventh of the residents without a household is a head (k = 3, 10, 17 and 24), so the
    // rule of heads first is tested here too, among rows that share all the earlier keys.
    for (int k = 0; k < 25; ++k) {
      const std::string name = "散" + std::to_string(k);
      const bool head = k % 7 == 3;
      const std::int64_t rid =
          c.exec("INSERT INTO residents (household_id, name, relation, gender) VALUES (NULL, %s, %s, '男')",
                 {name, head ? "户主" : ""})
              .lastrowid;
      members.push_back({rid, name, 4, "", 0, head});
    }
  });
  // Below a thousand matches the list would take its other path and the test would pass without
  // reaching the one it is for.
  ASSERT_GT(members.size(), 1000u);
  // The head flags are swapped between the two tuples, because false sorts before true. If a is a
  // head and b is not, a's tuple holds false and b's true, so a comes first. The other keys
  // ascend, and the id settles what is left.
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return std::tie(a.group_rank, a.household_no, a.household_id, b.head, a.id) <
           std::tie(b.group_rank, b.household_no, b.household_id, a.head, b.id);
  });
  std::vector<std::string> expected;
  for (const auto& m : members) expected.push_back(m.name);

  auto page_of = [&](const std::string& query, int page, int size) {
    auto r = list(query + "&page=" + std::to_string(page) + "&page_size=" + std::to_string(size));
    EXPECT_EQ(r.status, 200) << r.raw;
    return r;
  };
  // Pages that start at a group's edge, inside a group and at the end.
  for (int size : {500, 7, 333}) {
    SCOPED_TRACE(size);
    // Rounded up, so that a last page that is only partly filled counts: 1,165 names at 500 a page
    // would be (1165 + 499) / 500 = 3 pages. The loop also asks for the page after the last.
    const int pages = static_cast<int>((expected.size() + size - 1) / size);
    for (int page : {1, 2, pages / 2, pages - 1, pages, pages + 1}) {
      if (page < 1) continue;
      SCOPED_TRACE(page);
      auto r = page_of("life_status=" + query_encode("在世"), page, size);
      EXPECT_EQ(r.body["total"], expected.size());
      // Both ends are held to the size of the list, so the page after the last gives an empty
      // slice and not an iterator past the end.
      const std::size_t from = std::min(expected.size(), static_cast<std::size_t>(page - 1) * size);
      const std::size_t to = std::min(expected.size(), from + size);
      EXPECT_THAT(names_of(r.body["items"]),
                  ElementsAreArray(std::vector<std::string>(expected.begin() + from, expected.begin() + to)));
    }
  }

  // A search that every household's house matches walks the same way.
  auto r = page_of("q=" + query_encode("村东"), 2, 100);
  // The households share the one house in 村东, so the search matches each resident with a household
  // and none without. Keeping the sorted order while leaving out rank 4 gives the expected list.
  std::vector<std::string> housed;
  for (const auto& m : members)
    if (m.group_rank < 4) housed.push_back(m.name);
  EXPECT_EQ(r.body["total"], housed.size());
  // Page 2 at 100 a page is entries 100 to 199. The slice exists for certain, since 120 households
  // of at least five make 600 names or more.
  EXPECT_THAT(names_of(r.body["items"]),
              ElementsAreArray(std::vector<std::string>(housed.begin() + 100, housed.begin() + 200)));

  // A null household number orders like an empty one.
  sql_exec("UPDATE households SET household_no=NULL WHERE household_no=''");
  // One page holds the whole list: at most 120 * 14 + 25 = 1,705 residents, below the largest page
  // size of 2,000. The expected order is unchanged because the empty numbers already sorted first.
  r = page_of("", 1, 2000);
  EXPECT_THAT(names_of(r.body["items"]), ElementsAreArray(expected));
}

// ---- totals kept between lists ----------------------------------------------------

// A list's total may be kept from an earlier list; every kind of change to
// what the filters read, through the routes or straight into the database,
// is seen by the next list.
TEST_P(ResidentListTest, TotalsFollowEveryChangeToTheRegistry) {
  // Each query reads a different part of the registry: names, groups, missing groups, houses,
  // archives and ages. Between them, each change below moves at least one total.
  const std::vector<std::string> queries = {"",
                                            "q=" + query_encode("王"),
                                            "group_id=" + std::to_string(g10_),
                                            "group_id=none",
                                            "building=" + query_encode("栋"),
                                            "special=veteran",
                                            "age_min=60"};
  // With every match on the page, a kept total that went stale shows.
  auto totals = [&] {
    std::vector<std::int64_t> out;
    for (const auto& q : queries) {
      auto r = list(q + "&page_size=2000");
      EXPECT_EQ(r.status, 200) << r.raw;
      // The items are read from the database for this answer, so their number is the truth that a
      // kept total is held against.
      EXPECT_EQ(r.body["total"], r.body["items"].size()) << q;
      out.push_back(r.body.value("total", std::int64_t{-1}));
    }
    return out;
  };
  // Looked up when it is called, since earlier changes rename and move people. Only the value is
  // bound as a parameter, so table and column must be constants from the test. A missing row
  // throws in at(0).
  auto id_of = [&](const char* table, const char* column, const std::string& value) {
    return sql_rows(std::string("SELECT id FROM ") + table + " WHERE " + column + "=%s", {value})
        .at(0)["id"]
        .get<std::int64_t>();
  };
  const auto hh_a = id_of("households", "household_no", "A001");
  const auto hh_b = id_of("households", "household_no", "B001");
  const auto hh_c = id_of("households", "household_no", "C001");
  const auto hh_e = id_of("households", "household_no", "A000");
  const auto g_last = id_of("village_groups", "name", "一组");
  const auto ho_b = id_of("houses", "room_no", "2_1");
  auto ok = [](const Reply& r) { EXPECT_EQ(r.status, 200) << r.raw; };
  const std::string resident_path = "/api/residents/";

  struct Change {
    std::string what;
    std::function<void()> apply;
  };
  // The changes build on one another and must stay in this order; a name used by one must still
  // exist when its turn comes. The households, groups and houses are looked up beforehand because
  // their rows stay while their names change.
  const std::vector<Change> changes = {
      {"a resident added",
       [&] {
         resident({{"name", "王新"}, {"household_id", hh_a}, {"relation", "子"}});
       }},
      {"a resident renamed",
       [&] {
         ok(svc().put(resident_path + std::to_string(id_of("residents", "name", "李小")),
                      {{"name", "王小"}, {"household_id", hh_b}, {"relation", "子"}}, admin_));
       }},
      {"a resident moved to another household",
       [&] {
         // 李二 goes from 2组 to a household in 10组 that has no house, so the total for that group
         // rises and the one for buildings with 栋 falls.
         ok(svc().put(resident_path + std::to_string(id_of("residents", "name", "李二")),
                      {{"name", "李二"}, {"household_id", hh_e}, {"relation", "子"}}, admin_));
       }},
      {"a resident put in the recycle bin",
       [&] { ok(svc().del(resident_path + std::to_string(id_of("residents", "name", "张妻")), admin_)); }},
      {"a group renamed",
       [&] {
         // Nobody's own row changes, but 赵四 belongs to this group and is now found by the search
         // for 王 through the group's new name.
         ok(svc().put("/api/groups/" + std::to_string(g_last), {{"name", "王庄"}, {"sort_order", 5}},
                      admin_));
       }},
      {"a household moved to another group",
       [&] {
         ok(svc().put("/api/households/" + std::to_string(hh_c) + "/group", {{"group_id", g10_}}, admin_));
       }},
      {"a house changed",
       [&] {
         // 5号楼 no longer contains 栋, so the residents of that household leave the building filter
         // although only the house was saved.
         ok(svc().put("/api/houses/" + std::to_string(ho_b),
                      {{"building", "5号楼"}, {"room_no", "2_1"}, {"address", "西街%号"}}, admin_));
       }},
      {"an archive added outside the service",
       [&] {
         sql_exec("INSERT INTO veterans (resident_id) VALUES (%s)", {id_of("residents", "name", "孤老")});
       }},
      // A database that lost one of the triggers marking its changes (made
      // again by the list, then marking the next change).
      {"a change the registry stamp misses",
       [&] {
         // Only SQLite loses the trigger here. On MariaDB the case is simply another change made
         // outside the service.
         if (GetParam() == Backend::sqlite) sql_exec("DROP TRIGGER residents_registry_stamp_update");
         sql_exec("UPDATE residents SET life_status='去世' WHERE name=%s", {"孤老"});
       }},
      {"a death recorded outside the service",
       [&] { sql_exec("UPDATE residents SET life_status='去世' WHERE name=%s", {"独居户主"}); }},
  };
  auto before = totals();
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply();
    const auto after = totals();
    // At least one of the totals must differ, or the case would prove nothing. That each total is
    // right was already checked inside totals().
    EXPECT_NE(after, before) << "the change moves no total here";
    before = after;
  }
}

// Another program holding the write lock never holds up a list, not even the
// list that finds the registry stamp gone and has it made again.
TEST(ResidentListLocks, ListsDoNotWaitForAWriterWhileTheStampIsMadeAgain) {
  tamsu::testing::TestService svc;
  const std::string admin = svc.admin_token();
  // Dropped before the writer takes its lock, as dropping a trigger is itself a write and would
  // have to wait.
  db::write(svc.db(), [](db::Connection& c) { c.exec("DROP TRIGGER residents_registry_stamp_update"); });
  // A connection of its own to the same database file, so the lock stands between two connections,
  // as it would with another program.
  db::SqliteConnection writer(svc.config().sqlite_path);
  writer.begin(true);
  // From here until the commit the writer holds SQLite's one write lock. Readers may go on, but
  // anything that tries to make the trigger again cannot write.
  writer.exec("INSERT INTO residents (name) VALUES ('写入中')");
  const auto started = std::chrono::steady_clock::now();
  // Several rounds, so that a wait on each request would add up and exceed the limit, not just a
  // wait on the first one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(svc.get("/api/residents?q=%E5%86%99", admin).status, 200);
    EXPECT_EQ(svc.get("/api/check/id_card?id_card=110101199003071234", admin).status, 200);
  }
  // Measured before the commit, so the time covers only requests made while the lock was held.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  writer.commit();
  // Made again once the writer is done.
  bool restored = false;
  // Asks for the list again each time, since it is a list that has the trigger made anew. A
  // hundred tries with pauses of 50 ms allow about five seconds before the test gives up.
  for (int i = 0; i < 100 && !restored; ++i) {
    svc.get("/api/residents", admin);
    restored =
        !db::read(svc.db(), [](db::Connection& c) {
           return c.query("SELECT name FROM sqlite_master WHERE name='residents_registry_stamp_update'");
         }).empty();
    if (!restored) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(restored);
  writer.close();
}

// A page past the first groups is found by skipping whole groups by their
// counts; a change before the page moves it, kept counts or not.
TEST_P(ResidentsTest, ALaterPageFollowsAChangeBeforeIt) {
  const std::int64_t g1 = group("1组");
  const std::int64_t g2 = group("2组");
  std::int64_t first_household = 0;
  db::write(svc().db(), [&](db::Connection& c) {
    // More than the few thousand matches that are sorted whole.
    for (int h = 0; h < 1300; ++h) {
      // 700 households of four put 2,800 residents in 1组 and the other 600 put 2,400 in 2组, 5,200
      // together.
      const std::int64_t gid = h < 700 ? g1 : g2;
      char no[16];
      // Padded with zeros so that the numbers sort as text in the order of h; without that, H10
      // would come before H2.
      std::snprintf(no, sizeof no, "H%05d", h);
      const std::int64_t hid =
          c.exec("INSERT INTO households (household_no, group_id, head_name) VALUES (%s, %s, '')", {no, gid})
              .lastrowid;
      if (h == 0) first_household = hid;
      for (int k = 0; k < 4; ++k)
        c.exec("INSERT INTO residents (household_id, name, relation) VALUES (%s, %s, %s)",
               {hid, "户" + std::to_string(h) + "-" + std::to_string(k), k == 0 ? "户主" : "子"});
    }
  });

  struct Case {
    std::string query;
    int page;  // it and the page before hold the names around the change
  };
  // With 100 to a page, page 30 holds positions 2,900 to 2,999 counted from zero, so reaching it
  // means passing the 2,800 of 1组. Page 20 of the single group, positions 1,900 to 1,999, has no
  // whole group to skip.
  const std::vector<Case> cases = {
      {"", 30},                                     // past all of 1组 (2,800 residents)
      {"group_id=" + std::to_string(g1), 20},       // deep within one group
      {"life_status=" + query_encode("在世"), 29},  // ending just before 2组
  };
  auto page = [&](const std::string& query, int n) {
    auto r = list(query + "&page_size=100&page=" + std::to_string(n));
    EXPECT_EQ(r.status, 200) << r.raw;
    return r;
  };
  std::vector<std::vector<std::string>> around;
  std::vector<std::int64_t> totals;
  for (const auto& c : cases) {
    // The page before and the page itself are joined into 200 names, read before the change. These
    // requests also give the service the chance to keep counts that the change must then make
    // void.
    auto names = names_of(page(c.query, c.page - 1).body["items"]);
    auto r = page(c.query, c.page);
    const auto next = names_of(r.body["items"]);
    names.insert(names.end(), next.begin(), next.end());
    around.push_back(names);
    totals.push_back(r.body["total"].get<std::int64_t>());
  }

  // Another member of the first household: everything after it moves by one.
  resident({{"name", "新成员"}, {"household_id", first_household}, {"relation", "子"}});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].query);
    auto r = page(cases[i].query, cases[i].page);
    EXPECT_EQ(r.body["total"], totals[i] + 1);
    // The new member sorts fifth in the first household and pushes the rest back by one. In the
    // joined names the page was 100 to 199, so it must now be 99 to 198: it gains the last name of
    // the page before and loses its own last.
    EXPECT_THAT(names_of(r.body["items"]),
                ElementsAreArray(std::vector<std::string>(around[i].begin() + 99, around[i].begin() + 199)));
  }
}

// The stamps' triggers are not looked for on every list: one lost anyway is
// noticed within moments (the change it missed counted), and once it is made
// again the next change is counted at once.
TEST_P(ResidentsTest, AListSoonNoticesALostStampTrigger) {
  for (const char* name : {"甲", "乙", "丙"}) resident({{"name", name}});
  auto total = [&] { return list("").body["total"].get<std::int64_t>(); };
  // Also makes the service count once while the trigger is still there, so there is a total that
  // could go stale.
  ASSERT_EQ(total(), 3);
  // The two engines name the trigger on changes to this table differently, and the lookup further
  // down needs the same name.
  const std::string trigger = GetParam() == tamsu::testing::Backend::sqlite
                                  ? "residents_registry_stamp_update"
                                  : "residents_table_stamp_update";
  sql_exec("DROP TRIGGER " + trigger);
  sql_exec("UPDATE residents SET life_status='去世' WHERE name='甲'");
  // One deadline for both waits below, first for the right count and then for the trigger, so
  // together they take about five seconds at most.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::int64_t seen = total();
  // A list straight after the change may still give 3, because the lost trigger left no mark. The
  // loop therefore waits for 2 and does not demand it at once.
  while (seen != 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = total();
  }
  EXPECT_EQ(seen, 2) << "the change the lost trigger missed is never counted";

  const auto trigger_back = [&] {
    const std::string sql = GetParam() == tamsu::testing::Backend::sqlite
                                ? "SELECT name FROM sqlite_master WHERE type='trigger' AND name=%s"
                                : "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS "
                                  "WHERE TRIGGER_SCHEMA=DATABASE() AND TRIGGER_NAME=%s";
    return !db::read(svc().db(), [&](db::Connection& c) { return c.query(sql, {trigger}); }).empty();
  };
  // The lists asked for here are what gets the trigger made again; waiting without them would not
  // bring it back.
  while (!trigger_back() && std::chrono::steady_clock::now() < until) {
    total();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(trigger_back());
  // One more list with the trigger in place, so that a fresh total can be kept before the next
  // change.
  total();
  sql_exec("UPDATE residents SET life_status='去世' WHERE name='乙'");
  // No waiting this time: the trigger marks the change, so the very next list must count it. Of
  // the three residents two are now deceased, which leaves one.
  EXPECT_EQ(total(), 1);
}

// A township-sized group is walked a range of households at a time (and a
// deep page from the mark kept before it): every page, read alone or one
// after another, is the slice of the registry order it stands for, also
// where a search matches one member in a few.
TEST_P(ResidentsTest, DeepPagesOfALargeGroupAreSlicesOfTheWholeOrder) {
  struct Member {
    std::int64_t id;
    std::string name;
    int group_rank;  // 0 the large group, 1 two groups that tie, 2 ungrouped, 3 no household
    std::string household_no;
    std::int64_t household_id;
    bool head;
    bool group_big;
    bool matches;  // the search for 王
  };
  std::vector<Member> members;
  const std::int64_t big = group("1组", 0);
  // Same name and same sort order, so the two groups share a rank and their households are mixed
  // by household number. Walking one group to its end before the other would give a wrong order.
  const std::int64_t tie_a = group("同名组", 1);
  const std::int64_t tie_b = group("同名组", 1);
  db::write(svc().db(), [&](db::Connection& c) {
    unsigned seed = 11;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 100000; };
    for (int h = 0; h < 1750; ++h) {
      // 1,400 households fall to the large group, 330 to the two that tie and 20 to none.
      const int rank = h < 1400 ? 0 : h < 1730 ? 1 : 2;
      const std::optional<std::int64_t> gid = rank == 0   ? std::optional(big)
                                              : rank == 1 ? std::optional(next() % 2 ? tie_a : tie_b)
                                                          : std::nullopt;
      // Households numbered out of their order of entry, some alike, some not at all.
      const std::string no = h % 23 == 0 ? "" : "H" + std::to_string(next() % 600);
      // A search also matches the name of the household's head, so one household in ten or so
      // matches with all its members. In the others only the members whose own name has 王 match,
      // about one in four.
      const bool head_matches = next() % 10 == 0;
      const std::int64_t hid =
          c.exec("INSERT INTO households (household_no, group_id, head_name) VALUES (%s, %s, %s)",
                 {no, gid ? json(*gid) : json(nullptr), head_matches ? "王户主" : "李户主"})
              .lastrowid;
      const int size = 1 + static_cast<int>(next() % 7);
      // One value more than there are members: when head_at equals size, no member is the head and
      // the household is ordered by id alone.
      const int head_at = static_cast<int>(next() % (size + 1));  // now and then no head
      for (int k = 0; k < size; ++k) {
        const bool own_match = next() % 4 == 0;
        const std::string name =
            std::string(own_match ? "王" : "李") + std::to_string(h) + "-" + std::to_string(k);
        const bool head = k == head_at;
        const std::int64_t rid =
            c.exec("INSERT INTO residents (household_id, name, relation) VALUES (%s, %s, %s)",
                   {hid, name, head ? "户主" : "子"})
                .lastrowid;
        // matches records what the search for 王 should find, by the member's own name or by the
        // head's, so the expected result is known without asking the service.
        members.push_back({rid, name, rank, no, hid, head, rank == 0, own_match || head_matches});
      }
    }
    for (int k = 0; k < 30; ++k) {
      const std::string name = "散" + std::to_string(k);
      const std::int64_t rid =
          c.exec("INSERT INTO residents (household_id, name, relation) VALUES (NULL, %s, '')", {name})
              .lastrowid;
      members.push_back({rid, name, 3, "", 0, false, false, false});
    }
  });
  // Heads first through swapped flags, as in the test of large lists above. The tied groups have
  // one rank, so the household number decides between them.
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return std::tie(a.group_rank, a.household_no, a.household_id, b.head, a.id) <
           std::tie(b.group_rank, b.household_no, b.household_id, a.head, b.id);
  });
  // Filled in one pass over the sorted members, so the two narrower lists keep the registry order
  // without sorting again.
  std::vector<std::string> all, searched, in_big;
  for (const auto& m : members) {
    all.push_back(m.name);
    if (m.group_big && m.matches) searched.push_back(m.name);
    if (m.group_big) in_big.push_back(m.name);
  }
  ASSERT_GT(all.size(), 5000u);       // past what is sorted whole
  ASSERT_GT(searched.size(), 1000u);  // within one group, past what is collected

  auto page_of = [&](const std::string& query, std::size_t page, std::size_t size) {
    auto r = list(query + "&page=" + std::to_string(page) + "&page_size=" + std::to_string(size));
    EXPECT_EQ(r.status, 200) << r.raw;
    return names_of(r.body["items"]);
  };
  // Pages count from 1: page 2 at 13 a page is entries 13 to 25. Page 0 would make the unsigned
  // subtraction wrap, so callers must pass at least 1.
  auto slice = [](const std::vector<std::string>& v, std::size_t page, std::size_t size) {
    const std::size_t from = std::min(v.size(), (page - 1) * size);
    return std::vector<std::string>(v.begin() + from, v.begin() + std::min(v.size(), from + size));
  };
  struct Case {
    std::string query;
    // A reference to one of the three lists above, which must therefore outlive the cases and stay
    // unchanged while they run.
    const std::vector<std::string>& expected;
    std::size_t walk_size;  // read one page after another
    std::size_t deep_size;  // read alone, here and there
  };
  const std::vector<Case> cases = {
      {"", all, 700, 7},
      {"q=" + query_encode("王") + "&group_id=" + std::to_string(big), searched, 90, 13},
      // Pages shorter than a household.
      {"group_id=" + std::to_string(big), in_big, 2000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> walked;
    // Goes on for one more page when exactly the expected number has been read, so that surplus
    // rows would show. The bound also ends the loop if the service kept answering with rows for
    // ever.
    for (std::size_t page = 1; walked.size() < c.expected.size() + 1; ++page) {
      const auto names = page_of(c.query, page, c.walk_size);
      if (names.empty()) break;
      walked.insert(walked.end(), names.begin(), names.end());
    }
    EXPECT_THAT(walked, ElementsAreArray(c.expected));
    const std::size_t pages = (c.expected.size() + c.deep_size - 1) / c.deep_size;
    // Jumps back and forth on purpose, so that a page is seldom asked for right after the one
    // before it. Pages 40 and 41 are neighbours but are read apart, with others in between, and
    // each must still be its own slice.
    for (std::size_t page :
         {pages - 1, std::size_t{40}, pages / 2, std::size_t{1}, std::size_t{41}, pages, pages / 3}) {
      SCOPED_TRACE(page);
      EXPECT_THAT(page_of(c.query, page, c.deep_size),
                  ElementsAreArray(slice(c.expected, page, c.deep_size)));
    }
  }
}

// Parameterised tests run only for a suite that is instantiated, so each of the two fixtures needs
// its line, even though one derives from the other. The lock test is a plain TEST on SQLite and
// needs none.
TAMSU_ON_BOTH_ENGINES(ResidentsTest);
TAMSU_ON_BOTH_ENGINES(ResidentListTest);

}  // namespace
}  // namespace tamsu::registry
