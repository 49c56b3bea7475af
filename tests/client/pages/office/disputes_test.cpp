// The dispute register against a real service: registering with its
// defaults and checks, updating the handling (closing without a date closes
// today, the fields the dialog does not show stay), and what other users see.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QLineEdit>

#include "client/pages/office/dispute_form.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

// Adds two helpers to the form fixture: one reads a dispute back from the service, the other gives
// today's date in the form the service stores.
class DisputesPage : public FormTest {
 protected:
  // Looks the dispute up in the list by its id and gives a JSON null when it is not there. The
  // page size of 200 is far above the few records a test creates.
  json dispute(std::int64_t id) {
    const Reply list = service.get("/api/disputes?page_size=200", token);
    for (const auto& d : list.body["items"])
      if (d["id"] == id) return d;
    return nullptr;
  }
  static std::string today() { return QDate::currentDate().toString(Qt::ISODate).toStdString(); }
};

TEST_F(DisputesPage, ClosingWithAnEmptyCloseDateSendsTodayAndKeepsWhatTheDialogDoesNotShow) {
  const auto home =
      created(service.post("/api/households", {{"household_no", "001"}, {"head_name", "甲"}}, token));
  // Household, date and contact are filled in so that the end of the test can tell whether an
  // update wiped them.
  const auto id = created(service.post("/api/disputes",
                                       {{"title", "宅基地纠纷"},
                                        {"household_id", home},
                                        {"occur_date", "2024-03-01"},
                                        {"contact_name", "王五"},
                                        {"contact_phone", "13800001111"},
                                        {"status", "处理中"}},
                                       token));
  auto tab = list_tab_of(*ws, "disputes");
  // The list has not been loaded yet, so there is no row to act on and the button only gives a
  // hint.
  press(*tab, "update_dispute");
  EXPECT_EQ(ui.last("info"), "请先选择一条记录");

  ASSERT_TRUE(load_and_wait(*tab));
  ASSERT_EQ(tab->model()->rowCount(), 1);
  // The dispute was stored with a household id; the list shows the name of that household's head.
  EXPECT_EQ(tab->model()->index(0, 5).data().toString(), "甲");  // 关联户主
  select_rows(tab->table(), {0});
  press(*tab, "update_dispute");
  QDialog* d = dialog_titled("更新调解/诉求");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QComboBox>(d, "status")->currentText(), "处理中");
  // The field is empty and stays so. Today's date appears only through saving with the status 已办结.
  EXPECT_EQ(field<QLineEdit>(d, "close_date")->text(), "");
  choose(d, "status", "已办结");
  set_text(d, "result", "双方和解");
  // Taken before saving, so that a run across midnight still passes: the stored date may be the
  // day before or the day after the change.
  const std::string before = today();
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  // Exactly one reload is asked for, and only of this list.
  EXPECT_EQ(ws->reloads, QStringList{"disputes"});

  const json stored = dispute(id);
  EXPECT_EQ(stored["status"], "已办结");
  EXPECT_EQ(stored["result"], "双方和解");
  const std::string closed = stored["close_date"];
  EXPECT_TRUE(closed == before || closed == today()) << closed;
  // From here on the fields were not edited; an update that sent them as empty would show up in
  // these checks.
  EXPECT_EQ(stored["household_id"], home);
  EXPECT_EQ(stored["occur_date"], "2024-03-01");
  EXPECT_EQ(stored["contact_name"], "王五");
  EXPECT_EQ(stored["contact_phone"], "13800001111");
  EXPECT_EQ(stored["title"], "宅基地纠纷");
}

TEST_F(DisputesPage, UpdateKeepsAGivenCloseDateAndAStatusOutsideTheChoices) {
  // A status written before the register had its three (an import, say).
  const auto id = created(
      service.post("/api/disputes", {{"title", "噪音"}, {"category", "邻里"}, {"status", "已转交"}}, token));
  auto tab = list_tab_of(*ws, "disputes");
  ASSERT_TRUE(load_and_wait(*tab));
  select_rows(tab->table(), {0});
  press(*tab, "update_dispute");
  QDialog* d = dialog_titled("更新调解/诉求");
  ASSERT_NE(d, nullptr);
  // The stored status is put in front of the three regular choices. Without it the box could not
  // show 已转交, and saving would replace it with one of the others.
  EXPECT_EQ(options(d, "status"), (QStringList{"已转交", "待处理", "处理中", "已办结"}));
  EXPECT_EQ(field<QComboBox>(d, "status")->currentText(), "已转交");
  // The category 邻里 is likewise none of the regular choices and is still shown and kept.
  EXPECT_EQ(field<QComboBox>(d, "category")->currentText(), "邻里");
  // A date given by hand is stored as typed, even though this status is not the closed one.
  set_text(d, "close_date", "2024-05-06");
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(dispute(id)["status"], "已转交");
  EXPECT_EQ(dispute(id)["category"], "邻里");
  EXPECT_EQ(dispute(id)["close_date"], "2024-05-06");
}

