// The grid page against a real service: creating a grid and assigning a
// worker through its dialogs, the households of the chosen grid and their
// dossiers, and what a grid worker sees.
#include "client/pages/office/grids_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>

#include "api/shared/tokens.h"
#include "client/core/api.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "tests/client/support/canned_server.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

using client::GridsPage;

// The helpers below talk to the service with the base fixture's `service` and `token`, so data can
// be in place before a page is built, while the page itself is driven through its widgets and
// signals.
class GridsPageTest : public FormTest {
 protected:
  // A household has no building of its own in the request: it gets one through the house it points
  // to, so the house must be created first and its id passed on. The household number repeats the
  // room number, so household_in("1", "101") later shows up as "101" in the page's table.
  std::int64_t household_in(const std::string& building, const std::string& no) {
    const auto house =
        created(service.post("/api/houses", {{"building", building}, {"unit", "1"}, {"room_no", no}}, token));
    return created(service.post(
        "/api/households", {{"household_no", no}, {"head_name", "户" + no}, {"house_id", house}}, token));
  }
  // The call is handed to wait_for as the action instead of being made beforehand, so a
  // `grids_loaded` raised by this very load is the one waited for. False means the signal did not
  // come.
  static bool load(GridsPage& page) {
    return wait_for(&page, &GridsPage::grids_loaded, [&] { page.load_grids(); });
  }
  // Reads the displayed text, so figures are compared as strings: a count of two is "2".
  static QString cell(const client::ListModel* m, int row, int col) {
    return m->index(row, col).data().toString();
  }
};

// Three households stand in buildings 1, 2 and 9, and the grid takes in buildings 1 and 2. The
// expected count of 2 therefore shows that building 9 is left out, not just that households are
// counted.
TEST_F(GridsPageTest, NewGridShowsItsFiguresAndItsHouseholdsOpenTheirDossiers) {
  const auto a = household_in("1", "101");
  household_in("2", "201");
  household_in("9", "901");
  GridsPage page(*ws);
  page.resize(1200, 700);
  EXPECT_FALSE(page.findChild<QCheckBox*>("mine")->isChecked());

  press(page, "add_grid");
  QDialog* d = dialog_titled("新建网格");
  ASSERT_NE(d, nullptr);
  // The name is still empty here. The refusal must leave the dialog open, because the same `d` is
  // filled in and submitted again below.
  click(d, "创建");
  EXPECT_EQ(ui.last("error"), "请填写网格名称");
  set_text(d, "name", "一网格");
  // The buildings are typed with a full-width comma; the table shows them joined by "、", so the
  // text is split and put together again on the way.
  set_text(d, "buildings", "1，2");
  // A closed dialog may also be deleted, which would leave `d` dangling. QPointer turns null in
  // that case, so the check after the click accepts either a deleted or a hidden form.
  QPointer<QDialog> form(d);
  ASSERT_TRUE(wait_for(&page, &GridsPage::grids_loaded, [&] { click(d, "创建"); }));
  EXPECT_TRUE(!form || !form->isVisible());
  ASSERT_EQ(page.grids_model()->rowCount(), 1);
  EXPECT_EQ(cell(page.grids_model(), 0, 0), "一网格");
  EXPECT_EQ(cell(page.grids_model(), 0, 1), "1、2");
  EXPECT_EQ(cell(page.grids_model(), 0, 2), "2");  // households
  EXPECT_EQ(cell(page.grids_model(), 0, 3), "0");  // no visit yet

  // Selecting the row is itself what asks for the households, so it has to be the awaited action.
  ASSERT_TRUE(wait_for(&page, &GridsPage::households_loaded, [&] { page.grids_table()->selectRow(0); }));
  ASSERT_EQ(page.households_model()->rowCount(), 2);
  EXPECT_EQ(cell(page.households_model(), 0, 1), "101");
  EXPECT_EQ(cell(page.households_model(), 0, 3), "1");
  open_row(page.households_table(), 0);
  // Row 0 is household 101, whose id was kept in `a`. Comparing the whole list also shows that
  // opening the row asked for one dossier and not several.
  EXPECT_EQ(ws->dossiers, QList<qint64>{a});

  // A reload keeps the chosen grid and its households.
  ASSERT_TRUE(wait_for(&page, &GridsPage::households_loaded, [&] { press(page, "refresh"); }));
  EXPECT_EQ(page.selected_grid(), page.grids_model()->row_at(0).id.toLongLong());
  EXPECT_EQ(page.households_model()->rowCount(), 2);
}

