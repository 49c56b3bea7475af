// Village groups: their list and upkeep, the households of a group and moving
// a household between groups, on both database engines.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;
using tamsu::testing::Backend;
using tamsu::testing::TestService;

// Adds short helpers to the shared service fixture. Groups and households are created through the
// API paths, so their input is checked and logged like any client's, which the log counts below
// depend on.
class VillageGroupsTest : public tamsu::testing::ServiceTest {
 protected:
  std::int64_t add_group(const json& body) { return create_id("/api/groups", body); }

  std::int64_t add_household(const json& body) { return create_id("/api/households", body); }

  // Keeps the order of the items, so comparing the result checks sorting and paging as well as
  // membership. An item without a name yields an empty string, while a null name would throw.
  std::vector<std::string> names(const json& items) {
    std::vector<std::string> out;
    for (const auto& it : items) out.push_back(it.value("name", ""));
    return out;
  }
};

TEST_P(VillageGroupsTest, ListOrdersBySortOrderAndCountsLiveHouseholds) {
  const std::int64_t two = add_group({{"name", " 二组 "},
                                      {"code", " E "},
                                      {"leader_name", "李四"},
                                      {"phone", "13800001111"},
                                      {"sort_order", 2}});
  // The sort order may arrive as numeric text. The empty one on the next group is accepted too and
  // sorts ahead of 1, so that group leads the list.
  const std::int64_t one = add_group({{"name", "一组"}, {"sort_order", "1"}});
  const std::int64_t plain = add_group({{"name", "三组"}, {"sort_order", ""}});
  add_household({{"head_name", "甲"}, {"group_id", two}});
  add_household({{"head_name", "乙"}, {"group_id", two}});
  // Deleted again on the next line, so the group has had three households but must report a count
  // of 2.
  const std::int64_t gone = add_household({{"head_name", "丙"}, {"group_id", two}});
  ASSERT_EQ(svc().del("/api/households/" + std::to_string(gone), admin_).status, 200);

  auto r = svc().get("/api/groups", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["total"], 3);
  EXPECT_EQ(names(r.body["items"]), (std::vector<std::string>{"三组", "一组", "二组"}));
  // A reference into r.body that is still used after the loop below, so r must not be reassigned;
  // the loop keeps its responses in a variable of its own.
  const json& g2 = r.body["items"][2];
  EXPECT_EQ(g2["id"], two);
  EXPECT_EQ(g2["code"], "E");  // stored trimmed
  EXPECT_EQ(g2["household_count"], 2);
  // A group without households is still listed, with a count of 0.
  EXPECT_EQ(r.body["items"][0]["household_count"], 0);
  EXPECT_EQ(r.body["items"][0]["id"], plain);
  // The creation time must arrive as plain text to the second, in the same shape from both
  // engines.
  EXPECT_TRUE(std::regex_match(g2["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));

  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // Each query maps to the exact names expected, in order. The digits 0000111 sit in the middle of
  // 13800001111, so the search works on the full number, not the masked form. With three groups
  // and a page size of 2, the second page holds just the last.
  const std::vector<Case> cases = {
      {"q=0000111", {"二组"}},    // the leader's phone digits
      {"q=%E6%9D%8E", {"二组"}},  // 李, the leader's name
      {"q=e", {"二组"}},          // the code, in any letter case
      {"q=%25", {}},              // literally a percent sign
      {"page_size=2", {"三组", "一组"}},
      {"page_size=2&page=2", {"二组"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto l = svc().get("/api/groups?" + c.query, admin_);
    ASSERT_EQ(l.status, 200) << l.raw;
    EXPECT_EQ(names(l.body["items"]), c.names);
  }

  // The leader's mobile number is masked for viewers and for online=false.
  EXPECT_EQ(g2["phone"], "13800001111");
  // Masking keeps the first three and last four digits, so 13800001111 becomes 138****1111. An
  // administrator gets this form on request, a viewer without asking.
  EXPECT_EQ(svc().get("/api/groups?online=false", admin_).body["items"][2]["phone"], "138****1111");
  EXPECT_EQ(svc().get("/api/groups", svc().token_for("viewer")).body["items"][2]["phone"], "138****1111");
  // The flag accepts no arbitrary text: an unrecognised value is rejected instead of falling back
  // to a default.
  EXPECT_EQ(svc().get("/api/groups?online=maybe", admin_).status, 422);

  auto options = svc().get("/api/groups/options", admin_);
  ASSERT_EQ(options.status, 200);
  // The options follow the same order as the list, and a code that was never given comes back as
  // an empty string, not null. Comparing the whole object also proves that the leader's phone is
  // not included.
  EXPECT_EQ(options.body["items"][1], (json{{"id", one}, {"name", "一组"}, {"code", ""}}));
  EXPECT_EQ(options.body["items"].size(), 3u);
}

TEST_P(VillageGroupsTest, CreateAndUpdateRefuseABlankNameAndLog) {
  // A name of blanks is well-formed input that fails after trimming, hence 400 with a message for
  // the user. A missing name or an unusable sort order is malformed and gives 422.
  auto blank = svc().post("/api/groups", {{"name", "  "}}, admin_);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body["detail"], "请填写组别名称");
  EXPECT_EQ(svc().post("/api/groups", json::object(), admin_).status, 422);
  EXPECT_EQ(svc().post("/api/groups", {{"name", "一组"}, {"sort_order", "x"}}, admin_).status, 422);
  // 3000000000 is above 2147483647, the largest signed 32-bit value, so it is refused before it
  // could overflow such a column.
  EXPECT_EQ(svc().post("/api/groups", {{"name", "一组"}, {"sort_order", 3000000000LL}}, admin_).status, 422);

  const std::int64_t id = add_group({{"name", "一组"}});
  // Two groups may share a name.
  const std::int64_t twin = add_group({{"name", "一组"}});
  EXPECT_NE(id, twin);

  auto r = svc().put("/api/groups/" + std::to_string(id), {{"name", " 新一组 "}, {"sort_order", 5}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}}));
  // The body is valid here, so the 404 comes from the unknown id alone.
  auto missing = svc().put("/api/groups/999", {{"name", "x"}}, admin_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["detail"], "组别不存在");
  EXPECT_EQ(svc().put("/api/groups/" + std::to_string(id), {{"name", ""}}, admin_).status, 400);

  auto logs = op_logs("group");
  // Two creations and one update make three entries; the refused requests before and between them
  // must leave none.
  ASSERT_EQ(logs.size(), 3u);
  // Entries come oldest first, so index 2 is the update. Its detail is the new name as trimmed,
  // not as sent.
  EXPECT_EQ(logs[2],
            (json{{"action", "update"}, {"target_type", "group"}, {"target_id", id}, {"detail", "新一组"}}));
}

TEST_P(VillageGroupsTest, DeleteIsRefusedWhileLiveHouseholdsBelong) {
  const std::int64_t gid = add_group({{"name", "一组"}});
  const std::int64_t live = add_household({{"head_name", "甲"}, {"group_id", gid}});
  // The second household goes to the recycle bin, so the refusal below must speak of 1 household,
  // not 2.
  const std::int64_t binned = add_household({{"head_name", "乙"}, {"group_id", gid}});
  ASSERT_EQ(svc().del("/api/households/" + std::to_string(binned), admin_).status, 200);

  auto refused = svc().del("/api/groups/" + std::to_string(gid), admin_);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["detail"], "仍有 1 户归属该组别，请先改挂其他组别或清空后再删");
  // The refusal must leave the group in place.
  EXPECT_EQ(svc().get("/api/groups", admin_).body["total"], 1);

  // A null group id detaches the last live household, which is what lets the same delete succeed
  // next.
  ASSERT_EQ(
      svc().put("/api/households/" + std::to_string(live) + "/group", {{"group_id", nullptr}}, admin_).status,
      200);
  auto r = svc().del("/api/groups/" + std::to_string(gid), admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(svc().get("/api/groups", admin_).body["total"], 0);
  // The household in the recycle bin keeps the stale group id.
  auto stale = db::read(svc().db(), [&](db::Connection& c) {
    return c.query_one("SELECT group_id FROM households WHERE id=%s", {binned});
  });
  EXPECT_EQ((*stale)["group_id"], gid);
  auto log = db::read(svc().db(), [](db::Connection& c) {
    return c.query_one("SELECT detail FROM op_logs WHERE target_type='group' AND action='delete'");
  });
  // The log keeps the group's name, since the row it would be looked up from has been deleted.
  EXPECT_EQ((*log)["detail"], "一组");
  // Deleting twice is not silently accepted: the second attempt finds no group.
  EXPECT_EQ(svc().del("/api/groups/" + std::to_string(gid), admin_).status, 404);
}

TEST_P(VillageGroupsTest, HouseholdsOfAGroupNewestFirstWithTheirHouse) {
  const std::int64_t gid = add_group({{"name", "一组"}});
  auto house = svc().post(
      "/api/houses", {{"building", "3栋"}, {"unit", "1"}, {"room_no", "301"}, {"address", "东街"}}, admin_);
  const std::int64_t older = add_household(
      {{"household_no", "H1"}, {"head_name", "甲"}, {"group_id", gid}, {"house_id", house.body["id"]}});
  const std::int64_t newer = add_household({{"household_no", "H2"}, {"head_name", "乙"}, {"group_id", gid}});
  // Belongs to no group, so it must stay out of the total of 2.
  add_household({{"head_name", "丙"}});

  auto r = svc().get("/api/groups/" + std::to_string(gid) + "/households", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["group"], (json{{"id", gid}, {"name", "一组"}}));
  EXPECT_EQ(r.body["total"], 2);
  ASSERT_EQ(r.body["items"].size(), 2u);
  // The household created last comes first, so creation order matters in this test.
  EXPECT_EQ(r.body["items"][0]["id"], newer);
  // The comparison covers the whole object, so a field added to this list must be added here too.
  // The house's address appears under the name house_address.
  EXPECT_EQ(r.body["items"][1], (json{{"id", older},
                                      {"household_no", "H1"},
                                      {"head_name", "甲"},
                                      {"building", "3栋"},
                                      {"unit", "1"},
                                      {"room_no", "301"},
                                      {"house_address", "东街"}}));
  // One item per page puts the older household on page 2, so paging follows the newest-first
  // order.
  auto paged = svc().get("/api/groups/" + std::to_string(gid) + "/households?page=2&page_size=1", admin_);
  EXPECT_EQ(paged.body["items"][0]["id"], older);
  // An unknown group is an error, not an empty list.
  EXPECT_EQ(svc().get("/api/groups/999/households", admin_).status, 404);
  EXPECT_EQ(svc().get("/api/groups/" + std::to_string(gid) + "/households?page_size=501", admin_).status,
            422);
}

TEST_P(VillageGroupsTest, MovingAHouseholdWritesHistoryAndLog) {
  const std::int64_t g1 = add_group({{"name", "一组"}});
  const std::int64_t g2 = add_group({{"name", "二组"}});
  const std::int64_t hid = add_household({{"head_name", "甲"}, {"group_id", g1}});
  const std::string path = "/api/households/" + std::to_string(hid) + "/group";

  struct Case {
    json group_id;
    std::string old_value, new_value, log;
  };
  // The cases form a chain and cannot be reordered: the household starts in the first group, and
  // each old value is what the previous case left behind. It moves to the second group, to none,
  // back to the first and to none again. Both 0 and an empty string clear the group, and a numeric
  // string works as an id.
  const std::vector<Case> cases = {
      {g2, std::to_string(g1), std::to_string(g2), "group=" + std::to_string(g2)},
      {0, std::to_string(g2), "", "group="},
      {std::to_string(g1), "", std::to_string(g1), "group=" + std::to_string(g1)},
      {"", std::to_string(g1), "", "group="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group_id.dump());
    auto r = svc().put(path, {{"group_id", c.group_id}}, admin_);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body, (json{{"ok", true}}));
    // The newest history row is the one just written, as nothing else changes data between the
    // request and this read. The callback's c is the connection and hides the loop's c.
    auto last = db::read(svc().db(), [](db::Connection& c) {
      return *c.query_one(
          "SELECT entity_type, entity_id, action, field_name, old_value, new_value, detail FROM change_logs "
          "ORDER BY id DESC LIMIT 1");
    });
    // A cleared group is recorded as an empty string, not null, and ids are stored as text.
    EXPECT_EQ(last, (json{{"entity_type", "household"},
                          {"entity_id", hid},
                          {"action", "update"},
                          {"field_name", "group_id"},
                          {"old_value", c.old_value},
                          {"new_value", c.new_value},
                          {"detail", "组别"}}));
    auto log = last_log();
    // The target id is removed first, so this comparison covers only the action, the target type
    // and the detail.
    log.erase("target_id");
    EXPECT_EQ(log, (json{{"action", "update"}, {"target_type", "household"}, {"detail", c.log}}));
  }

  // The household exists but the group named in the body does not, so the answer is 400; a 404 is
  // kept for a missing household.
  auto unknown = svc().put(path, {{"group_id", 999}}, admin_);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body["detail"], "组别不存在");
  EXPECT_EQ(svc().put(path, {{"group_id", "x"}}, admin_).status, 422);
  ASSERT_EQ(svc().del("/api/households/" + std::to_string(hid), admin_).status, 200);
  // The group sent is valid, so the 404 shows that a binned household can no longer be moved.
  auto binned = svc().put(path, {{"group_id", g1}}, admin_);
  EXPECT_EQ(binned.status, 404);
  EXPECT_EQ(binned.body["detail"], "户籍户不存在");
}

