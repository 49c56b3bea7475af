// The farm roll's plots and planting rows over HTTP, on both engines: the
// plot list and its default group, row edits that keep a household's land
// whole, the split and the row that grows back, the planter and crops of an
// unsplit plot, and the group-wide fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/assistant/farm_fixture.h"

namespace tamsu::testing {
namespace {

// Tests lay out plots and planting rows with the fixture's plot() and planting(), call a route,
// and compare the reply with the stored rows seen through areas_of() and rows_of(), often with the
// newest log entry as well. An Areas row holds the planting row's area, then early, middle, late
// and ratoon rice. The rules behind most numbers are that the rows of a plot may not add up to
// more than its land, that a crop may not exceed its row, and that middle rice shares a row with
// neither early nor late rice. Broken rules give 400 with a message, and malformed requests give
// 422.
class FarmPlots : public FarmTest {
 protected:
  static std::string plot_path(std::int64_t id, const std::string& tail = "") {
    return "/api/farm/plots/" + std::to_string(id) + tail;
  }
  static std::string planting_path(std::int64_t id) { return "/api/farm/plantings/" + std::to_string(id); }
};

using Areas = std::vector<std::vector<double>>;

TEST_P(FarmPlots, TheListShowsTheFirstGroupUnlessAGroupOrATextIsGiven) {
  // The groups go in out of order and mix numbers with a word, so the order in the replies must
  // come from sorting. The two rows on this plot use up its land: 1.5 + 1.5 = 3.
  const auto ten = plot("东村", "10", "王五", 3);
  plot("东村", "2", "李四", 2);
  const auto one_b = plot("东村", "1", "赵二", 1, "430124198001011234");
  const auto one_a = plot("东村", "1", "钱一", 1);
  const auto word = plot("东村", "一组", "孙七", 4);
  plot("西村", "3", "周八", 5);
  plot("", "", "无名", 1);
  planting(ten, "大户刘", 1.5, 1.5);
  planting(ten, "王五", 1.5);

  auto r = svc().get("/api/farm/plots", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["filters"]["group_name"], "一组");
  EXPECT_EQ(r.body["filters"]["villages"], json::array({"东村", "西村"}));
  // Words come first and numbers follow by value, which puts 10 after 3 and not after 1. The blank
  // village and group of 无名 give no entry in either list.
  EXPECT_EQ(r.body["filters"]["groups"], json::array({"一组", "1", "2", "3", "10"}));
  ASSERT_EQ(r.body["items"].size(), 1u);
  EXPECT_EQ(r.body["items"][0]["id"], word);

  r = svc().get("/api/farm/plots?village=%E4%B8%9C%E6%9D%91&group_name=1", admin_);
  // The encoded village is 东村, so group 3, which only 西村 has, drops out of the choices.
  EXPECT_EQ(r.body["filters"]["groups"], json::array({"一组", "1", "2", "10"}));
  ASSERT_EQ(r.body["items"].size(), 2u);
  EXPECT_EQ(r.body["items"][0]["id"], one_b);  // 赵 before 钱 in text order
  EXPECT_EQ(r.body["items"][1]["id"], one_a);
  EXPECT_EQ(r.body["items"][0]["id_card"], "430124198001011234");  // as stored, unmasked
  // Nineteen characters are the length of a date and time to the second, such as 2000-01-01
  // 00:00:00, with no fraction or zone behind it.
  EXPECT_EQ(r.body["items"][0]["created_at"].get<std::string>().size(), 19u);

  // A text searches every group: household, identity number, planter.
  r = svc().get("/api/farm/plots?q=" + query_encode("大户刘"), admin_);
  ASSERT_EQ(r.body["items"].size(), 1u);
  const json& item = r.body["items"][0];
  EXPECT_EQ(item["id"], ten);
  EXPECT_EQ(item["planter_count"], 2);
  EXPECT_EQ(item["split_area"], 3.0);
  EXPECT_EQ(item["left_area"], 0.0);
  // planter_names joins both planters in row order, while planter_name is the first one alone.
  EXPECT_EQ(item["planter_names"], "大户刘、王五");
  EXPECT_EQ(item["planter_name"], "大户刘");
  EXPECT_EQ(item["early_sum"], 1.5);
  // A search text switches the default group off; otherwise a match in group 10 would be hidden
  // behind 一组.
  EXPECT_EQ(r.body["filters"]["group_name"], "");
  // The planting rows come beside the items, in an object keyed by the plot's id written as a
  // string.
  const json& rows = r.body["plantings"][std::to_string(ten)];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["area_text"], "1.5");
  EXPECT_EQ(rows[1]["early_rice_text"], "0");
  EXPECT_EQ(svc().get("/api/farm/plots?q=1011234", admin_).body["items"].size(), 1u);
  // 王五 is both the household and a planter of the same plot, and the plot is still listed once.
  EXPECT_EQ(svc().get("/api/farm/plots?q=" + query_encode("五"), admin_).body["items"].size(), 1u);
  // %25 is an encoded percent sign. It has to be searched for as a plain character; as a LIKE
  // wildcard it would match every plot.
  EXPECT_EQ(svc().get("/api/farm/plots?q=%25", admin_).body["items"].size(), 0u);