// The grid and the user are made through the service before the page loads, so the dialog is the
// one thing under test.
TEST_F(GridsPageTest, AssigningAWorkerNeedsAGridAndAWholeUserId) {
  created(service.post("/api/grids", {{"name", "二网格"}, {"buildings", "3"}}, token));
  const auto worker = service.add_user("wangwu", "staff");
  GridsPage page(*ws);
  ASSERT_TRUE(load(page));
  // Loading the grids selects none by itself, so the button has nothing to work on and answers
  // with a message.
  press(page, "assign_staff");
  EXPECT_EQ(ui.last("info"), "请先选择网格");

  page.grids_table()->selectRow(0);
  press(page, "assign_staff");
  QDialog* d = dialog_titled("分配网格员");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(options(d, "is_leader"), (QStringList{"0", "1"}));
  EXPECT_EQ(field<QComboBox>(d, "is_leader")->currentText(), "0");
  // Three entries are tried in turn: a name is no integer and is refused by the form, 999 is an
  // integer but belongs to no user, and the last is the real id.
  set_text(d, "user_id", "王五");
  click(d, "添加");
  EXPECT_EQ(ui.last("error"), "请填写用户ID（整数）");
  set_text(d, "user_id", "999");
  click(d, "添加");
  // This refusal comes back from the service, so it has to be waited for; the one for a
  // non-numeric id is there right after the click.
  ASSERT_TRUE(wait_until([&] { return ui.last("error") == "用户不存在"; }));
  set_text(d, "user_id", QString::number(worker));
  choose(d, "is_leader", "1");
  QPointer<QDialog> dialog(d);
  ASSERT_TRUE(wait_for(&page, &GridsPage::grids_loaded, [&] { click(d, "添加"); }));
  EXPECT_TRUE(!dialog || !dialog->isVisible());
  // The star marks a leader: the worker was added with is_leader "1". A worker added without that
  // value appears as the bare name, as "zhaoliu" does in the next test.
  EXPECT_EQ(cell(page.grids_model(), 0, 6), "wangwu*");
}

TEST_F(GridsPageTest, AWorkerSeesOnlyHisGridsUnlessHeUnticksTheBox) {
  const auto mine = created(service.post("/api/grids", {{"name", "我的"}}, token));
  created(service.post("/api/grids", {{"name", "别人的"}}, token));
  const auto worker = service.add_user("zhaoliu", "staff");
  ASSERT_EQ(
      service.post("/api/grids/" + std::to_string(mine) + "/staff", {{"user_id", worker}}, token).status,
      200);

  // Signed in as that worker.
  client::api().token = QString::fromStdString(auth::create_token(worker, "zhaoliu", "staff"));
  // From here the page's calls carry the worker's token, while `token` still belongs to the
  // fixture's own user. The signed-in user is built from the service's answer, so role and id
  // match what the service knows.
  const Reply me = service.get("/api/me", client::api().token.toStdString());
  QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(me.raw)).object();
  StubWorkspace staff_ws(client::SignedInUser::from_login_answer(answer));
  GridsPage page(staff_ws);
  ASSERT_TRUE(load(page));
  // Two grids exist, so a single row shows that the first load already asked for the worker's own.
  ASSERT_EQ(page.grids_model()->rowCount(), 1);
  EXPECT_EQ(cell(page.grids_model(), 0, 0), "我的");
  EXPECT_EQ(cell(page.grids_model(), 0, 6), "zhaoliu");
  // A check box signals a toggle only when its state changes. The wait could not succeed if the
  // box had not been ticked to begin with.
  ASSERT_TRUE(wait_for(&page, &GridsPage::grids_loaded,
                       [&] { page.findChild<QCheckBox*>("mine")->setChecked(false); }));
  EXPECT_EQ(page.grids_model()->rowCount(), 2);
  // Null means the buttons are not built for this role at all, rather than shown disabled.
  EXPECT_EQ(page.findChild<QPushButton*>("add_grid"), nullptr);
  EXPECT_EQ(page.findChild<QPushButton*>("assign_staff"), nullptr);
}

TEST_F(GridsPageTest, ALateAnswerForTheGridChosenBeforeNeverReplacesTheNewerOne) {
  household_in("5", "501");
  created(service.post("/api/grids", {{"name", "甲网格"}, {"buildings", "4"}}, token));
  created(service.post("/api/grids", {{"name", "乙网格"}, {"buildings", "5"}}, token));
  GridsPage page(*ws);
  ASSERT_TRUE(load(page));
  ASSERT_EQ(page.grids_model()->rowCount(), 2);

  // The first grid's households are asked of a service that holds its answer.
  CannedServer slow;
  // The held answer carries a household number that the real service does not have, so it would be
  // recognised at once if it reached the table.
  slow.hold = true;
  slow.body = R"({"total":1,"items":[{"id":99,"household_no":"迟到"}]})";
  const QString real = client::api().base;
  client::api().base = slow.base();
  page.grids_table()->selectRow(0);
  // The first request must have reached the slow server before the base address is put back;
  // otherwise it could go to the real service and there would be no late answer to test.
  ASSERT_TRUE(wait_until([&] { return slow.requests.size() == 1; }));
  client::api().base = real;
  // The second choice is answered by the real service while the first request is still open, so
  // the answers arrive in the reverse order of the clicks.
  ASSERT_TRUE(wait_for(&page, &GridsPage::households_loaded, [&] { page.grids_table()->selectRow(1); }));
  ASSERT_EQ(page.households_model()->rowCount(), 1);
  EXPECT_EQ(cell(page.households_model(), 0, 1), "501");

  slow.release();
  // Nothing is supposed to happen now, so there is no signal to wait for. Running the event loop
  // for a while gives the late answer time to arrive and do its damage before the table is read
  // again.
  pump(200);
  EXPECT_EQ(cell(page.households_model(), 0, 1), "501");
}

}  // namespace
}  // namespace tamsu::testing
