// The recycle bin page against a real service: rows of both kinds, restoring
// and purging a mixed selection (one call per kind), the confirmation before
// a purge, the type choice and who gets which button.
#include <gtest/gtest.h>

#include <QComboBox>

#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

// Each test starts with three deleted records, two residents and an empty household. The household
// the residents belonged to is not deleted, so they have a home to be restored to.
class RecycleBinPage : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    const auto home =
        created(service.post("/api/households", {{"household_no", "001"}, {"head_name", "甲"}}, token));
    zhang = created(service.post(
        "/api/residents",
        {{"name", "张三"}, {"household_id", home}, {"relation", "子"}, {"id_card", valid_id_card(1)}},
        token));
    li = created(service.post("/api/residents",
                              {{"name", "李四"}, {"household_id", home}, {"relation", "女"}}, token));
    empty = created(service.post("/api/households", {{"household_no", "002"}, {"head_name", "乙"}}, token));
    // Every delete must succeed, since the tests count on exactly three records in the bin. A
    // fatal failure in SetUp keeps the test body from running.
    for (const std::string& path :
         {"/api/residents/" + std::to_string(zhang), "/api/residents/" + std::to_string(li),
          "/api/households/" + std::to_string(empty)})
      ASSERT_EQ(service.del(path, token).status, 200) << path;
  }

  // Asks the service and not the tab, so the count is right even while the table is still waiting
  // to reload. An answer without a total gives -1, which matches none of the expected counts.
  int in_bin() { return service.get("/api/recycle", token).body.value("total", -1); }

  // The row of a record in the tab (-1 when absent).
  static int row_of(client::ListTab& tab, const QString& type, std::int64_t id) {
    // Type and id have to match together: a resident and a household can have the same number, so
    // the id alone could find the wrong row.
    for (int r = 0; r < tab.model()->rowCount(); ++r)
      if (tab.model()->index(r, 0).data().toString() == type &&
          tab.model()->row_at(r).id == QString::number(id))
        return r;
    return -1;
  }

  std::int64_t zhang = 0, li = 0, empty = 0;
};

TEST_F(RecycleBinPage, RestoringTwoResidentsAndAHouseholdMakesTwoCallsAndShowsBothCounts) {
  auto tab = list_tab_of(*ws, "recycle");
  ASSERT_TRUE(load_and_wait(*tab));
  ASSERT_EQ(tab->model()->rowCount(), 3);
  const int z = row_of(*tab, "居民", zhang), h = row_of(*tab, "户籍户", empty);
  ASSERT_GE(z, 0);
  ASSERT_GE(h, 0);
  // The third column joins two values with an ideographic space: name and identity number for a
  // resident, household number and head for a household.
  EXPECT_EQ(tab->model()->index(z, 2).data().toString(),
            QString("张三") + QChar(0x3000) + QString::fromStdString(valid_id_card(1)));
  EXPECT_EQ(tab->model()->index(h, 2).data().toString(), QString("002") + QChar(0x3000) + "乙");

  tab->table()->selectAll();
  QPushButton* restore = button_named(*tab, "restore");
  // The answers can only be handled once the event loop runs, so right after the click the calls
  // are still open and the disabled buttons can be observed.
  restore->click();
  // Both buttons wait for the calls.
  EXPECT_FALSE(restore->isEnabled());
  EXPECT_FALSE(button_named(*tab, "purge")->isEnabled());
  ASSERT_TRUE(ui.wait_messages(1));
  // One line per call: a single call restores one kind only.
  EXPECT_EQ(ui.messages[0].title, "完成");
  // Two residents and one household were selected, which makes two calls but one message with a
  // line for each.
  EXPECT_EQ(ui.messages[0].text, "居民 恢复 2\n户籍户 恢复 1");
  EXPECT_TRUE(restore->isEnabled());
  EXPECT_EQ(in_bin(), 0);
  // An empty bin alone would also follow from a purge; that the resident can be fetched again
  // shows it was restored.
  EXPECT_EQ(service.get("/api/residents/" + std::to_string(zhang), token).status, 200);
  // The bin reloads, now empty.
  EXPECT_TRUE(wait_until([&] { return tab->model()->rowCount() == 0; }));
}

