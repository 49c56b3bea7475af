// The four team roster pages against a real service: each page keeps its
// own team through the navigation, members are added from the residents or,
// for stationed cadres, by name, edited (a grid that has gone stays
// selectable) and taken out of office and back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include "client/app/main_page.h"
#include "client/core/api.h"
#include "client/lists/list_model.h"
#include "client/pages/archives/special_archives.h"
#include "client/pages/archives/team_roster_dialogs.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

// Members are seeded over the API and read back through the tab's model, with columns found by
// field name so that a moved column does not break a test.
class TeamRosterPages : public FormTest {
 protected:
  // The reloads a last save started finish against this test's service.
  void TearDown() override {
    settle_replies();
    FormTest::TearDown();
  }
  // Each resident of a test gets a different n, and so an identity number of their own.
  std::int64_t resident(const std::string& name, int n) {
    return created(service.post("/api/residents", {{"name", name}, {"id_card", valid_id_card(n)}}, token));
  }
  std::int64_t member(const json& body) {
    return created(service.post("/api/committee_members", body, token));
  }
  // Reads whatever rows the model holds at the moment, so the list must have finished loading
  // before the call.
  static QStringList names(client::ListTab& tab) {
    QStringList out;
    const int col = tab.def().column_index("name");
    for (int r = 0; r < tab.model()->rowCount(); ++r) out << tab.model()->index(r, col).data().toString();
    return out;
  }
  static QString cell(client::ListTab& tab, int row, const QString& field) {
    return tab.model()->index(row, tab.def().column_index(field)).data().toString();
  }
};

TEST_F(TeamRosterPages, EachPageKeepsItsOwnTeamThroughTheNavigation) {
  // Three teams get one member each and the grid team none, so a page that showed another team's
  // list would give a wrong name or a row too many.
  member({{"resident_id", resident("村委甲", 1)}, {"team_type", "committee"}});
  // A stationed cadre needs no resident behind the record; the name is sent directly.
  member({{"team_type", "stationed"}, {"name", "驻村乙"}});
  member({{"resident_id", resident("理财丙", 2)}, {"team_type", "finance"}});

  client::MainPage main(user, {});
  main.resize(1280, 720);
  main.show();
  const auto shown = [&](const QString& kind) {
    main.show_kind(kind);
    client::ListTab* tab = main.list_tab(kind);
    EXPECT_NE(tab, nullptr) << kind.toStdString();
    // A total below zero does not count as loaded, and the row count must match it. On a second
    // visit the condition can hold at once, so the short pump leaves time for a reload to land.
    EXPECT_TRUE(wait_until([&] { return tab->total() >= 0 && tab->model()->rowCount() == tab->total(); }));
    pump(50);
    return tab;
  };
  client::ListTab* committee = shown("committee_members");
  EXPECT_EQ(names(*committee), QStringList{"村委甲"});
  client::ListTab* stationed = shown("stationed_cadres");
  EXPECT_EQ(names(*stationed), QStringList{"驻村乙"});
  EXPECT_NE(stationed, committee);
  // Coming back after the stationed page must give the committee's list again, not the team shown
  // last.
  committee = shown("committee_members");
  EXPECT_EQ(names(*committee), QStringList{"村委甲"});
  EXPECT_EQ(names(*shown("finance_team")), QStringList{"理财丙"});
  EXPECT_EQ(names(*shown("grid_workers")), QStringList{});
  EXPECT_EQ(cell(*committee, 0, "is_current_label"), "在任");
  // The seed gave no role, so this is the default filled in for the committee.
  EXPECT_EQ(cell(*committee, 0, "role_title"), "村委委员");
}

TEST_F(TeamRosterPages, ACommitteeMemberIsPickedFromTheResidentsOnceWhileInOffice) {
  const auto rid = resident("陈红", 3);
  auto tab = list_tab_of(*ws, "committee_members");
  ASSERT_TRUE(load_and_wait(*tab));
  press(*tab, "add");
  QDialog* d = dialog_titled("添加村委成员");
  ASSERT_NE(d, nullptr);
  auto* role = field<QComboBox>(d, "role_title");
  EXPECT_EQ(role->currentText(), "村委委员");
  EXPECT_EQ(role->count(), 9);
  // Only the grid team's form has a grid choice; findChild returns null where the field was not
  // built.
  EXPECT_EQ(d->findChild<QComboBox*>("grid_id"), nullptr);
  // The missing pick is noticed before anything is sent, so the warning can be read straight after
  // the click.
  click(d, "确定添加");
  EXPECT_EQ(ui.last("warning"), "请先选择居民");
  auto* table = field<QTableWidget>(d, "pick_table");
  ASSERT_TRUE(wait_until([&] { return table->rowCount() == 1; }));
  // The comparison is exact, including the space at the end of the row's text.
  EXPECT_EQ(table->item(0, 0)->text(),
            QString("#%1 陈红 %2 ").arg(rid).arg(QString::fromStdString(valid_id_card(3))));
  table->selectRow(0);
  role->setCurrentText("村委会主任");
  set_text(d, "duty_desc", "全面工作");
  set_text(d, "term_start", "2026-03-01");
  click(d, "确定添加");
  ASSERT_TRUE(closes(d));
  // The message may come after the dialog has closed, so it is waited for.
  EXPECT_TRUE(wait_until([&] { return ui.last("info") == "已添加：陈红"; }));
  EXPECT_TRUE(ws->reloads.contains("committee_members"));
  auto rows = service.get("/api/committee_members", token).body["items"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["role_title"], "村委会主任");
  EXPECT_EQ(rows[0]["duty_desc"], "全面工作");
  EXPECT_EQ(rows[0]["term_start"], "2026-03-01");
  EXPECT_EQ(rows[0]["team_type"], "committee");

  // The same resident again: the service's refusal, the dialog stays.
  press(*tab, "add");
  // Both pointers are fetched again, because those of the first dialog are of no use once it has
  // closed.
  d = dialog_titled("添加村委成员");
  ASSERT_NE(d, nullptr);
  table = field<QTableWidget>(d, "pick_table");
  ASSERT_TRUE(wait_until([&] { return table->rowCount() == 1; }));
  table->selectRow(0);
  click(d, "确定添加");
  // This refusal needs a round trip to the service, hence the wait, unlike the warning about the
  // missing pick.
  EXPECT_TRUE(wait_until([&] { return ui.last("error") == "该居民已是在任成员，请勿重复添加"; }));
  EXPECT_TRUE(d->isVisible());
}