TEST_F(DisputesPage, RegisteringFillsTodayAndTheHandlerAndChecksTitleAndIds) {
  client::open_dispute_form(*ws);
  QDialog* d = dialog_titled("登记调解/诉求");
  ASSERT_NE(d, nullptr);
  // The form starts with today, but the date is not required: it is emptied further down and
  // saved.
  EXPECT_EQ(field<QLineEdit>(d, "occur_date")->text().toStdString(), today());
  // The register's closed sets, as its filters name them.
  EXPECT_EQ(options(d, "category"), (QStringList{"矛盾调解", "诉求反映", "其他"}));
  EXPECT_EQ(options(d, "status"), (QStringList{"待处理", "处理中", "已办结"}));
  EXPECT_EQ(field<QComboBox>(d, "category")->currentText(), "矛盾调解");
  EXPECT_EQ(field<QComboBox>(d, "status")->currentText(), "待处理");
  // The same fallback the form uses: the display name, or the username when there is none.
  const QString handler = user.display_name.isEmpty() ? user.username : user.display_name;
  EXPECT_EQ(field<QLineEdit>(d, "handler_name")->text(), handler);

  click(d, "保存");
  EXPECT_EQ(ui.last("error"), "请填写标题");
  // The surrounding spaces are typed on purpose; the stored title has none.
  set_text(d, "title", "  漏水  ");
  // An id must be a whole number, and the refusal repeats what was typed. The dialog stays open,
  // so the same form is corrected and saved.
  set_text(d, "grid_id", "二");
  click(d, "保存");
  EXPECT_EQ(ui.last("error"), "网格ID请填写整数：二");
  set_text(d, "grid_id", "");
  set_text(d, "occur_date", "");
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();

  const json list = service.get("/api/disputes", token).body;
  ASSERT_EQ(list["total"], 1);
  const json& stored = list["items"][0];
  EXPECT_EQ(stored["title"], "漏水");
  EXPECT_EQ(stored["category"], "矛盾调解");
  EXPECT_EQ(stored["status"], "待处理");
  // An emptied id is stored as null, not as 0, and the emptied date below likewise.
  EXPECT_TRUE(stored["grid_id"].is_null());
  EXPECT_TRUE(stored["occur_date"].is_null());
  EXPECT_EQ(stored["handler_name"], handler.toStdString());
}

TEST_F(DisputesPage, FiltersAndOtherUsersSeeTheirOwn) {
  created(service.post("/api/disputes",
                       {{"title", "已结案子"}, {"status", "已办结"}, {"category", "诉求反映"}}, token));
  // The word 邻里 stands only in the content, so finding this record later shows that the search
  // looks beyond the title.
  created(service.post("/api/disputes", {{"title", "还在办"}, {"content", "邻里"}}, token));
  auto tab = list_tab_of(*ws, "disputes");
  tab->findChild<QComboBox*>("status")->setCurrentText("已办结");
  ASSERT_TRUE(load_and_wait(*tab));
  ASSERT_EQ(tab->model()->rowCount(), 1);
  EXPECT_EQ(tab->model()->index(0, 4).data().toString(), "已结案子");
  // The second dispute is not among the closed ones, as the single row above shows, so the status
  // filter is lifted before searching for it.
  tab->findChild<QComboBox*>("status")->setCurrentText("全部状态");
  tab->findChild<QLineEdit*>("search")->setText("邻里");
  ASSERT_TRUE(load_and_wait(*tab));
  ASSERT_EQ(tab->model()->rowCount(), 1);
  EXPECT_EQ(tab->model()->index(0, 4).data().toString(), "还在办");

  // A figure's jump to the closed disputes sets the status choice (the
  // search text stays, as with every jump).
  tab->findChild<QLineEdit*>("search")->clear();
  // The jump starts the load by itself. It runs inside wait_for so that the loaded signal cannot
  // be missed.
  ASSERT_TRUE(wait_for(tab.get(), &client::ListTab::loaded, [&] {
    tab->apply_jump({{"status", "已办结"}});
  }));
  EXPECT_EQ(tab->findChild<QComboBox*>("status")->currentText(), "已办结");
  ASSERT_EQ(tab->model()->rowCount(), 1);
  EXPECT_EQ(tab->model()->index(0, 4).data().toString(), "已结案子");

  // A clerk sees the disputes he registered (none of the administrator's).
  StubWorkspace staff(sign_in_as(service, "staff"));
  auto clerk = list_tab_of(staff, "disputes");
  ASSERT_TRUE(load_and_wait(*clerk));
  EXPECT_EQ(clerk->model()->rowCount(), 0);
  // An empty list does not mean missing rights: the clerk can still register a dispute.
  EXPECT_NE(clerk->findChild<QPushButton*>("add"), nullptr);
  StubWorkspace viewer(sign_in_as(service, "viewer"));
  auto reader = list_tab_of(viewer, "disputes");
  // The buttons for a read-only account are absent rather than disabled, and this can be seen
  // without loading the list.
  EXPECT_EQ(reader->findChild<QPushButton*>("add"), nullptr);
  EXPECT_EQ(reader->findChild<QPushButton*>("update_dispute"), nullptr);
}

}  // namespace
}  // namespace tamsu::testing
