// Grids: their buildings (rows or the older building text), their
// households and figures, their upkeep by administrators and their staff, on
// both database engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/household_ops/office_fixture.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;
using tamsu::testing::query_encode;

// Builds grids and a small village through the API, then reads both back through the grid list and
// the household route. A grid is tied to households only by the building names of their houses, so
// the tests create the houses first and compare lists and figures with the ids kept in Village.
// The tests on upkeep and staff need no village and check rights, stored rows and log entries
// instead.
class GridsTest : public OfficeTest {
 protected:
  std::int64_t add_grid(const json& body) { return create_id("/api/grids", body); }

  // Finds one grid in the list answer. An empty token stands for the administrator. A grid that is
  // not listed comes back as JSON null, so callers check is_object() before they read fields.
  json grid_item(std::int64_t id, const std::string& token = "") {
    auto r = svc().get("/api/grids", token.empty() ? admin_ : token);
    EXPECT_EQ(r.status, 200) << r.raw;
    for (const auto& it : r.body["items"])
      if (it["id"] == id) return it;
    return nullptr;
  }

  // Keeps the order of the answer, so a comparison with the result also checks the sorting. The
  // query needs its leading "?" or must be empty.
  std::vector<std::int64_t> grid_ids(const std::string& query, const std::string& token) {
    auto r = svc().get("/api/grids" + query, token);
    EXPECT_EQ(r.status, 200) << r.raw;
    std::vector<std::int64_t> out;
    for (const auto& it : r.body["items"]) out.push_back(it["id"].get<std::int64_t>());
    return out;
  }

  // Takes the ids from the body of a household list, again in the order answered.
  std::vector<std::int64_t> household_ids(const json& answer) {
    std::vector<std::int64_t> out;
    for (const auto& it : answer["items"]) out.push_back(it["id"].get<std::int64_t>());
    return out;
  }

  // A village of four buildings and a house without one.
  struct Village {
    // Household ids named after their buildings; `none` lives in a house whose building is empty
    // and so belongs to no grid.
    std::int64_t a1, a2, b, c, none;
  };
  // The figures expected in the tests are counted from these rows, so a visit or dispute added
  // here changes them. Only A栋 has two households, and one of them is put in the recycle bin.
  Village village() {
    Village v;
    v.a1 = add_household(add_house("A栋", "101", "1", "东街1号"), "A001", "张三");
    v.a2 = add_household(add_house("A栋", "102", "1", "东街2号"), "A002", "李四");
    v.b = add_household(add_house("B栋", "201"), "B001", "王五");
    v.c = add_household(add_house("C栋", "301"), "C001", "赵六");
    v.none = add_household(add_house(""), "N001", "孙七");
    // The figures do not look at deletion marks.
    bin_household(v.a2);
    // On the first day of a month both visits of a1 fall on the same date, and the expected count
    // is still two. The visit of b lies in the month before and must not be counted.
    add_visit(v.a1, today());
    add_visit(v.a1, month_start());
    add_visit(v.a2, today());
    add_visit(v.b, last_month());
    add_visit(v.none, today());
    add_dispute({{"title", "邻里纠纷"}, {"household_id", v.a1}});
    add_dispute({{"title", "已结"}, {"household_id", v.b}, {"status", "已办结"}});
    add_dispute({{"title", "宅基地"}, {"household_id", v.c}, {"status", "处理中"}});
    add_dispute({{"title", "无楼栋"}, {"household_id", v.none}});
    return v;
  }
};