  // The chosen village narrows the groups but not the villages, so another one can still be
  // picked.
  auto filters = svc().get("/api/farm/filters?village=" + query_encode("西村"), admin_);
  EXPECT_EQ(filters.body, (json{{"villages", {"东村", "西村"}}, {"groups", {"3"}}}));
}

TEST_P(FarmPlots, TheListStopsAt800Plots) {
  // No filter is sent, so the default has to settle on 5, the one group there is, and the cap then
  // cuts its 850 plots.
  plots_in("5", 850, 1);
  auto r = svc().get("/api/farm/plots", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["items"].size(), 800u);
}

TEST_P(FarmPlots, SplittingAddsARowWhileTheLandStaysWhole) {
  struct Case {
    std::string name;
    double land;
    Areas before;  // existing rows
    json body;
    // Empty when the split is to succeed. Otherwise it is the exact message, and after repeats
    // before, since a refusal may not touch the rows.
    std::string refused;
    Areas after;
  };
  // Crops in the body are checked against the whole land before the halving: early rice 10 on 10
  // passes and is then cut to 5 with its row, while late rice 10.5 is refused. With one row the
  // new one takes what is left, 10 - 6 = 4; if nothing is left, that row is halved, 8 into 4 and
  // 4. With two rows and nothing left, the split is refused.
  const std::vector<Case> cases = {
      {"a plot without rows halves", 10, {}, json::object(), "", {{5, 0, 0, 0, 0}, {5, 0, 0, 0, 0}}},
      {"its first row takes the body's crops",
       10,
       {},
       {{"early_rice", 10}},
       "",
       {{5, 5, 0, 0, 0}, {5, 0, 0, 0, 0}}},
      {"the land left over", 10, {{6, 6, 0, 0, 0}}, json::object(), "", {{6, 6, 0, 0, 0}, {4, 0, 0, 0, 0}}},
      {"one row halves, its crops cut",
       8,
       {{8, 8, 0, 0, 8}},
       json::object(),
       "",
       {{4, 4, 0, 0, 4}, {4, 0, 0, 0, 0}}},
      {"two rows and nothing left",
       10,
       {{5, 0, 0, 0, 0}, {5, 0, 0, 0, 0}},
       json::object(),
       "未分解为 0，请先减小某行「已分解」面积后再加行（户耕地总数不变）",
       {{5, 0, 0, 0, 0}, {5, 0, 0, 0, 0}}},
      {"no land", 0, {}, json::object(), "该户耕地为 0，无法拆分", {}},
      {"a row too small to halve",
       0.000002,
       {{0.000002, 0, 0, 0, 0}},
       json::object(),
       "请先填写本户面积后再拆分",
       {{0.000002, 0, 0, 0, 0}}},
      // The first row of a plot without rows is checked like any row.
      {"a negative crop", 10, {}, {{"early_rice", -1}}, "面积不能为负数", {}},
      {"a crop above the land", 10, {}, {{"late_rice", 10.5}}, "晚稻面积不能超过该种植人分解面积", {}},
      {"crops that cannot share",
       10,
       {},
       {{"early_rice", 2}, {"middle_rice", 2}},
       "种了早稻就不能再计中稻",
       {}},
      {"a crop that is no number", 10, {}, {{"ratoon_rice", "inf"}}, "再生稻面积不是有效的数字", {}},
      {"an over-large crop", 10, {}, {{"early_rice", 1e12}}, "早稻面积超出范围（最大 9999999999）", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The plots of all cases share village, group and household, so the id is what tells them
    // apart.
    const auto id = plot("村", "1", "户", c.land);
    for (const auto& a : c.before) planting(id, "甲", a[0], a[1], a[2], a[3], a[4]);
    auto r = post(plot_path(id, "/split"), c.body);
    if (c.refused.empty()) {
      ASSERT_EQ(r.status, 200) << r.raw;
      EXPECT_EQ(r.body["msg"], "已加一行");
      EXPECT_EQ(r.body["plantings"].size(), c.after.size());
      // Whichever way the row was added, the rows of a split plot now add up to its whole land.
      EXPECT_EQ(r.body["summary"]["split_area"], c.land);
      EXPECT_EQ(
          last_log(),
          (json{{"action", "create"}, {"target_type", "farm_split"}, {"target_id", id}, {"detail", ""}}));
    } else {
      EXPECT_EQ(r.status, 400) << r.raw;
      EXPECT_EQ(r.body["detail"], c.refused);
    }
    EXPECT_EQ(areas_of(id), c.after);
  }
  // A split without a body at all takes the defaults.
  const auto id = plot("村", "1", "户", 3);
  // Sent raw, with neither body nor content type, and read like an empty object: 3 becomes 1.5 and
  // 1.5.
  EXPECT_EQ(svc().raw("POST", plot_path(id, "/split"), "", {{"Authorization", "Bearer " + admin_}}).status,
            200);
  EXPECT_EQ(areas_of(id), (Areas{{1.5, 0, 0, 0, 0}, {1.5, 0, 0, 0, 0}}));
  EXPECT_EQ(post(plot_path(999999, "/split"), json::object()).body["detail"], "记录不存在");
}

TEST_P(FarmPlots, TheRowLeftAloneGrowsBackToTheWholeLand) {
  const auto id = plot("村", "1", "户", 10);
  ASSERT_EQ(post(plot_path(id, "/split"), json::object()).status, 200);
  auto rows = rows_of(id)["plantings"];
  ASSERT_EQ(rows.size(), 2u);
  // The second row carries early and middle-free crops of its own area.
  ASSERT_EQ(
      svc()
          .put(planting_path(rows[1]["id"]), {{"planter_name", "乙"}, {"area", 5}, {"early_rice", 5}}, admin_)
          .status,
      200);
  auto r = svc().del(planting_path(rows[0]["id"]), admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["msg"], "已删除");
  // The area grows from 5 to 10 as the other row goes, but the early rice stays at the 5 that was
  // entered.
  EXPECT_EQ(areas_of(id), (Areas{{10, 5, 0, 0, 0}}));
  EXPECT_EQ(r.body["summary"]["left_area"], 0.0);
  // A deletion is logged under the planting row's id, whereas adding a row is logged under the
  // plot's.
  EXPECT_EQ(last_log(), (json{{"action", "delete"},
                              {"target_type", "farm_planting"},
                              {"target_id", rows[0]["id"]},
                              {"detail", ""}}));
  EXPECT_EQ(svc().del(planting_path(rows[0]["id"]), admin_).body["detail"], "种植记录不存在");

  // On a plot without land the last row keeps its own area, its crops cut to it.
  const auto bare = plot("村", "1", "无地户", 0);
  const auto a = planting(bare, "甲", 2, 2, 0, 0, 0);
  planting(bare, "乙", 3);
  // planting() returned the id of 甲's row, and 乙's was inserted right after it, hence a + 1.
  ASSERT_EQ(svc().del(planting_path(a + 1), admin_).status, 200);
  EXPECT_EQ(areas_of(bare), (Areas{{2, 2, 0, 0, 0}}));
}

TEST_P(FarmPlots, RowsNeverHoldMoreThanTheLand) {
  const auto id = plot("村", "1", "户", 10);
  const auto first = planting(id, "甲", 8);
  // 8 + 2.5 = 10.5 is over the land of 10, and the message names the 2 still free.
  auto r = post(plot_path(id, "/plantings"), {{"planter_name", "乙"}, {"area", 2.5}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "分解合计将超过耕地（剩余 2，户耕地总数不变）");
  // 8 + 2.0005 = 10.0005 is over the land too, but by so little that it is let through as
  // rounding. The area may come as text, and the blanks around name and remark are dropped.
  r = post(plot_path(id, "/plantings"),
           {{"planter_name", " 乙 "}, {"area", "2.0005"}, {"late_rice", 2}, {"remark", " 租种 "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_EQ(r.body["plantings"].size(), 2u);
  EXPECT_EQ(r.body["plantings"][1]["planter_name"], "乙");
  EXPECT_EQ(r.body["plantings"][1]["remark"], "租种");
  EXPECT_EQ(
      last_log(),
      (json{{"action", "create"}, {"target_type", "farm_planting"}, {"target_id", id}, {"detail", "乙"}}));
  // A new row needs its planter's name, while the update below may leave it empty.
  EXPECT_EQ(post(plot_path(id, "/plantings"), {{"area", 0.0005}}).body["detail"], "请填写种植人");
  EXPECT_EQ(post(plot_path(424242, "/plantings"), {{"planter_name", "丙"}, {"area", 1}}).body["detail"],
            "记录不存在");

  // An update compares with the other rows only; it may leave the name empty.
  r = svc().put(planting_path(first), {{"planter_name", ""}, {"area", 7.999}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  r = svc().put(planting_path(first), {{"planter_name", "甲"}, {"area", 8.1}}, admin_);
  // The row's own 8 is left out of the sum, so the room is 10 - 2.0005 = 7.9995. The 7.999 above
  // fits into it and 8.1 does not.
  EXPECT_EQ(r.body["detail"], "分解合计将超过耕地（剩余 7.9995，户耕地总数不变）");
  EXPECT_EQ(svc().put(planting_path(99999), {{"area", 1}}, admin_).body["detail"], "种植记录不存在");
  EXPECT_EQ(
      svc().put(planting_path(first), {{"area", 1}, {"planter_name", std::string(121, 'x')}}, admin_).status,
      422);
  // This row points to a plot that does not exist. The answer is the one for a missing plot, not
  // the one for a missing planting row.
  const auto orphan = planting(5555, "孤", 1);
  EXPECT_EQ(svc().put(planting_path(orphan), {{"area", 1}}, admin_).body["detail"], "记录不存在");
}

TEST_P(FarmPlots, SavingAPlotKeepsItsRowsWithinItsLand) {
  const auto id = plot("村", "1", "户", 10);
  planting(id, "甲", 5);
  struct Case {
    json body;
    int status;
    std::string detail;
  };
  // The land of -1 is also below the 5 already split, yet the message is about the sign, so that
  // check comes first. 4.99 shows that a shortfall of 0.01 is not passed over as rounding.
  const std::vector<Case> cases = {
      {{{"household", "户"}, {"land_area", -1}}, 400, "耕地数量不能为负"},
      {{{"household", "户"}, {"land_area", 4.99}}, 400, "耕地不能小于已分解面积 5"},
      {{{"household", "  "}, {"land_area", 6}}, 400, "户名不能为空"},
      {{{"household", "户"}, {"land_area", "NaN"}}, 400, "耕地数量不是有效的数字"},
      {{{"household", "户"}, {"village", std::string(65, 'v')}}, 422, ""},
  };
  for (const auto& c : cases) {
    auto r = svc().put(plot_path(id), c.body, admin_);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    // An empty detail means that the status alone is compared.
    if (!c.detail.empty()) {
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }
  auto r = svc().put(
      plot_path(id),
      {{"village", " 新村 "}, {"group_name", "2"}, {"household", "新户"}, {"land_area", "4,999.5"}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The text "4,999.5" is read with its thousands comma, and 4999.5 - 5 leaves 4994.5.
  EXPECT_EQ(r.body["summary"]["left_area"], 4994.5);
  const auto row =
      sql_rows("SELECT village, group_name, household, land_area FROM farm_plots WHERE id=%s", {id})[0];
  EXPECT_EQ(row["village"], "新村");
  EXPECT_EQ(row["household"], "新户");
  EXPECT_EQ(
      last_log(),
      (json{{"action", "update"}, {"target_type", "farm_plot"}, {"target_id", id}, {"detail", "新户"}}));
  EXPECT_EQ(svc().put(plot_path(31337), {{"household", "x"}}, admin_).body["detail"], "记录不存在");
  // NaN is no JSON, but some writers send it: a refusal of its own.
  auto nan = svc().raw("PUT", plot_path(id), R"({"household": "户", "land_area": NaN})",
                       {{"Authorization", "Bearer " + admin_}, {"Content-Type", "application/json"}});
  // The quoted "NaN" among the cases reaches the check of the land field and is refused by that
  // name; the bare one is refused with a message that names no field.
  EXPECT_EQ(nan.status, 400);
  EXPECT_EQ(nan.body["detail"], "数值必须是有限的数字（不接受 NaN、Infinity）");
}

TEST_P(FarmPlots, AnUnsplitPlotTakesItsPlanterAndCropsDirectly) {
  const auto id = plot("村", "1", "张家", 6);
  // Crops need a row and a row needs a planter. This plot has no row yet and the body gives no
  // name.
  auto r = post(plot_path(id, "/crops"), {{"early_rice", 6}});
  EXPECT_EQ(r.body["detail"], "请先填写种植人姓名");
  r = post(plot_path(id, "/planter"), {{"planter_name", " 张三 "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["msg"], "已保存");
  EXPECT_EQ(r.body["summary"]["planter_name"], "张三");
  // Naming the planter made one row over the whole land.
  EXPECT_EQ(areas_of(id), (Areas{{6, 0, 0, 0, 0}}));
  EXPECT_EQ(
      last_log(),
      (json{{"action", "update"}, {"target_type", "farm_planter"}, {"target_id", id}, {"detail", "张三"}}));

  // Early and late rice may each cover the full 6, since each crop is measured against the row's
  // area and not their sum. The row keeps its planter though the body names none.
  r = post(plot_path(id, "/crops"), {{"early_rice", 6}, {"late_rice", "6"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["msg"], "已保存");
  EXPECT_EQ(areas_of(id), (Areas{{6, 6, 0, 6, 0}}));
  EXPECT_EQ(rows_of(id)["plantings"][0]["planter_name"], "张三");
  EXPECT_EQ(post(plot_path(id, "/crops"), {{"middle_rice", 1}, {"late_rice", 1}}).body["detail"],
            "种了中稻就不能再计晚稻");
  // The refused attempt just before wrote no entry, so the newest is still that of the saved
  // crops.
  EXPECT_EQ(last_log()["target_type"], "farm_crops");

  // Clearing the name drops the row, without a log entry.
  const auto logs = op_logs().size();
  r = post(plot_path(id, "/planter"), {{"planter_name", ""}});
  EXPECT_EQ(r.body["msg"], "已清空");
  // The crops saved above go with the row.
  EXPECT_TRUE(rows_of(id)["plantings"].empty());
  EXPECT_EQ(op_logs().size(), logs);

  // A plot without land gets a token row, or one as large as its largest crop.
  const auto bare = plot("村", "1", "李家", 0);
  ASSERT_EQ(post(plot_path(bare, "/planter"), {{"planter_name", "李四"}}).status, 200);
  // With no land to take over, the row gets 0.01.
  EXPECT_EQ(areas_of(bare), (Areas{{0.01, 0, 0, 0, 0}}));
  const auto bare2 = plot("村", "1", "周家", 0);
  // The name may come along with the crops, in which case the row is made in one step.
  ASSERT_EQ(post(plot_path(bare2, "/crops"), {{"planter_name", "周"}, {"ratoon_rice", 2.5}}).status, 200);
  EXPECT_EQ(areas_of(bare2), (Areas{{2.5, 0, 0, 0, 2.5}}));

  const auto split = plot("村", "1", "王家", 4);
  planting(split, "甲", 2);
  planting(split, "乙", 2);
  // With two rows it is unclear which one a planter or crops for the plot would mean, so both
  // routes refuse.
  EXPECT_EQ(post(plot_path(split, "/planter"), {{"planter_name", "王"}}).body["detail"],
            "该户已拆分多行，请在各行分别修改");
  EXPECT_EQ(post(plot_path(split, "/crops"), {{"planter_name", "王"}}).body["detail"],
            "该户已拆分多行，请在各行分别修改");
}

TEST_P(FarmPlots, PlantersAreFilledForAGroup) {
  const auto empty = plot("村", "1", "甲户", 3);
  const auto named = plot("村", "1", "乙户", 2);
  planting(named, "乙", 2);
  const auto unnamed = plot("村", "1", "丙户", 2);
  const auto unnamed_row = planting(unnamed, "", 2);
  const auto split = plot("村", "1", "丁户", 4);
  planting(split, "", 2);
  planting(split, "", 2);
  const auto nameless = plot("村", "1", "", 1);
  const auto other = plot("村", "2", "戊户", 1);

  // Of the five plots in group 1, the one without rows and the one with an unnamed row are filled.
  // The one already named, the split one and the one without a household name to copy are skipped.
  auto r = post("/api/farm/fill-planters", {{"village", "村"}, {"group_name", "1"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["filled"], 2);
  EXPECT_EQ(r.body["skipped"], 3);
  EXPECT_EQ(r.body["msg"], "已填 2 户，跳过 3 户");
  EXPECT_EQ(rows_of(empty)["plantings"][0]["planter_name"], "甲户");
  EXPECT_EQ(rows_of(empty)["plantings"][0]["area"], 3.0);
  // The unnamed row is completed in place and keeps its id.
  EXPECT_EQ(rows_of(unnamed)["plantings"][0]["id"], unnamed_row);
  EXPECT_EQ(rows_of(unnamed)["plantings"][0]["planter_name"], "丙户");
  EXPECT_EQ(rows_of(named)["plantings"][0]["planter_name"], "乙");
  EXPECT_TRUE(rows_of(nameless)["plantings"].empty());
  EXPECT_TRUE(rows_of(other)["plantings"].empty());
  EXPECT_EQ(last_log(), (json{{"action", "update"},
                              {"target_type", "farm_fill_planters"},
                              {"target_id", 0},
                              {"detail", "filled=2"}}));

  // A large grower takes every unsplit plot, named or not.
  r = post("/api/farm/fill-planters",
           {{"group_name", "1"}, {"planter_name", "大户刘"}, {"only_empty", false}});
  // With only_empty off, 乙's row is overwritten, and the nameless plot can be filled because a
  // name is given. The split plot is still skipped.
  EXPECT_EQ(r.body["msg"], "已填 4 户，跳过 1 户");
  EXPECT_EQ(rows_of(named)["plantings"][0]["planter_name"], "大户刘");
  EXPECT_EQ(rows_of(nameless)["plantings"][0]["planter_name"], "大户刘");

  // Chosen plots, in their order (an unknown one left out).
  r = post("/api/farm/fill-planters", {{"plot_ids", {other, 987654, other}}, {"only_empty", true}});
  EXPECT_EQ(r.body["msg"], "已填 1 户，跳过 1 户");
  // The plot is listed twice in the request and must still end with a single row.
  EXPECT_EQ(rows_of(other)["plantings"].size(), 1u);
  EXPECT_EQ(post("/api/farm/fill-planters", {{"plot_ids", {"x"}}}).status, 422);
  EXPECT_EQ(post("/api/farm/fill-planters", {{"plot_ids", "1,2"}}).status, 422);
}

TEST_P(FarmPlots, AFillActsOnEveryPlotOfTheGroupPast800) {
  plots_in("7", 900, 2);
  auto r = post("/api/farm/fill-planters", {{"village", "大村"}, {"group_name", "7"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // The 800 limit belongs to the list; a fill that took its plots from there would stop 100 short.
  EXPECT_EQ(r.body["msg"], "已填 900 户");
  r = post("/api/farm/fill-crops-group", {{"group_name", "7"}, {"crop", "late_rice"}});
  EXPECT_EQ(r.body["msg"], "本组「晚稻」全种：已更新 900 条");
  // Each new row spans its plot's land of 2, and the crop is set to that full area.
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM farm_plantings WHERE late_rice=2")[0]["n"], 900);
}

TEST_P(FarmPlots, ACropIsFilledOnEveryRowOfAGroup) {
  const auto a = plot("村", "3", "甲户", 4);
  planting(a, "甲", 2, 2, 0, 2, 0);
  planting(a, "", 2, 0, 0, 0, 2);
  const auto b = plot("村", "3", "乙户", 5);  // no rows yet
  const auto c = plot("村", "3", "", 0);      // no name, no land
  const auto d = plot("村", "3", "丁户", 3);
  planting(d, "丁", 0);  // a row without area takes the land

  auto r =
      post("/api/farm/fill-crops-group", {{"village", "村"}, {"group_name", "3"}, {"crop", "middle_rice"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // The count is of planting rows: two for 甲户, a new one for 乙户 and one for 丁户. The plot with
  // neither name nor land is skipped.
  EXPECT_EQ(r.body["msg"], "本组「中稻」全种：已更新 4 条，跳过 1 条");
  // Middle rice clears the early and late rice it cannot share a row with, but leaves the ratoon
  // rice of the second row.
  EXPECT_EQ(areas_of(a), (Areas{{2, 0, 2, 0, 0}, {2, 0, 2, 0, 2}}));
  // A row without a planter takes the household's name on the way.
  EXPECT_EQ(rows_of(a)["plantings"][1]["planter_name"], "甲户");
  EXPECT_EQ(areas_of(b), (Areas{{5, 0, 5, 0, 0}}));
  EXPECT_EQ(rows_of(b)["plantings"][0]["planter_name"], "乙户");
  EXPECT_TRUE(rows_of(c)["plantings"].empty());
  EXPECT_EQ(areas_of(d), (Areas{{3, 0, 3, 0, 0}}));
  EXPECT_EQ(last_log(), (json{{"action", "update"},
                              {"target_type", "farm_fill_crops"},
                              {"target_id", 0},
                              {"detail", "middle_rice"}}));

  // Ratoon rice passes over rows that carry early and late rice.
  post("/api/farm/fill-crops-group", {{"group_name", "3"}, {"crop", "early_rice"}});
  // The early fill before this has cleared the middle rice, so every row now carries early and
  // late rice over its full area.
  post("/api/farm/fill-crops-group", {{"group_name", "3"}, {"crop", "late_rice"}});
  r = post("/api/farm/fill-crops-group", {{"group_name", "3"}, {"crop", "ratoon_rice"}});
  // The four rows are passed over, and the plot without name or land makes the fifth.
  EXPECT_EQ(r.body["msg"], "本组「再生稻」全种：已更新 0 条，跳过 5 条");
  EXPECT_EQ(areas_of(b), (Areas{{5, 5, 0, 5, 0}}));

  // An unknown crop gets a message of its own, while leaving the crop out, as below, is a
  // malformed request. A group of blanks counts as none chosen.
  EXPECT_EQ(post("/api/farm/fill-crops-group", {{"group_name", "3"}, {"crop", "wheat"}}).body["detail"],
            "请选择稻作类型");
  EXPECT_EQ(post("/api/farm/fill-crops-group", {{"group_name", " "}, {"crop", "early_rice"}}).body["detail"],
            "请先选择组别");
  EXPECT_EQ(post("/api/farm/fill-crops-group", {{"group_name", "3"}}).status, 422);
}

TEST_P(FarmPlots, AViewerReadsButWritesNothing) {
  const auto id = plot("村", "1", "户", 2);
  const std::string viewer = svc().token_for("viewer");
  EXPECT_EQ(svc().get("/api/farm/plots", viewer).status, 200);
  EXPECT_EQ(svc().get(plot_path(id, "/plantings"), viewer).status, 200);
  // Sent through svc() with the viewer's token, because the fixture's own post() takes no token.
  auto r = svc().post(plot_path(id, "/split"), json::object(), viewer);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body["detail"], "只读账号无写权限");
  // The status alone would not show that the refusal came before the split wrote its rows.
  EXPECT_TRUE(rows_of(id)["plantings"].empty());
}

TAMSU_ON_BOTH_ENGINES(FarmPlots);

}  // namespace
}  // namespace tamsu::testing