TEST_F(TeamRosterPages, AStationedCadreFromOutsideIsEnteredByName) {
  auto tab = list_tab_of(*ws, "stationed_cadres");
  // The form opens without the list having been loaded first.
  press(*tab, "add");
  QDialog* d = dialog_titled("添加驻村干部");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QComboBox>(d, "gender")->currentText(), "未知");
  EXPECT_EQ(field<QComboBox>(d, "role_title")->currentText(), "驻村干部");
  // The name is the one thing still missing: gender and role already hold their defaults.
  click(d, "确定添加");
  EXPECT_EQ(ui.last("error"), "请填写姓名");
  set_text(d, "name", "刘建华");
  field<QComboBox>(d, "role_title")->setCurrentText("辅警");
  set_text(d, "address", "县公安局");
  click(d, "确定添加");
  ASSERT_TRUE(closes(d));
  EXPECT_TRUE(wait_until([&] { return ui.last("info") == "已添加驻村干部：刘建华"; }));
  const auto row = service.get("/api/committee_members?team_type=stationed", token).body["items"][0];
  // A null resident_id is what tells a cadre entered by name from one picked among the residents.
  EXPECT_TRUE(row["resident_id"].is_null());
  EXPECT_EQ(row["role_title"], "辅警");
  EXPECT_EQ(row["gender"], "未知");
  EXPECT_EQ(row["address"], "县公安局");

  // Editing an outside cadre changes the name too.
  ASSERT_TRUE(load_and_wait(*tab));
  // The reload above brings in the new cadre, the only one of the team, so row 0 is the right one.
  open_row(tab->table(), 0);
  d = dialog_titled("编辑驻村干部 · 刘建华");
  ASSERT_NE(d, nullptr);
  set_text(d, "name", "刘建国");
  set_text(d, "phone", "13800002222");
  click(d, "确定保存");
  ASSERT_TRUE(closes(d));
  EXPECT_TRUE(wait_until([&] { return ui.last("info") == "已保存"; }));
  const auto edited = service.get("/api/committee_members?team_type=stationed", token).body["items"][0];
  EXPECT_EQ(edited["name"], "刘建国");
  EXPECT_EQ(edited["phone"], "13800002222");
  // The edit touched name and phone only; the role typed when adding must survive the save.
  EXPECT_EQ(edited["role_title"], "辅警");
}