TEST_P(GridsTest, BuildingsAndFiguresOfEachGrid) {
  village();
  // One text with a full-width and an ASCII comma: three buildings.
  const std::int64_t abc =
      add_grid({{"name", " 一网格 "}, {"buildings", "C栋，A栋, B栋"}, {"phone", "13800001111"}});
  // The blank entry is dropped and the repeated B栋 kept once, which leaves a single building.
  const std::int64_t shared = add_grid({{"name", "二网格"}, {"buildings", {"B栋", " ", "B栋"}}});
  const std::int64_t empty = add_grid({{"name", "三网格"}});
  // A grid from before the building rows: its own text is read.
  const std::int64_t legacy =
      sql_insert("INSERT INTO grids (name, buildings) VALUES (%s, %s)", {"旧网格", "A栋 ,C栋"});

  // What the list should show for one grid: the joined text, the same buildings as an array, and
  // the figures.
  struct Case {
    std::int64_t id;
    std::string buildings;
    std::vector<std::string> list;
    json stats;
  };
  // For the first grid, a1, a2, b and c make 4 households; a1 has two visits this month and a2
  // one, so 3 visits in 2 households, a rate of 2/4 = 50.0. Of its three disputes the one of b is
  // closed. The old grid has a1, a2 and c, and 2/3 is rounded to 66.7. A grid without households
  // gets a rate of 0.0, not a division by zero.
  const std::vector<Case> cases = {
      {abc,
       "A栋、B栋、C栋",
       {"A栋", "B栋", "C栋"},
       {{"households", 4},
        {"visits_month", 3},
        {"visited_households", 2},
        {"visit_rate", 50.0},
        {"disputes_total", 3},
        {"disputes_open", 2}}},
      {shared,
       "B栋",
       {"B栋"},
       {{"households", 1},
        {"visits_month", 0},
        {"visited_households", 0},
        {"visit_rate", 0.0},
        {"disputes_total", 1},
        {"disputes_open", 0}}},
      {empty,
       "",
       {},
       {{"households", 0},
        {"visits_month", 0},
        {"visited_households", 0},
        {"visit_rate", 0.0},
        {"disputes_total", 0},
        {"disputes_open", 0}}},
      {legacy,
       "A栋、C栋",
       {"A栋", "C栋"},
       {{"households", 3},
        {"visits_month", 3},
        {"visited_households", 2},
        {"visit_rate", 66.7},
        {"disputes_total", 2},
        {"disputes_open", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const json item = grid_item(c.id);
    // Ends the test here if the grid is missing, because reading a key from a constant null value
    // throws.
    ASSERT_TRUE(item.is_object());
    EXPECT_EQ(item["buildings"], c.buildings);
    EXPECT_EQ(item["building_list"], json(c.list));
    EXPECT_EQ(item["stats"], c.stats);
    EXPECT_EQ(item["staff"], json::array());
  }
  const json first = grid_item(abc);
  EXPECT_EQ(first["name"], "一网格");
  EXPECT_EQ(first["phone"], "13800001111");
  // A viewer gets the first three and last four digits, with the four between them masked.
  EXPECT_EQ(grid_item(abc, svc().token_for("viewer"))["phone"], "138****1111");
  EXPECT_TRUE(first["created_at"].is_string());
  // The text column keeps the order of the input, with commas made ASCII and blanks trimmed; the
  // list above shows the same buildings sorted.
  EXPECT_EQ(sql_rows("SELECT buildings FROM grids WHERE id=%s", {abc}).at(0)["buildings"], "C栋,A栋,B栋");
  EXPECT_EQ(grid_ids("", admin_), (std::vector<std::int64_t>{abc, shared, empty, legacy}));
}

// The buildings are given as C, A, B, while the households and the building list must come back as
// A, B, C. This shows that the order comes from sorting and not from the input.
TEST_P(GridsTest, HouseholdsOfAGridInBuildingOrder) {
  const Village v = village();
  const std::int64_t abc = add_grid({{"name", "一网格"}, {"buildings", {"C栋", "A栋", "B栋"}}});
  const std::int64_t empty = add_grid({{"name", "空网格"}});
  const std::int64_t legacy =
      sql_insert("INSERT INTO grids (name, buildings) VALUES (%s, %s)", {"旧网格", "C栋，A栋"});
  const std::string path = "/api/grids/" + std::to_string(abc) + "/households";

  auto all = svc().get(path, admin_);
  ASSERT_EQ(all.status, 200) << all.raw;
  EXPECT_EQ(all.body["total"], 4);
  // a2 is in the recycle bin and still listed; its deletion time is checked further down.
  EXPECT_EQ(household_ids(all.body), (std::vector<std::int64_t>{v.a1, v.a2, v.b, v.c}));
  EXPECT_EQ(all.body["buildings"], (json{"A栋", "B栋", "C栋"}));
  // A reference into the answer, so `all` has to outlive it.
  const json& a1 = all.body["items"][0];
  EXPECT_EQ(a1["household_no"], "A001");
  EXPECT_EQ(a1["house_address"], "东街1号");
  EXPECT_EQ(a1["building"], "A栋");
  EXPECT_EQ(a1["unit"], "1");
  EXPECT_EQ(a1["room_no"], "101");
  EXPECT_EQ(a1["is_vacant"], 0);
  EXPECT_TRUE(all.body["items"][1]["deleted_at"].is_string());

  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;
  };
  // In the last case the four households are split into pages of three, so page two holds only the
  // fourth, v.c.
  const std::vector<Case> cases = {
      {"?q=" + query_encode("李四"), {v.a2}},          // head name
      {"?q=B001", {v.b}},                              // household number
      {"?q=" + query_encode(" 东街 "), {v.a1, v.a2}},  // house address, trimmed
      {"?q=301", {v.c}},                               // room number
      {"?q=" + query_encode("孙七"), {}},              // a house without building is in no grid
      {"?page_size=3&page=2", {v.c}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = svc().get(path + c.query, admin_);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(household_ids(r.body), c.ids);
  }
  auto none = svc().get("/api/grids/" + std::to_string(empty) + "/households", admin_);
  EXPECT_EQ(none.body, (json{{"total", 0}, {"items", json::array()}, {"buildings", json::array()}}));
  auto old = svc().get("/api/grids/" + std::to_string(legacy) + "/households", admin_);
  // The old text names C栋 before A栋, yet the households of A栋 come first here too.
  EXPECT_EQ(household_ids(old.body), (std::vector<std::int64_t>{v.a1, v.a2, v.c}));
  auto missing = svc().get("/api/grids/99999/households", admin_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["detail"], "网格不存在");
  EXPECT_EQ(svc().get(path + "?page_size=201", admin_).status, 422);
}

// Goes through creation, update and deletion of one grid, with a refused attempt by staff at each
// step. The log is compared as a whole at the end, so an entry written by a refused request would
// show up.
TEST_P(GridsTest, OnlyAdministratorsKeepGrids) {
  const std::string staff = svc().token_for("staff");
  auto refused = svc().post("/api/grids", {{"name", "x"}}, staff);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["detail"], "仅管理员可新建网格");
  // A blank name has the right type, so it is refused with 400 and a message, whereas the
  // malformed bodies below get 422.
  auto blank = svc().post("/api/grids", {{"name", "  "}}, admin_);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body["detail"], "请填写网格名称");
  for (const json& body : {json{{"code", "x"}}, json{{"name", "x"}, {"buildings", 5}},
                           json{{"name", "x"}, {"buildings", {"A", json::object()}}},
                           json{{"name", "x"}, {"buildings", {std::string(101, 'x')}}},
                           json{{"name", "x"}, {"leader_user_id", "abc"}}})
    EXPECT_EQ(svc().post("/api/grids", body, admin_).status, 422) << body.dump();

  const std::int64_t id = add_grid({{"name", "一网格"}, {"buildings", {"A栋", "B栋"}}, {"code", " G1 "}});
  const std::string path = "/api/grids/" + std::to_string(id);
  auto staff_update = svc().put(path, {{"name", "x"}}, staff);
  EXPECT_EQ(staff_update.status, 403);
  EXPECT_EQ(staff_update.body["detail"], "仅管理员可修改网格");
  // Every field is replaced and the building rows written anew.
  ASSERT_EQ(
      svc()
          .put(path, {{"name", "一网格（东）"}, {"buildings", "C栋"}, {"leader_name", " 周八 "}}, admin_)
          .status,
      200);
  // The rows for A栋 and B栋 must be gone, not merely joined by the new one.
  EXPECT_EQ(sql_rows("SELECT building FROM grid_buildings WHERE grid_id=%s", {id}),
            (std::vector<db::Row>{{{"building", "C栋"}}}));
  const json item = grid_item(id);
  // The code was " G1 " at creation and is left out of the update, which clears it.
  EXPECT_EQ(item["code"], "");
  EXPECT_EQ(item["leader_name"], "周八");
  EXPECT_EQ(item["buildings"], "C栋");
  auto missing = svc().put("/api/grids/99999", {{"name", "x"}}, admin_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["detail"], "网格不存在");

  EXPECT_EQ(svc().del(path, staff).status, 403);
  ASSERT_EQ(svc().del(path, admin_).status, 200);
  // A second deletion finds no grid and adds no log entry; the three rows expected below are all
  // there are.
  EXPECT_EQ(svc().del(path, admin_).status, 404);
  EXPECT_EQ(svc().get("/api/grids", admin_).body["items"], json::array());
  EXPECT_EQ(
      op_logs("grid"),
      (std::vector<db::Row>{
          {{"action", "create"}, {"target_type", "grid"}, {"target_id", id}, {"detail", "一网格"}},
          {{"action", "update"}, {"target_type", "grid"}, {"target_id", id}, {"detail", "一网格（东）"}},
          {{"action", "delete"}, {"target_type", "grid"}, {"target_id", id}, {"detail", ""}},
      }));
}

// Follows one grid as two users join it, one becomes leader and the other is removed, and checks
// what each user sees along the way. The idle user belongs to no grid and serves as the contrast.
TEST_P(GridsTest, StaffAndWhoSeesWhichGrid) {
  const std::int64_t g1 = add_grid({{"name", "一网格"}});
  const std::int64_t g2 = add_grid({{"name", "二网格"}});
  const User worker = add_user("网格员甲", "staff");
  const User helper = add_user("网格员乙", "staff");
  const User idle = add_user("闲人", "staff");
  const std::string staff1 = "/api/grids/" + std::to_string(g1) + "/staff";

  ASSERT_EQ(svc().post(staff1, {{"user_id", worker.id}}, admin_).status, 200);
  ASSERT_EQ(svc().post(staff1, {{"user_id", helper.id}}, admin_).status, 200);
  // The same user again changes only the leader flag.
  ASSERT_EQ(svc().post(staff1, {{"user_id", helper.id}, {"is_leader", true}}, admin_).status, 200);
  // Three posts but two users, so the repeated post must have updated the existing row.
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM grid_staff WHERE grid_id=%s", {g1}).at(0)["n"], 2);
  const json item = grid_item(g1);
  // The leader is expected first, although the other member joined earlier.
  EXPECT_EQ(item["staff"], (json{{{"user_id", helper.id},
                                  {"username", "网格员乙"},
                                  {"display_name", "网格员乙"},
                                  {"is_leader", true}},
                                 {{"user_id", worker.id},
                                  {"username", "网格员甲"},
                                  {"display_name", "网格员甲"},
                                  {"is_leader", false}}}));
  // The grid was created without a leader; id and name come from the staff member flagged above.
  EXPECT_EQ(item["leader_user_id"], helper.id);
  EXPECT_EQ(item["leader_name"], "网格员乙");

  // `mine` narrows the list for everyone but administrators.
  EXPECT_EQ(grid_ids("?mine=true", worker.token), (std::vector<std::int64_t>{g1}));
  EXPECT_EQ(grid_ids("?mine=true", idle.token), (std::vector<std::int64_t>{}));
  EXPECT_EQ(grid_ids("", idle.token), (std::vector<std::int64_t>{g1, g2}));
  EXPECT_EQ(grid_ids("?mine=true", admin_), (std::vector<std::int64_t>{g1, g2}));

  auto no_grid = svc().post("/api/grids/99999/staff", {{"user_id", worker.id}}, admin_);
  EXPECT_EQ(no_grid.status, 404);
  EXPECT_EQ(no_grid.body["detail"], "网格不存在");
  auto no_user = svc().post(staff1, {{"user_id", 99999}}, admin_);
  EXPECT_EQ(no_user.status, 400);
  EXPECT_EQ(no_user.body["detail"], "用户不存在");
  EXPECT_EQ(svc().post(staff1, json::object(), admin_).status, 422);
  // Being staff of this very grid gives no right to add others to it.
  EXPECT_EQ(svc().post(staff1, {{"user_id", worker.id}}, worker.token).status, 403);

  const std::string remove = staff1 + "/" + std::to_string(worker.id);
  ASSERT_EQ(svc().del(remove, admin_).status, 200);
  EXPECT_EQ(svc().del(remove, admin_).body, (json{{"ok", true}}));  // nothing left to remove
  EXPECT_EQ(grid_ids("?mine=true", worker.token), (std::vector<std::int64_t>{}));
  // The positions follow the writes: 0 and 1 create the grids, 2 adds the worker, 3 adds the
  // helper, 4 makes the helper leader and 5 removes the worker. A further logged write before the
  // removal would shift them.
  const auto logs = op_logs("grid");
  EXPECT_EQ(logs[2]["detail"], "staff=" + std::to_string(worker.id));
  EXPECT_EQ(logs[5]["detail"], "remove_staff=" + std::to_string(worker.id));
  EXPECT_EQ(logs[5]["action"], "update");
  EXPECT_EQ(logs[5]["target_id"], g1);
}

TAMSU_ON_BOTH_ENGINES(GridsTest);

}  // namespace
}  // namespace tamsu::household_ops
