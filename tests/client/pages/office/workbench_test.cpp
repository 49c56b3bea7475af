/*
 * Follows the workbench from its figures, to-dos and notices to the pages they open. The window
 * tests store known records, load the workbench, click a figure and then compare the filters and
 * rows of the list it leads to; several jumps in a row show that a filter from the last one does
 * not linger. Going back to the workbench loads it again, so every jump starts from a finished
 * page. The remaining tests call the text and grouping functions directly with small JSON values,
 * and check where a to-do leads by means of a workspace that records the requests.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/core/clock.h"
#include "client/lists/list_tab.h"
#include "client/pages/office/figure_widgets.h"
#include "client/pages/office/todos.h"
#include "client/pages/office/workbench_page.h"
#include "tests/client/pages/office/office_harness.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

using client::ClickableFrame;
using client::ListTab;
using client::MainPage;
using client::WorkbenchPage;

// "YYYY-MM-DD" of the day `years` years before today (ages are reckoned by
// the service's own calendar).
std::string born_years_ago(int years) {
  // The ten extra days put the birthday safely in the past, so the age is exactly `years` even if
  // the service's date differs by a day. For 5, the birth date is five years and ten days ago.
  return QDate::currentDate().addYears(-years).addDays(-10).toString("yyyy-MM-dd").toStdString();
}

// Sorted, so the comparisons do not depend on the order in which the list shows its rows.
QStringList names(const ListTab& tab) {
  QStringList out;
  for (const auto& v : tab.last_items()) out << v.toObject().value("name").toString();
  out.sort();
  return out;
}

class WorkbenchTest : public OfficeTest {
 protected:
  // The workbench after its next load (the first one when it was not built
  // yet: the main window shows it by itself).
  WorkbenchPage* loaded_workbench(MainPage& main) {
    // There are two ways to wait. Without a page there is nothing to connect to, so the window is
    // polled until the page exists and shows a figure. An existing page is shown again, which
    // makes it load, and its signal is awaited. Null means the wait failed.
    auto* page = qobject_cast<WorkbenchPage*>(main.page("workbench"));
    if (!page) {
      const bool ok = wait_until([&] {
        page = qobject_cast<WorkbenchPage*>(main.page("workbench"));
        return page && page->figure("户籍人口", "在世居民");
      });
      return ok ? page : nullptr;
    }
    bool done = false;
    auto c = QObject::connect(page, &WorkbenchPage::loaded, [&] { done = true; });
    main.show_kind("workbench");
    const bool ok = wait_until([&] { return done; });
    // The lambda refers to the local `done`, so the connection must not outlive this call.
    QObject::disconnect(c);
    return ok ? page : nullptr;
  }
};

TEST_F(WorkbenchTest, FigureJumpsLandOnTheFilteredResidents) {
  // 15 March: this month's deaths run from the first of March to today.
  client::pin_today(QDate(2026, 3, 15));
  // Two residents are dead and three alive. With today pinned to 15 March 2026, the death of 5
  // March falls in this month, while that of 20 February falls in this year only.
  add_resident("本月故", "男", "1940-01-01", "去世", "2026-03-05");
  add_resident("上月故", "女", "1941-01-01", "去世", "2026-02-20");
  add_resident("小明", "男", born_years_ago(5));
  add_resident("小红", "女", born_years_ago(9));
  add_resident("大刚", "男", born_years_ago(40));

  MainPage& main = open_main();
  WorkbenchPage* wb = loaded_workbench(main);
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(wb->figure("户籍人口", "在世居民")->findChild<QLabel*>("value")->text(), "3");

  // The page's own load (last filters) and the jump's load overlap; the
  // jump's answer is the one shown.
  ASSERT_TRUE(list_loads(main, "residents", [&] { click_widget(wb->figure("死亡人口", "本月去世")); }));
  ListTab* tab = main.list_tab("residents");
  EXPECT_EQ(main.current_kind(), "residents");
  EXPECT_EQ(param(*tab, "life_status"), "去世");
  // Both ends of the range follow from the pinned date: the first of its month and the day itself.
  EXPECT_EQ(param(*tab, "death_from"), "2026-03-01");
  EXPECT_EQ(param(*tab, "death_to"), "2026-03-15");
  EXPECT_EQ(names(*tab), QStringList{"本月故"});

  // A man first, then the 0-17 figure: the dates go, the gender goes back
  // to all, the ages come.
  wb = loaded_workbench(main);
  ASSERT_TRUE(list_loads(main, "residents", [&] { click_widget(wb->figure("户籍人口", "男")); }));
  // The man who died in March is missing, so the gender figure counts the living and its jump
  // filters by life status as well.
  EXPECT_EQ(names(*tab), (QStringList{"大刚", "小明"}));
  wb = loaded_workbench(main);
  ASSERT_TRUE(list_loads(main, "residents", [&] { click_widget(wb->figure("年龄结构", "0-17岁")); }));
  EXPECT_FALSE(has_param(*tab, "death_from"));
  EXPECT_FALSE(has_param(*tab, "death_to"));
  EXPECT_FALSE(has_param(*tab, "gender"));
  EXPECT_EQ(tab->findChild<QComboBox*>("gender")->currentText(), "全部性别");
  EXPECT_EQ(param(*tab, "life_status"), "在世");
  EXPECT_EQ(param(*tab, "age_min"), "0");
  EXPECT_EQ(param(*tab, "age_max"), "17");
  // Of the living, aged 5, 9 and 40, the first two fall within 0 to 17. The woman's presence
  // confirms that the gender filter of the last jump is gone.
  EXPECT_EQ(names(*tab), (QStringList{"小明", "小红"}));
  // A search typed in the tab keeps the bracket.
  tab->findChild<QLineEdit*>("search")->setText("小");
  ASSERT_TRUE(list_loads(main, "residents", [&] { tab->findChild<QPushButton*>("query")->click(); }));
  // "小" fits both children, so the rows stay the same as before; it is the age parameter that
  // proves the bracket is still sent with the search.
  EXPECT_EQ(param(*tab, "age_max"), "17");
  EXPECT_EQ(names(*tab), (QStringList{"小明", "小红"}));

  // "今年去世" runs from 1 January; "已去世" has no dates at all. (The
  // search text is the user's own and stays.)
  tab->findChild<QLineEdit*>("search")->clear();
  wb = loaded_workbench(main);
  ASSERT_TRUE(list_loads(main, "residents", [&] { click_widget(wb->figure("死亡人口", "今年去世")); }));
  EXPECT_EQ(param(*tab, "death_from"), "2026-01-01");
  EXPECT_FALSE(has_param(*tab, "age_min"));
  // The deaths of 20 February and 5 March both lie after 1 January, so both names return; the age
  // filter is dropped because no one from the bracket is wanted here.
  EXPECT_EQ(names(*tab), (QStringList{"上月故", "本月故"}));
  wb = loaded_workbench(main);
  ASSERT_TRUE(list_loads(main, "residents", [&] { click_widget(wb->figure("死亡人口", "已去世")); }));
  EXPECT_FALSE(has_param(*tab, "death_from"));
  EXPECT_EQ(names(*tab).size(), 2);
}

TEST_F(WorkbenchTest, HouseholdMarksAndVeteranTypesChooseTheirFilters) {
  // One vacant, one separated and one ordinary household: the figure for vacant ones must be 1 and
  // the whole list 3.
  sql_insert("INSERT INTO households (household_no, head_name, is_vacant) VALUES ('H1', '甲', 1)");
  sql_insert("INSERT INTO households (household_no, head_name, is_separated) VALUES ('H2', '乙', 1)");
  sql_insert("INSERT INTO households (household_no, head_name) VALUES ('H3', '丙')");
  MainPage& main = open_main();
  WorkbenchPage* wb = loaded_workbench(main);
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(wb->figure("户籍户态", "空挂户")->findChild<QLabel*>("value")->text(), "1");

  ASSERT_TRUE(list_loads(main, "households", [&] { click_widget(wb->figure("户籍户态", "空挂户")); }));
  ListTab* tab = main.list_tab("households");
  EXPECT_EQ(param(*tab, "flag"), "vacant");
  EXPECT_EQ(tab->total(), 1);
  // The whole list, whatever mark the last jump chose.
  wb = loaded_workbench(main);
  ASSERT_TRUE(list_loads(main, "households", [&] { click_widget(wb->figure("户籍户态", "户籍户")); }));
  // The mark is absent from the query, not sent as an empty value, which `param` alone could not
  // show.
  EXPECT_FALSE(has_param(*tab, "flag"));
  EXPECT_EQ(tab->total(), 3);

  wb = loaded_workbench(main);
  ASSERT_TRUE(list_loads(main, "veterans", [&] { click_widget(wb->figure("优抚残疾", "现役军人")); }));
  // No veterans are stored, so the filter that was chosen is checked and not the rows.
  EXPECT_EQ(param(*main.list_tab("veterans"), "service_status"), "现役军人");
}

TEST_F(WorkbenchTest, ShowsIntroductionRostersToDosAndNotices) {
  const std::string admin = service.admin_token();
  // The introduction is emptied while the name is set, which calls up the placeholder text that
  // mentions the village.
  ASSERT_EQ(service.put("/api/org", {{"village_name", "青石村"}, {"village_intro", ""}}, admin).status, 200);
  ASSERT_EQ(service.post("/api/groups", {{"name", "一组"}, {"leader_name", "王组长"}}, admin).status, 200);
  ASSERT_EQ(service.post("/api/groups", {{"name", "二组"}}, admin).status, 200);
  ASSERT_EQ(service.post("/api/disputes", {{"title", "宅基地纠纷"}}, admin).status, 200);
  ASSERT_EQ(
      service
          .post("/api/notices", {{"title", "停水通知"}, {"content", "周三停水"}, {"is_pinned", true}}, admin)
          .status,
      200);
  ASSERT_EQ(service.post("/api/notices", {{"title", "草稿一则"}, {"status", 0}}, admin).status, 200);

  MainPage& main = open_main();
  WorkbenchPage* wb = loaded_workbench(main);
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(wb->intro(), "暂无「青石村」的村情介绍。管理员可在「系统管理 → 村名设置」中填写。");
  EXPECT_EQ(wb->findChild<QLabel*>("roster_0")->text(), "暂无");
  // A group without a leader keeps its line with a placeholder, whereas a roster that has no
  // entries at all shows "暂无".
  EXPECT_EQ(wb->findChild<QLabel*>("roster_4")->text(), "一组：王组长\n二组：（未填组长）");
  EXPECT_FALSE(wb->slogan().isEmpty());
  const QString before = wb->slogan();
  // There must be at least two slogans, as the next one has to differ from the one shown.
  wb->findChild<QPushButton*>("next_slogan")->click();
  EXPECT_NE(wb->slogan(), before);

  auto* todo = wb->findChild<ClickableFrame*>("todo_0");
  ASSERT_NE(todo, nullptr);
  // The dispute created above is an open to-do; its kind and title are joined into one line.
  EXPECT_EQ(todo->findChild<QLabel*>("text")->text(), "· 调解诉求未办结：宅基地纠纷");
  auto* notice = wb->findChild<ClickableFrame*>("notice_0");
  ASSERT_NE(notice, nullptr);
  // The star marks the pinned notice. Only the start is compared, as more text may follow the wide
  // space.
  EXPECT_TRUE(notice->findChild<QLabel*>("text")->text().startsWith("★ 停水通知" + QString(QChar(0x3000))));
  EXPECT_EQ(wb->findChild<ClickableFrame*>("notice_1"), nullptr) << "drafts are not on the workbench";

  click_widget(notice);
  QDialog* d = dialog_titled("停水通知");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->findChild<QPlainTextEdit*>("notice_content")->toPlainText(), "周三停水");
  click(d, "关闭");
  EXPECT_TRUE(closes(d));

  // A to-do leads to its page.
  click_widget(todo);
  // The switch of page is immediate, so nothing is awaited; the workbench then has to be brought
  // back before its next button can be clicked.
  EXPECT_EQ(main.current_kind(), "disputes");
  wb = loaded_workbench(main);
  wb->findChild<QPushButton*>("TodoPanel_all")->click();
  EXPECT_EQ(main.current_kind(), "todos");
}

TEST_F(WorkbenchTest, AFailedWorkbenchCallSaysSo) {
  MainPage& main = open_main();
  // A successful load comes first, so the error that follows can be put down to the bad token.
  ASSERT_NE(loaded_workbench(main), nullptr);
  auto* wb = qobject_cast<WorkbenchPage*>(main.page("workbench"));
  client::api().token = "not-a-token";
  // Messages are counted before the call, so that an earlier one is not taken for the error.
  const std::size_t before = ui.messages.size();
  wb->load();
  ASSERT_TRUE(ui.wait_messages(before + 1));
  EXPECT_EQ(ui.messages.back().title, "错误");
}

TEST(WorkbenchTexts, IntroductionAndRosterLines) {
  // Spaces around the introduction are dropped. Without an introduction the placeholder names the
  // village, falling back to the display title, and without either it uses a general wording.
  EXPECT_EQ(client::intro_text({{"village_intro", " 山清水秀 "}, {"village_name", "甲村"}}), "山清水秀");
  EXPECT_EQ(client::intro_text({{"display_title", "乙村委"}}),
            "暂无「乙村委」的村情介绍。管理员可在「系统管理 → 村名设置」中填写。");
  EXPECT_EQ(client::intro_text({}),
            "暂无村情介绍。管理员可在「系统管理 → 村名设置」中填写本村概况、特色产业、人口规模等。");

  // Three members: one complete, one whose name is blank and who is therefore skipped, and one
  // with a name only. With the flag set, the missing role of the last is filled in as "网格员"; the
  // first keeps his own.
  const QJsonArray members{QJsonObject{{"name", "李书记"}, {"role_title", "书记"}, {"duty_desc", "全面工作"}},
                           QJsonObject{{"name", " "}, {"role_title", "委员"}}, QJsonObject{{"name", "周某"}}};
  EXPECT_EQ(client::roster_text(members, false), "李书记（书记） · 全面工作\n周某");
  EXPECT_EQ(client::roster_text(members, true), "李书记（书记） · 全面工作\n周某（网格员）");
  EXPECT_EQ(client::roster_text({}, false), "暂无");
  // An empty group name drops the colon as well, leaving just the leader.
  EXPECT_EQ(client::group_leaders_text(QJsonArray{QJsonObject{{"group", ""}, {"leader", "赵"}}}), "赵");
  EXPECT_EQ(client::group_leaders_text({}), "暂无（请在「户籍基础 → 村民小组」填写组长）");
}

TEST(WorkbenchTexts, PartyCardAndTheWorkbenchsOwnFigures) {
  // An unknown title gives an empty group. Its figures must not be indexed, which is why the party
  // card's size is asserted before its entries are read.
  const auto card = [](const QList<client::WorkbenchGroup>& groups, const QString& title) {
    for (const auto& g : groups)
      if (g.title == title) return g;
    return client::WorkbenchGroup{};
  };
  // No branches: the three statuses.
  auto groups = client::workbench_groups({{"party_full", 7}, {"party_probation", 2}}, {});
  ASSERT_EQ(groups.size(), 10);
  const auto party = card(groups, "党建");
  // Three figures appear although only two numbers were given: the card lists its statuses whether
  // or not there is a value for them.
  ASSERT_EQ(party.figures.size(), 3);
  EXPECT_EQ(party.figures[0].label, "正式党员");
  EXPECT_EQ(party.figures[0].value, 7);
  EXPECT_EQ(party.figures[2].label, "入党积极分子");
  EXPECT_EQ(party.figures[2].jump.filters.value("party_status"), "入党积极分子");

  // Branches: one figure each; the statistics lack the four the workbench
  // also counts, missing numbers show 0.
  groups = client::workbench_groups(
      {{"party_branches", QJsonArray{QJsonObject{{"id", 4}, {"name", ""}, {"member_count", 12}}}}},
      {{"vacant_households", 3}, {"visits_month", 5}, {"disputes_open", 2}, {"separated_households", 1}});
  const auto branches = card(groups, "党建");
  ASSERT_EQ(branches.figures.size(), 1);
  // A branch without a name is labelled "支部". Its numeric id 4 becomes the text "4" in the jump,
  // as filters are kept as strings.
  EXPECT_EQ(branches.figures[0].label, "支部");
  EXPECT_EQ(branches.figures[0].jump.kind, "party_members");
  EXPECT_EQ(branches.figures[0].jump.filters.value("party_branch_id"), "4");
  // These values come from the second argument, the workbench's own counts: 3 vacant and 1
  // separated household, 5 visits, 2 open disputes.
  EXPECT_EQ(card(groups, "户籍户态").figures[2].value, 3);
  EXPECT_EQ(card(groups, "户籍户态").figures[3].value, 1);
  EXPECT_EQ(card(groups, "走访记录").figures[0].value, 5);
  EXPECT_EQ(card(groups, "矛盾调解").figures[0].value, 2);
  // Neither argument mentions the living residents, so the figure falls back to 0 and is not left
  // out.
  EXPECT_EQ(card(groups, "户籍人口").figures[0].value, 0);
}

TEST(ToDos, OpeningOneGoesWhereItSays) {
  struct Case {
    QJsonObject item;
    QStringList shown;
    QList<qint64> dossiers;
    int password = 0;
  };
  // A household without a head opens the list and then dossier 5; with a null id only the list
  // opens. A dispute's id 3 opens no dossier. A weak password leads to the dialog and to no page,
  // and an item without a target falls back to the to-do page.
  const Case cases[] = {
      {{{"type", "need_head"}, {"goto", "households"}, {"ref_id", 5}}, {"households"}, {5}},
      {{{"type", "need_head"}, {"goto", "households"}, {"ref_id", QJsonValue()}}, {"households"}, {}},
      {{{"type", "dispute"}, {"goto", "disputes"}, {"ref_id", 3}}, {"disputes"}, {}},
      {{{"type", "weak_password"}}, {}, {}, 1},
      {{{"type", "other"}}, {"todos"}, {}},
  };
  for (const auto& c : cases) {
    // A new workspace for each case, so its records start empty and nothing from the case before
    // is counted.
    RecordingWorkspace ws({});
    client::open_todo(ws, c.item);
    // Events run before the checks, so a request made from the event loop after the call has
    // returned is recorded too.
    pump(20);
    EXPECT_EQ(ws.shown, c.shown) << c.item.value("type").toString().toStdString();
    EXPECT_EQ(ws.dossiers, c.dossiers);
    EXPECT_EQ(ws.password_dialogs, c.password);
  }
}

}  // namespace
}  // namespace tamsu::testing
