// Disputes: defaults on create, the list with its filters and `mine`, the
// contact phone masked as every phone is, and the upkeep, on both engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/household_ops/office_fixture.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;
using tamsu::testing::query_encode;

// Drives the dispute routes over HTTP and checks the answers, reading or changing the tables by
// SQL where an answer would not show enough. Each case first makes the grids, households and users
// it needs, then posts disputes that refer to them by id, and last reads the list, the stored row
// or the operation log. Disputes are posted in a deliberate order, because the list comes newest
// first and the log checks look at the latest entry or the exact sequence.
class DisputesTest : public OfficeTest {
 protected:
  // The query is appended as it stands, so a caller passes the leading "?" and encodes Chinese
  // values itself; an empty string asks for the unfiltered list.
  std::vector<std::string> titles(const std::string& query, const std::string& token) {
    return listed("/api/disputes" + query, token);
  }
};

TEST_P(DisputesTest, CreateFillsTheDefaultsAndTheListJoinsItsRecords) {
  const std::int64_t hid = add_household(add_house("A栋"), "A001", "张三");
  // The resident's name differs from the head's, so a list that joined the wrong record for either
  // of them would show here.
  const std::int64_t rid = add_resident({{"name", "张小三"}, {"household_id", hid}});
  const std::int64_t gid = create_id("/api/grids", {{"name", "一网格"}});
  // The padded texts, the date without leading zeros and the empty category are there to be
  // normalised; status, handler and close date are left out so that the route has to supply them.
  const std::int64_t id = add_dispute({{"title", " 邻里纠纷 "},
                                       {"household_id", hid},
                                       {"resident_id", rid},
                                       {"grid_id", gid},
                                       {"contact_name", " 张三 "},
                                       {"contact_phone", "13900002222"},
                                       {"content", "  排水沟堵塞  "},
                                       {"occur_date", "2024-3-5"},
                                       {"category", ""}});
  auto r = svc().get("/api/disputes", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["total"], 1);
  const json& d = r.body["items"][0];
  EXPECT_EQ(d["id"], id);
  EXPECT_EQ(d["title"], "邻里纠纷");
  EXPECT_EQ(d["category"], "矛盾调解");
  EXPECT_EQ(d["status"], "待处理");
  EXPECT_EQ(d["handler_name"], "系统管理员");  // the caller's display name
  // The recorder is kept as a user id beside the handler's name; admin_ is user 1.
  EXPECT_EQ(d["user_id"], 1);
  EXPECT_EQ(d["contact_name"], "张三");
  EXPECT_EQ(d["content"], "排水沟堵塞");
  EXPECT_EQ(d["occur_date"], "2024-03-05");
  // A date that was not sent reads as null, not as an empty string.
  EXPECT_EQ(d["close_date"], nullptr);
  EXPECT_EQ(d["head_name"], "张三");
  EXPECT_EQ(d["household_no"], "A001");
  EXPECT_EQ(d["grid_name"], "一网格");
  EXPECT_EQ(d["resident_name"], "张小三");
  EXPECT_TRUE(d["created_at"].is_string());

  // The contact's phone is masked like every other phone.
  EXPECT_EQ(d["contact_phone"], "13900002222");
  // online=false masks the number even for the administrator: the first three and last four digits
  // stay, so 13900002222 becomes 139****2222.
  EXPECT_EQ(svc().get("/api/disputes?online=false", admin_).body["items"][0]["contact_phone"], "139****2222");
  EXPECT_EQ(svc().get("/api/disputes", svc().token_for("viewer")).body["items"][0]["contact_phone"],
            "139****2222");
  // A viewer cannot lift the mask by asking for online=true.
  EXPECT_EQ(
      svc().get("/api/disputes?online=true", svc().token_for("viewer")).body["items"][0]["contact_phone"],
      "139****2222");

  // Without a display name the handler is the user name.
  const User bare = add_user("clerk", "staff");
  sql_exec("UPDATE users SET display_name='' WHERE id=%s", {bare.id});
  auto by_clerk = svc().post("/api/disputes", {{"title", "y"}}, bare.token);
  ASSERT_EQ(by_clerk.status, 200) << by_clerk.raw;
  EXPECT_EQ(
      sql_rows("SELECT handler_name FROM disputes WHERE id=%s", {by_clerk.body["id"]}).at(0)["handler_name"],
      "clerk");

  // Blanks are trimmed before the check, so this title counts as empty and gets the 400 with its
  // message, while a body with no title at all is a 422 below.
  auto blank = svc().post("/api/disputes", {{"title", "  "}}, admin_);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body["detail"], "请填写标题");
  // In turn: no title, a day that even the leap year 2024 lacks, an id that is not a number, and a
  // status of 17 characters, which is too long.
  for (const json& body : {json{{"content", "x"}}, json{{"title", "x"}, {"occur_date", "2024-02-30"}},
                           json{{"title", "x"}, {"household_id", "abc"}},
                           json{{"title", "x"}, {"status", std::string(17, 'x')}}})
    EXPECT_EQ(svc().post("/api/disputes", body, admin_).status, 422) << body.dump();
  // The refused requests above left no entry, so the clerk's dispute is still the latest one
  // logged.
  EXPECT_EQ(last_log(), (json{{"action", "create"},
                              {"target_type", "dispute"},
                              {"target_id", by_clerk.body["id"]},
                              {"detail", "y"}}));
}

