/*
 * Checks three household pages against records seeded through the service: the visits page, the
 * change log and the building tree. The tests drive the real widgets by object name and read the
 * results back from the list models, the tree items or the workspace's record of opened dossiers.
 * Loading finishes later than the click or call that starts it, so each test waits for rows, tree
 * items or the loaded signal before it looks at contents.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "client/pages/household/building_tree_page.h"
#include "client/pages/household/household_lists.h"
#include "tests/client/pages/household/household_fixture.h"

namespace tamsu::testing {
namespace {

using HouseholdPages = HouseholdTest;

// Collects the titles in column order, so the comparisons check the order of the columns as well
// as their wording.
QStringList headings(client::ListTab* tab) {
  QStringList out;
  for (int c = 0; c < tab->model()->columnCount(); ++c)
    out << tab->model()->headerData(c, Qt::Horizontal).toString();
  return out;
}

TEST_F(HouseholdPages, VisitsPageSearchesAndRecords) {
  const auto hid = household("P-1", "潘");
  for (const char* reason : {"春节慰问", "危房核查"})
    ASSERT_EQ(service
                  .post("/api/visits",
                        {{"household_id", hid}, {"visit_date", "2024-02-01"}, {"reason", reason}}, token)
                  .status,
              200);
  const auto main = main_on("visits");
  client::ListTab* visits = main->list_tab("visits");
  ASSERT_NE(visits, nullptr);
  // The page fills once its reply arrives. Reading row 0 before both visits are there would touch
  // a row that does not exist yet.
  ASSERT_TRUE(wait_until([&] { return visits->model()->rowCount() == 2; }));
  EXPECT_EQ(headings(visits),
            QStringList({"日期", "类型", "户主", "居民", "事由", "结果", "经办人", "下次跟进"}));
  EXPECT_EQ(visits->findChild<QLineEdit*>("search")->placeholderText(), "搜索事由/结果/户主/居民");
  EXPECT_EQ(visits->findChild<QPushButton*>("print"), nullptr);
  // Both visits have the same household and date, so this cell reads 潘 whichever of them comes
  // first.
  EXPECT_EQ(visits->model()->row_at(0).cells.value(2), "潘");
  visits->findChild<QLineEdit*>("search")->setText("核查");
  visits->findChild<QPushButton*>("query")->click();
  // Only 危房核查 contains the search text, so one of the two rows is left.
  ASSERT_TRUE(wait_until([&] { return visits->model()->rowCount() == 1; }));

  // Recording a visit reloads the page.
  visits->findChild<QLineEdit*>("search")->clear();
  visits->findChild<QPushButton*>("add")->click();
  QDialog* d = dialog_titled("登记走访帮扶");
  ASSERT_NE(d, nullptr);
  set_text(d, "household_id", QString::number(hid));
  set_text(d, "reason", "回访");
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  // The two seeded visits and the new one make 3. This needs the search cleared above: the new
  // reason 回访 does not contain 核查, so the old filter would hide it.
  EXPECT_TRUE(wait_until([&] { return visits->model()->rowCount() == 3; }));
}

TEST_F(HouseholdPages, ChangeLogPageFiltersByAction) {
  const auto hid = household("P-2", "魏");
  const auto rid = resident("魏", hid, "户主", "男");
  // A null household moves the resident out without naming a new one. The single call is logged
  // twice, once for the resident and once for the household.
  ASSERT_EQ(
      service.post("/api/residents/move", {{"resident_id", rid}, {"household_id", nullptr}}, token).status,
      200);
  client::ListTab* logs = open_list(client::change_logs_list());
  EXPECT_EQ(headings(logs),
            QStringList({"时间", "对象", "ID", "动作", "字段", "旧值", "新值", "说明", "操作人"}));
  // More than 2 rows before filtering shows that the 2 found below are the filter's doing.
  EXPECT_GT(logs->model()->rowCount(), 2);
  auto* action = logs->findChild<QComboBox*>("action");
  ASSERT_NE(action, nullptr);
  // The filter is picked by the action's stored name, while the rows show the same action as 迁出.
  action->setCurrentText("move_out");
  bool loaded = false;
  // Waiting for the signal instead of a row count lets a wrong count fail at the assertion below
  // with its actual number, not as a bare timeout.
  const auto seen = QObject::connect(logs, &client::ListTab::loaded, [&] { loaded = true; });
  logs->findChild<QPushButton*>("query")->click();
  ASSERT_TRUE(wait_until([&] { return loaded; }));
  QObject::disconnect(seen);
  ASSERT_EQ(logs->model()->rowCount(), 2) << "the resident's entry and the household's";
  // Newest first: the household's entry about its member, then the
  // resident's. Records, actions and fields read as a clerk names them.
  const auto& member = logs->model()->row_at(0);
  const auto& moved = logs->model()->row_at(1);
  EXPECT_EQ(member.cells.value(1), "户籍户 魏");
  EXPECT_EQ(member.cells.value(2), QString::number(hid));
  EXPECT_EQ(member.cells.value(3), "迁出");
  EXPECT_EQ(member.cells.value(4), "成员");
  EXPECT_EQ(member.cells.value(5), "魏");
  EXPECT_EQ(moved.cells.value(1), "居民 魏");
  EXPECT_EQ(moved.cells.value(3), "迁出");
  EXPECT_EQ(moved.cells.value(4), "户籍户");
  // The operator column falls back to the username when the user has no display name.
  EXPECT_EQ(moved.cells.value(8), user.display_name.isEmpty() ? user.username : user.display_name);
}

TEST_F(HouseholdPages, BuildingTreeOpensHouseholds) {
  // A bare number gets the suffix, so "3" becomes 3栋. The other two texts already end in theirs
  // and come back unchanged.
  EXPECT_EQ(client::tree_label("3", "栋"), "3栋");
  EXPECT_EQ(client::tree_label("安置小区2栋", "栋"), "安置小区2栋");
  EXPECT_EQ(client::tree_label("未分单元", "单元"), "未分单元");

  const auto house =
      created(service.post("/api/houses", {{"building", "3"}, {"unit", "1"}, {"room_no", "101"}}, token));
  // A second room in the same unit that no household is given, so that the tree has a vacant room
  // to show.
  const auto empty =
      created(service.post("/api/houses", {{"building", "3"}, {"unit", "1"}, {"room_no", "102"}}, token));
  const auto hid = created(service.post(
      "/api/households", {{"household_no", "T-1"}, {"head_name", "田"}, {"house_id", house}}, token));
  std::unique_ptr<client::Page> page(client::make_building_tree({*ws, nullptr, {}, {}}));
  page->show();
  // No main window hosts the page here, so the test itself tells it that it has been shown.
  page->on_shown();
  auto* tree = page->findChild<QTreeWidget*>("tree");
  ASSERT_NE(tree, nullptr);
  // Both rooms share building 3 and unit 1, so they are grouped under one top-level item with one
  // unit holding two rooms.
  ASSERT_TRUE(wait_until([&] { return tree->topLevelItemCount() == 1; }));
  QTreeWidgetItem* building = tree->topLevelItem(0);
  EXPECT_EQ(building->text(0), "3栋");
  EXPECT_TRUE(building->isExpanded());
  QTreeWidgetItem* unit = building->child(0);
  EXPECT_EQ(unit->text(0), "1单元");
  EXPECT_FALSE(unit->isExpanded());
  unit->setExpanded(true);
  ASSERT_EQ(unit->childCount(), 2);
  QTreeWidgetItem* room = unit->child(0);
  EXPECT_EQ(room->text(0), "室 101");
  // An occupied room names its household by id, number and head, and the household also hangs
  // below the room as an item of its own.
  EXPECT_EQ(room->text(1), QString("#%1 T-1 田").arg(hid));
  EXPECT_EQ(unit->child(1)->text(1), "空置");
  ASSERT_EQ(room->childCount(), 1);
  EXPECT_EQ(room->child(0)->text(0), QString("户 #%1 田").arg(hid));
  EXPECT_EQ(room->child(0)->text(1), "T-1");

  // The signal is emitted directly, which spares the test from finding mouse positions. The
  // household and its room both open the same dossier, while the vacant room and the unit open
  // none. Four double clicks therefore leave exactly two entries, both hid.
  emit tree->itemDoubleClicked(room->child(0), 0);
  emit tree->itemDoubleClicked(room, 0);
  emit tree->itemDoubleClicked(unit->child(1), 0);
  emit tree->itemDoubleClicked(unit, 0);
  EXPECT_EQ(ws->dossiers, QList<qint64>({hid, hid}));
  Q_UNUSED(empty);
}

}  // namespace
}  // namespace tamsu::testing