TEST_P(VillageGroupsTest, HostileInputsNeverFailTheServer) {
  const std::int64_t gid = add_group({{"name", "一组"}});
  const std::string group = "/api/groups/" + std::to_string(gid);
  struct Case {
    std::string method, path;
    json body;
    int status;
  };
  // Only the status is compared. The first search decodes to ' OR 1=1 -- and the second to a byte
  // that is not valid UTF-8. The largest 64-bit page number times 500 would overflow a plain
  // offset calculation, yet must give 200. Numbers are accepted as names and negative sort orders
  // are allowed. Only a group is created here, so household 1 does not exist.
  const std::vector<Case> cases = {
      {"GET", "/api/groups?q=%27%20OR%201%3D1%20--", nullptr, 200},
      {"GET", "/api/groups?q=%FF", nullptr, 200},
      {"GET", "/api/groups?page=9223372036854775807&page_size=500", nullptr, 200},
      {"GET", "/api/groups?page_size=501", nullptr, 422},
      {"POST", "/api/groups", {{"name", std::string(65, 'x')}}, 422},
      {"POST", "/api/groups", {{"name", "x"}, {"phone", json::object()}}, 422},
      {"POST", "/api/groups", {{"name", 7}, {"sort_order", -3}}, 200},
      {"PUT", group, "not an object", 422},
      {"PUT", "/api/groups/1.5", {{"name", "x"}}, 422},
      {"DELETE", "/api/groups/0", nullptr, 404},
      {"GET", "/api/groups/99999999999/households", nullptr, 404},
      {"PUT", "/api/households/1/group", {{"group_id", 99999999999999LL}}, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    // A null body is sent as no body at all, because dumping it would send the text null. The
    // plain string case is dumped with its quotes, so it is valid JSON that is not an object.
    auto r = svc().raw(c.method, c.path, c.body.is_null() ? "" : c.body.dump(),
                       {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(r.status, c.status) << r.raw;
  }
}

// Instantiates the suite for both engines; the TEST_P bodies above do not run without it.
TAMSU_ON_BOTH_ENGINES(VillageGroupsTest);

}  // namespace
}  // namespace tamsu::registry