TEST_P(DisputesTest, FiltersAndMine) {
  // The head's name appears in no dispute field, so the search for it below can match through the
  // household alone.
  const std::int64_t hid = add_household(0, "A001", "钱多多");
  const std::int64_t g1 = create_id("/api/grids", {{"name", "一网格"}});
  const std::int64_t g2 = create_id("/api/grids", {{"name", "二网格"}});
  const User worker = add_user("网格员", "staff");
  // This assignment is what later brings the dispute of the first grid into the worker's own list.
  ASSERT_EQ(
      svc().post("/api/grids/" + std::to_string(g1) + "/staff", {{"user_id", worker.id}}, admin_).status,
      200);

  add_dispute({{"title", "土地"}, {"content", "界址不清"}, {"grid_id", g1}});
  add_dispute({{"title", "噪音"}, {"status", "处理中"}, {"handler_name", "周调解员"}, {"grid_id", g2}});
  add_dispute({{"title", "低保诉求"}, {"category", "诉求"}, {"status", "已办结"}, {"household_id", hid}});
  // Recorded by the worker but placed in the grid he is not assigned to, so the two grounds for
  // "mine" are tested apart.
  ASSERT_EQ(svc().post("/api/disputes", {{"title", "自报"}, {"grid_id", g2}}, worker.token).status, 200);

  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  // Titles are expected newest first. With four disputes and a page size of 3, page 2 holds the
  // oldest alone. "处理" finds nothing although it is part of both "处理中" and the default "待处理", and
  // padding around a search word or category is ignored.
  const std::vector<Case> cases = {
      {"", {"自报", "低保诉求", "噪音", "土地"}},
      {"?q=" + query_encode("界址"), {"土地"}},          // content
      {"?q=" + query_encode("周调解"), {"噪音"}},        // handler
      {"?q=" + query_encode(" 钱多多 "), {"低保诉求"}},  // the household's head
      {"?status=" + query_encode("处理中"), {"噪音"}},
      {"?status=" + query_encode("处理"), {}},  // exact
      {"?category=" + query_encode(" 诉求 "), {"低保诉求"}},
      {"?page=2&page_size=3", {"土地"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(titles(c.query, admin_), c.titles);
  }
  // Mine: what the user recorded, and the disputes of his grids.
  EXPECT_EQ(titles("?mine=true", worker.token), (std::vector<std::string>{"自报", "土地"}));
  // The administrator gets all four, including the one the worker recorded, so `mine` does not
  // narrow his list.
  EXPECT_EQ(titles("?mine=true", admin_).size(), 4u);
  // This staff user recorded nothing and has no grid, which gives an empty list and not the full
  // one.
  EXPECT_EQ(titles("?mine=true", svc().token_for("staff")).size(), 0u);
  // A page size that is too large is refused, not cut down to a permitted one.
  EXPECT_EQ(svc().get("/api/disputes?page_size=201", admin_).status, 422);
}

// The update sends neither handler nor remark, both of which were filled on create, so their empty
// values afterwards show that a field left out is cleared and not kept.
TEST_P(DisputesTest, UpdateReplacesEveryFieldAndDeleteLogs) {
  const std::int64_t id = add_dispute({{"title", "邻里纠纷"}, {"handler_name", "周"}, {"remark", "备注"}});
  const std::string path = "/api/disputes/" + std::to_string(id);
  // The handler is taken as sent, the title is not checked, empty category and
  // status take their defaults.
  auto r = svc().put(
      path, {{"title", ""}, {"status", ""}, {"result", "已调解"}, {"close_date", "2024-06-01"}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}}));
  auto row = sql_rows(
      "SELECT title, status, category, handler_name, remark, result, user_id FROM disputes WHERE id=%s",
      {id});
  // The recorder is no part of the replacement: user_id is still 1.
  EXPECT_EQ(row.at(0), (json{{"title", ""},
                             {"status", "待处理"},
                             {"category", "矛盾调解"},
                             {"handler_name", ""},
                             {"remark", ""},
                             {"result", "已调解"},
                             {"user_id", 1}}));
  EXPECT_EQ(svc().get("/api/disputes", admin_).body["items"][0]["close_date"], "2024-06-01");

  auto missing = svc().put("/api/disputes/99999", {{"title", "x"}}, admin_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["detail"], "记录不存在");
  ASSERT_EQ(svc().del(path, admin_).status, 200);
  auto gone = svc().del(path, admin_);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body["detail"], "记录不存在");
  // The whole log is compared, so the update of an unknown id and the second delete must not have
  // added entries.
  EXPECT_EQ(op_logs("dispute"),
            (std::vector<db::Row>{
                {{"action", "create"}, {"target_type", "dispute"}, {"target_id", id}, {"detail", "邻里纠纷"}},
                {{"action", "update"}, {"target_type", "dispute"}, {"target_id", id}, {"detail", ""}},
                {{"action", "delete"}, {"target_type", "dispute"}, {"target_id", id}, {"detail", ""}},
            }));
  // The dispute is already gone, yet the answer is 403 and not 404: the role is checked before the
  // record is looked up.
  EXPECT_EQ(svc().del(path, svc().token_for("viewer")).status, 403);
}

TAMSU_ON_BOTH_ENGINES(DisputesTest);

}  // namespace
}  // namespace tamsu::household_ops