TEST_F(TeamRosterPages, AGridWorkersGoneGridStaysSelectableAndAnUnlistedRoleStays) {
  const auto one = created(service.post("/api/grids", {{"name", "一网格"}}, token));
  created(service.post("/api/grids", {{"name", "二网格"}}, token));
  // The role and the sort order differ from what the dialog would offer by itself, so the checks
  // after the edit can tell a kept value from a default.
  const auto id = member({{"resident_id", resident("网格甲", 4)},
                          {"team_type", "grid"},
                          {"grid_id", one},
                          {"role_title", "联络员"},
                          {"sort_order", 5}});
  auto tab = list_tab_of(*ws, "grid_workers");
  ASSERT_TRUE(load_and_wait(*tab));
  EXPECT_EQ(cell(*tab, 0, "grid_name"), "一网格");
  // The grid is deleted only after the list has loaded. The row therefore still carries the grid's
  // name while the service no longer has the grid.
  ASSERT_EQ(service.del("/api/grids/" + std::to_string(one), token).status, 200);

  tab->table()->selectRow(0);
  press(*tab, "edit_member");
  QDialog* d = dialog_titled("编辑网格员 · 网格甲");
  ASSERT_NE(d, nullptr);
  auto* grid = field<QComboBox>(d, "grid_id");
  EXPECT_EQ(grid->currentText(), "一网格");
  QStringList offered;
  for (int i = 0; i < grid->count(); ++i) offered << grid->itemText(i);
  // The empty choice comes first, then the grids that exist, and the member's own missing grid is
  // appended at the end.
  EXPECT_EQ(offered, (QStringList{"（不挂网格）", "二网格", "一网格"}));
  EXPECT_EQ(field<QComboBox>(d, "role_title")->currentText(), "联络员");

  // Keeping the grid that has gone is refused by the service; another is taken.
  click(d, "确定保存");
  EXPECT_TRUE(wait_until([&] { return ui.last("error") == "所选网格不存在"; }));
  // The refusal left the dialog open, so the correction goes into the same form.
  grid->setCurrentText("二网格");
  set_text(d, "remark", "换片");
  click(d, "确定保存");
  ASSERT_TRUE(closes(d));
  const auto row = service.get("/api/committee_members?team_type=grid", token).body["items"][0];
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["grid_name"], "二网格");
  EXPECT_EQ(row["role_title"], "联络员");
  EXPECT_EQ(row["remark"], "换片");
  // The sort order was not changed in the form and must come back as it was seeded.
  EXPECT_EQ(row["sort_order"], 5);

  // A new grid worker is hung on a grid chosen by its name.
  const auto rid = resident("网格乙", 6);
  press(*tab, "add");
  d = dialog_titled("添加网格员");
  ASSERT_NE(d, nullptr);
  auto* choice = field<QComboBox>(d, "grid_id");
  EXPECT_EQ(choice->currentText(), "（不挂网格）");
  choice->setCurrentText("二网格");
  auto* table = field<QTableWidget>(d, "pick_table");
  // Both residents are offered, including the one who is already a grid worker, so the row has to
  // be looked up.
  ASSERT_TRUE(wait_until([&] { return table->rowCount() == 2; }));
  // The space after the number is needed: without it "#1" would also match "#12".
  for (int r = 0; r < table->rowCount(); ++r)
    if (table->item(r, 0)->text().startsWith(QString("#%1 ").arg(rid))) table->selectRow(r);
  click(d, "确定添加");
  ASSERT_TRUE(closes(d));
  const Reply added = service.get("/api/committee_members?team_type=grid", token);
  // The total is asserted before the items are indexed. The new worker is listed ahead of the one
  // with sort order 5.
  ASSERT_EQ(added.body["total"], 2);
  EXPECT_EQ(added.body["items"][0]["name"], "网格乙");
  EXPECT_EQ(added.body["items"][0]["grid_name"], "二网格");
  EXPECT_EQ(added.body["items"][0]["role_title"], "网格员");
}

TEST_F(TeamRosterPages, TheTermToggleTakesAMemberOutOfOfficeAndBack) {
  member({{"resident_id", resident("理财甲", 5)}, {"team_type", "finance"}, {"duty_desc", "监督"}});
  auto tab = list_tab_of(*ws, "finance_team");
  ASSERT_TRUE(load_and_wait(*tab));
  press(*tab, "toggle_term");
  EXPECT_EQ(ui.last("info"), "请先选择理财小组成员");
  tab->table()->selectRow(0);
  // The press happens inside wait_for, so the reload it causes is the one waited for.
  ASSERT_TRUE(wait_for(tab.get(), &client::ListTab::loaded, [&] { press(*tab, "toggle_term"); }));
  EXPECT_EQ(ui.messages.back().text, "确定将「理财甲」设为卸任？");
  EXPECT_EQ(tab->model()->rowCount(), 0);  // "仅看在任" is ticked

  // Without the tick the list also holds members out of office; the query button then fetches it
  // anew.
  tab->findChild<QCheckBox*>("current_only")->setChecked(false);
  ASSERT_TRUE(wait_for(tab.get(), &client::ListTab::loaded, [&] { press(*tab, "query"); }));
  ASSERT_EQ(tab->model()->rowCount(), 1);
  EXPECT_EQ(cell(*tab, 0, "is_current_label"), "卸任");
  // The list was reloaded, so the row is selected again before the next toggle.
  tab->table()->selectRow(0);
  ASSERT_TRUE(wait_for(tab.get(), &client::ListTab::loaded, [&] { press(*tab, "toggle_term"); }));
  EXPECT_EQ(ui.messages.back().text, "确定将「理财甲」设为复任？");
  EXPECT_EQ(cell(*tab, 0, "is_current_label"), "在任");
  // The toggle must change the term alone; the duty from the seed is still there after going out
  // and back.
  EXPECT_EQ(service.get("/api/committee_members?team_type=finance", token).body["items"][0]["duty_desc"],
            "监督");

  // Deleting asks with the title word.
  tab->table()->selectRow(0);
  ASSERT_TRUE(wait_for(tab.get(), &client::ListTab::loaded, [&] { press(*tab, "delete"); }));
  EXPECT_EQ(ui.messages.back().text, "确定删除理财小组成员「理财甲」？");
  EXPECT_EQ(tab->model()->rowCount(), 0);
}

}  // namespace
}  // namespace tamsu::testing