TEST_F(RecycleBinPage, PurgeAsksFirstAndRemovesOnlyTheChosenRecords) {
  auto tab = list_tab_of(*ws, "recycle");
  // The tab has not been loaded yet, so nothing can be selected and both buttons answer with their
  // own hint.
  press(*tab, "purge");
  EXPECT_EQ(ui.last("info"), "请先选择要彻底删除的记录");
  press(*tab, "restore");
  EXPECT_EQ(ui.last("info"), "请先选择要恢复的记录");

  ASSERT_TRUE(load_and_wait(*tab));
  // One resident and the household are chosen and the other resident is not, so a correct purge
  // leaves 3 - 2 = 1 record in the bin.
  select_rows(tab->table(), {row_of(*tab, "居民", li), row_of(*tab, "户籍户", empty)});
  // Drops the two hints from above, so that the messages can be counted from zero below.
  ui.messages.clear();
  ui.answers = {client::UiPort::Answer::no};
  press(*tab, "purge");
  ASSERT_TRUE(ui.wait_messages(1));
  EXPECT_EQ(ui.messages[0].kind, "ask");
  EXPECT_EQ(ui.messages[0].title, "危险操作");
  EXPECT_EQ(ui.messages[0].text, "彻底删除后不可恢复，确认？");
  // After "no" there must be no further message. Events run for a moment so that a purge started
  // by mistake would have time to report itself.
  pump(100);
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(in_bin(), 3);

  press(*tab, "purge");
  // Three messages by now: the refused question, the second question, which is agreed to without a
  // queued answer, and the result at index 2.
  ASSERT_TRUE(ui.wait_messages(3));
  EXPECT_EQ(ui.messages[2].title, "完成");
  EXPECT_EQ(ui.messages[2].text, "居民 清除 1\n户籍户 清除 1");
  EXPECT_EQ(in_bin(), 1);
  // The purged resident is gone from the registry as well, not just from the bin.
  EXPECT_EQ(service.get("/api/residents/" + std::to_string(li), token).status, 404);
}

TEST_F(RecycleBinPage, TypeChoiceReloadsAndButtonsFollowTheRole) {
  auto tab = list_tab_of(*ws, "recycle");
  ASSERT_TRUE(load_and_wait(*tab));
  auto* type = tab->findChild<QComboBox*>("entity_type");
  ASSERT_NE(type, nullptr);
  // Changing the choice reloads the list with no query button pressed, so it is the awaited
  // action. The bin's three records then split into one household and two residents.
  ASSERT_TRUE(wait_for(tab.get(), &client::ListTab::loaded, [&] { type->setCurrentText("户籍户"); }));
  ASSERT_EQ(tab->model()->rowCount(), 1);
  EXPECT_EQ(tab->model()->row_at(0).id, QString::number(empty));
  ASSERT_TRUE(wait_for(tab.get(), &client::ListTab::loaded, [&] { type->setCurrentText("居民"); }));
  EXPECT_EQ(tab->model()->rowCount(), 2);

  // Clerks restore but never purge; viewers do neither.
  StubWorkspace staff(sign_in_as(service, "staff"));
  // Each role gets a workspace and a tab of its own, because the buttons are decided by the
  // signed-in user. A button the role may not use is not built, so the lookup gives null.
  auto clerk = list_tab_of(staff, "recycle");
  EXPECT_NE(clerk->findChild<QPushButton*>("restore"), nullptr);
  EXPECT_EQ(clerk->findChild<QPushButton*>("purge"), nullptr);
  StubWorkspace viewer(sign_in_as(service, "viewer"));
  auto reader = list_tab_of(viewer, "recycle");
  EXPECT_EQ(reader->findChild<QPushButton*>("restore"), nullptr);
}

}  // namespace
}  // namespace tamsu::testing
