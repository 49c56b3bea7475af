// The to-dos (open disputes, overdue follow-ups, households without a head)
// and the workbench around them, on both database engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/household_ops/office_fixture.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;

// The cases are parameterized, so each body runs once per database engine and its SQL has to be
// accepted by both.
class TodosTest : public OfficeTest {
 protected:
  // Fetches the list as the administrator and returns the whole body: total, summary and items. A
  // bad status is recorded without stopping the test, so later checks may fail as a consequence.
  json todos() {
    auto r = svc().get("/api/todos", admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }

  // life_status is json rather than a string so that a caller can pass nullptr and store no
  // status. The returned id lets a test change or bin that resident afterwards.
  std::int64_t member(std::int64_t hid, const std::string& name, const std::string& relation,
                      const json& life_status = "在世") {
    return add_resident(
        {{"name", name}, {"household_id", hid}, {"relation", relation}, {"life_status", life_status}});
  }
};

// Sets up three items of each kind beside near misses that must stay out, checks order and
// content, then clears one item of each kind.
TEST_P(TodosTest, EachKindOfOpenWorkInItsOrder) {
  // Disputes: waiting ones before those being handled; settled ones are done.
  const std::int64_t waiting = add_dispute({{"title", "邻里纠纷"}, {"occur_date", "2024-05-06"}});
  const std::int64_t handling = add_dispute({{"title", "噪音"}, {"status", "处理中"}});
  add_dispute({{"title", "已结"}, {"status", "已办结"}});
  // An empty title makes the item fall back to # and the dispute's id.
  const std::int64_t untitled = sql_insert("INSERT INTO disputes (title, status) VALUES ('', '待处理')", {});

  // Follow-ups: overdue when their day has passed and no later visit came.
  const std::int64_t named = add_household(0, "H1", "张三");
  // Together with H1 these cover the title of a follow-up: the head's name if there is one (张三),
  // else the household number (H2), else # and the id of the visit.
  const std::int64_t numbered = add_household(0, "H2", "");
  const std::int64_t bare = add_household(0, "", "");
  const std::int64_t revisited = add_household(0, "H4", "李四");
  // Each visited household gets a living head, so that none of them also turns up among the
  // households without one.
  member(named, "张三", "户主");
  member(numbered, "王五", "户主");
  member(bare, "赵六", "户主");
  member(revisited, "李四", "户主");
  // The follow-up days are 3, 5 and 1 days ago, out of step with the order of creation, so the
  // expected order H2, 张三, then the bare one shows that the longest overdue comes first. The other
  // visits to this household fall on the same day as this one and do not settle it; a visit on a
  // later day does, as for H4.
  const std::int64_t v_named = add_visit(named, days_ago(20), days_ago(3));
  const std::int64_t v_numbered = add_visit(numbered, days_ago(20), days_ago(5));
  const std::int64_t v_bare = add_visit(bare, days_ago(20), days_ago(1));
  add_visit(named, days_ago(20), today());  // due today: not yet overdue
  add_visit(named, days_ago(20));           // no follow-up asked
  add_visit(revisited, days_ago(20), days_ago(9));
  add_visit(revisited, days_ago(2));  // the follow-up visit was recorded
  // Gives this visit a type and a reason so that the extra fields of its item can be compared
  // below.
  sql_exec("UPDATE visit_records SET visit_type='电话回访', reason='低保复核' WHERE id=%s", {v_named});

  // Households whose living members have no head.
  const std::int64_t headless = add_household(0, "H7", "钱七");
  // The one living member is a 子 and the 户主 is dead, and a dead head does not count.
  member(headless, "钱小七", "子");
  member(headless, "钱七", "户主", "去世");
  const std::int64_t unnumbered = add_household(0, "", "");
  member(unnumbered, "孙八", "");
  const std::int64_t binned_head = add_household(0, "H9", "周九");
  member(binned_head, "周小九", "女", nullptr);  // an empty status is living
  // member() runs while the arguments are built: it adds 周九 as head and hands over his id, and the
  // update then puts him in the bin. A deleted head does not count either.
  sql_exec("UPDATE residents SET deleted_at=%s WHERE id=%s",
           {"2024-01-01 00:00:00", member(binned_head, "周九", "户主")});
  // From here on come households that must not ask for a head: one whose members are all dead, one
  // in the bin itself, and one without members.
  const std::int64_t only_dead = add_household(0, "H10", "吴十");
  member(only_dead, "吴十", "户主", "去世");
  const std::int64_t binned = add_household(0, "H11", "郑十一");
  member(binned, "郑小", "子");
  bin_household(binned);
  add_household(0, "H12", "");  // no members at all

  const json t = todos();
  EXPECT_EQ(t["total"], 9);
  EXPECT_EQ(t["summary"], (json{{"dispute", 3}, {"visit_overdue", 3}, {"need_head", 3}}));
  // Priority orders the list first: headless households and overdue visits have 1, waiting
  // disputes 2, disputes being handled 3. The headless households come newest first, the visits by
  // follow-up day.
  EXPECT_EQ(texts_of(t["items"]),
            (std::vector<std::string>{
                "待指定户主：户#" + std::to_string(binned_head) + " H9（登记户主 周九）",
                "待指定户主：户#" + std::to_string(unnumbered) + " （登记户主 -）",
                "待指定户主：户#" + std::to_string(headless) + " H7（登记户主 钱七）",
                "走访跟进逾期：H2",
                "走访跟进逾期：张三",
                "走访跟进逾期：#" + std::to_string(v_bare),
                "调解诉求未办结：#" + std::to_string(untitled),
                "调解诉求未办结：邻里纠纷",
                "调解诉求未办结：噪音",
            }));
  const json& items = t["items"];
  // The title is compared with itself because the list of texts above has already checked it; the
  // other fields are what this comparison tests.
  EXPECT_EQ(items[2], (json{{"type", "need_head"},
                            {"priority", 1},
                            {"title", items[2]["title"]},
                            {"ref_id", headless},
                            {"extra", {{"household_no", "H7"}, {"head_name", "钱七"}}},
                            {"goto", "households"}}));
  EXPECT_EQ(items[3]["ref_id"], v_numbered);
  EXPECT_EQ(items[4],
            (json{{"type", "visit_overdue"},
                  {"priority", 1},
                  {"title", "走访跟进逾期：张三"},
                  {"ref_id", v_named},
                  {"extra",
                   {{"next_follow_date", days_ago(3)}, {"visit_type", "电话回访"}, {"reason", "低保复核"}}},
                  {"goto", "visits"}}));
  EXPECT_EQ(items[7], (json{{"type", "dispute"},
                            {"priority", 2},
                            {"title", "调解诉求未办结：邻里纠纷"},
                            {"ref_id", waiting},
                            {"extra", {{"status", "待处理"}, {"occur_date", "2024-05-06"}}},
                            {"goto", "disputes"}}));
  EXPECT_EQ(items[8]["priority"], 3);
  EXPECT_EQ(items[8]["ref_id"], handling);
  // A dispute entered without a date carries null here, not an empty string.
  EXPECT_EQ(items[8]["extra"]["occur_date"], nullptr);

  // Mending the causes clears the items.
  ASSERT_EQ(
      svc()
          .put("/api/disputes/" + std::to_string(handling), {{"title", "噪音"}, {"status", "已办结"}}, admin_)
          .status,
      200);
  // days_ago(-7) is a week ahead, so this follow-up is no longer due.
  sql_exec("UPDATE visit_records SET next_follow_date=%s WHERE id=%s", {days_ago(-7), v_numbered});
  // 钱小七 is alive, so making him 户主 is enough to take household H7 off the list.
  sql_exec("UPDATE residents SET relation='户主' WHERE household_id=%s AND name='钱小七'", {headless});
  EXPECT_EQ(todos()["summary"], (json{{"dispute", 2}, {"visit_overdue", 2}, {"need_head", 2}}));
}

// Fills every section of the workbench past its limits or with rows that must be left out, then
// reads it as administrator, grid worker and viewer.
TEST_P(TodosTest, WorkbenchFiguresGridsNoticesAndRosters) {
  const std::int64_t a1 = add_household(add_house("A栋"), "A001", "张三");
  const std::int64_t a2 = add_household(add_house("A栋"), "A002", "李四");
  const std::int64_t b = add_household(add_house("B栋"), "B001", "王五");
  member(a1, "张三", "户主");
  member(a2, "李四", "户主");
  member(b, "王五", "户主");
  member(b, "王小五", "子", "去世");
  ASSERT_EQ(
      svc().put("/api/households/" + std::to_string(a1) + "/flags", {{"is_vacant", true}}, admin_).status,
      200);
  ASSERT_EQ(
      svc().put("/api/households/" + std::to_string(b) + "/flags", {{"is_separated", true}}, admin_).status,
      200);
  // Binning A002 takes both the household and its member 李四 out of the figures below, and out of
  // the grid's household count.
  bin_household(a2);
  add_visit(a1, today());
  add_visit(a1, last_month());
  add_dispute({{"title", "纠纷"}});
  // Households without a head beyond the workbench's thirty.
  for (int i = 0; i < 32; ++i)
    member(add_household(0, std::string("X").append(std::to_string(i)), ""), "成员", "子");

  const std::int64_t g_ab = create_id("/api/grids", {{"name", "一网格"}, {"buildings", {"B栋", "A栋"}}});
  // This grid has text in its buildings column but no building rows, so it is expected to show no
  // buildings and no households.
  const std::int64_t legacy =
      sql_insert("INSERT INTO grids (name, buildings) VALUES (%s, %s)", {"旧网格", "A栋"});
  std::vector<std::int64_t> more;
  // With the two grids above this makes nine, one more than the workbench shows.
  for (int i = 0; i < 7; ++i) more.push_back(create_id("/api/grids", {{"name", "网格" + std::to_string(i)}}));
  const User worker = add_user("网格员", "staff");
  ASSERT_EQ(
      svc().post("/api/grids/" + std::to_string(legacy) + "/staff", {{"user_id", worker.id}}, admin_).status,
      200);

  // The pinned notice is created first, so it can lead the list only because of its pin, not its
  // age. The draft with status 0 is the newest and must not appear.
  create_id("/api/notices", {{"title", "置顶"}, {"is_pinned", true}});
  for (int i = 0; i < 8; ++i) create_id("/api/notices", {{"title", "通知" + std::to_string(i)}});
  create_id("/api/notices", {{"title", "草稿"}, {"status", 0}});

  // Covers the roster rules: names and duties are trimmed, an empty team_type counts as committee,
  // and sort_order decides the order. The member who is no longer current and the one with a blank
  // name are dropped, though their sort_order of 0 would put them first.
  sql_exec(
      "INSERT INTO committee_members (name, role_title, duty_desc, team_type, is_current, sort_order) VALUES "
      "(' 刘书记 ', '村党组织书记', ' 全面工作 ', 'committee', 1, 1), ('陈主任', '村委会主任', '', '', 1, "
      "2), "
      "('老委员', '村委委员', '', '', 0, 0), ('', '村委委员', '', 'committee', 1, 0), "
      "('第一书记', '第一书记', '驻村', 'stationed', 1, 0), ('黄网格', '网格员', '', 'grid', 1, 0), "
      "('何理财', '理财小组组长', '', 'finance', 1, 5), ('某', '其他', '', 'other', 1, 0)");
  // Inserted against their sort_order, so 一组 has to move ahead of 二组. The group with a blank name
  // is dropped although it has a phone, while 一组 stays without leader or phone.
  sql_exec(
      "INSERT INTO village_groups (name, leader_name, phone, sort_order) VALUES ('二组', ' 罗组长 ', "
      "'13700003333', 2), (' 一组 ', '', '', 1), ('', '', '13700004444', 0)");

  auto r = svc().get("/api/workbench", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& w = r.body;
  EXPECT_EQ(w["as_of"], today());
  // 34 residents are 张三, 王五 and the 32 added in the loop; 王小五 is dead and 李四 is in the bin. 34
  // households are A001, B001 and those 32. Of the two visits, last month's does not count.
  EXPECT_EQ(w["stats"], (json{{"living_residents", 34},
                              {"households", 34},
                              {"visits_month", 1},
                              {"disputes_open", 1},
                              {"vacant_households", 1},
                              {"separated_households", 1}}));
  // 32 headless households and one open dispute make 33; the visits asked for no follow-up. The
  // total and summary count everything, while the items stop at 30.
  EXPECT_EQ(w["todos"]["total"], 33);
  EXPECT_EQ(w["todos"]["summary"]["need_head"], 32);
  EXPECT_EQ(w["todos"]["items"].size(), 30u);
  EXPECT_EQ(w["todos"]["items"][0]["type"], "need_head");

  // An administrator's grids are the first eight; the building rows alone
  // name their buildings, and only live households count.
  ASSERT_EQ(w["my_grids"].size(), 8u);
  // The buildings were sent as B栋, A栋 and come back sorted. The two households are A001 and B001;
  // being vacant does not exclude A001.
  EXPECT_EQ(w["my_grids"][0],
            (json{{"id", g_ab}, {"name", "一网格"}, {"buildings", {"A栋", "B栋"}}, {"households", 2}}));
  EXPECT_EQ(w["my_grids"][1],
            (json{{"id", legacy}, {"name", "旧网格"}, {"buildings", json::array()}, {"households", 0}}));
  // Two named grids come first, so index 7 holds the sixth of the loop, more[5], and more[6] is
  // cut off.
  EXPECT_EQ(w["my_grids"][7]["id"], more[5]);

  ASSERT_EQ(w["notices"].size(), 8u);
  EXPECT_EQ(w["notices"][0]["title"], "置顶");
  EXPECT_EQ(w["notices"][0]["is_pinned"], 1);
  EXPECT_EQ(w["notices"][0]["author_name"], "系统管理员");
  EXPECT_EQ(w["notices"][0]["content"], "");
  EXPECT_EQ(w["notices"][1]["title"], "通知7");
  // One pinned notice and 通知7 down to 通知1 fill the eight places, which leaves 通知0 out.
  EXPECT_EQ(w["notices"][7]["title"], "通知1");

  const json& roster = w["roster"];
  EXPECT_EQ(roster["committee"],
            (json{{{"name", "刘书记"}, {"role_title", "村党组织书记"}, {"duty_desc", "全面工作"}},
                  {{"name", "陈主任"}, {"role_title", "村委会主任"}, {"duty_desc", ""}}}));
  EXPECT_EQ(roster["stationed"],
            (json{{{"name", "第一书记"}, {"role_title", "第一书记"}, {"duty_desc", "驻村"}}}));
  EXPECT_EQ(roster["finance"].size(), 1u);
  EXPECT_EQ(roster["grid"][0]["name"], "黄网格");
  EXPECT_EQ(roster["group_leaders"],
            (json{{{"group", "一组"}, {"leader", ""}, {"phone", ""}},
                  {{"group", "二组"}, {"leader", "罗组长"}, {"phone", "13700003333"}}}));

  // A grid worker sees his own grids; the leader's phone is masked for a viewer.
  auto mine = svc().get("/api/workbench", worker.token);
  // The worker was assigned to the old grid alone, so the eight-grid list of the administrator
  // shrinks to that one.
  EXPECT_EQ(mine.body["my_grids"],
            (json{{{"id", legacy}, {"name", "旧网格"}, {"buildings", json::array()}, {"households", 0}}}));
  auto viewer = svc().get("/api/workbench", svc().token_for("viewer"));
  EXPECT_EQ(viewer.body["my_grids"], json::array());
  // Index 1 is 二组, the group that has a phone; masking keeps the first three and last four digits.
  EXPECT_EQ(viewer.body["roster"]["group_leaders"][1]["phone"], "137****3333");
}

// With no data each section keeps its shape: lists are empty arrays and counts are 0, so a reader
// of the response finds the same keys as in a busy office.
TEST_P(TodosTest, AnEmptyOfficeShowsEmptyRostersAndNoWork) {
  auto r = svc().get("/api/workbench", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["roster"], (json{{"committee", json::array()},
                                    {"stationed", json::array()},
                                    {"finance", json::array()},
                                    {"grid", json::array()},
                                    {"group_leaders", json::array()}}));
  EXPECT_EQ(r.body["todos"], (json{{"total", 0},
                                   {"summary", {{"dispute", 0}, {"visit_overdue", 0}, {"need_head", 0}}},
                                   {"items", json::array()}}));
  EXPECT_EQ(r.body["my_grids"], json::array());
  EXPECT_EQ(r.body["notices"], json::array());
}

// GoogleTest runs TEST_P cases only for an instantiated suite, so the cases above depend on this
// line.
TAMSU_ON_BOTH_ENGINES(TodosTest);

}  // namespace
}  // namespace tamsu::household_ops
