/*
 * Drives the dialogs that turn a household of the register into an entry of a special archive. A
 * test seeds the register over the API, opens the dialog with client::pick_household_special,
 * waits for the pick table to fill, selects the row, fills fields and confirms. It then reads the
 * archive back from the service, so what was stored is checked and not only what the form showed.
 */
#include "client/pages/archives/pick_and_fill.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "client/pages/archives/special_archives.h"
#include "client/widgets/input_habits.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

using PickAndFillForms = FormTest;

TEST_F(PickAndFillForms, HouseholdPickKeepsTheHouseholdsOwnValuesWhenLeftEmpty) {
  const auto house = created(service.post("/api/houses", {{"address", "幸福路1号"}}, token));
  const auto hid = created(service.post(
      "/api/households", {{"household_no", "H-9"}, {"head_name", "孙八"}, {"house_id", house}}, token));

  client::pick_household_special(*ws, client::dibao_households_archive());
  QDialog* d = dialog_titled("从户籍户选择 → 低保户");
  ASSERT_NE(d, nullptr);
  // With no row selected the confirm only warns; the dialog stays open and is used again below.
  click(d, "确认加入专项");
  EXPECT_EQ(ui.last("warning"), "请先选择一条户籍记录");
  auto* table = field<QTableWidget>(d, "pick_table");
  ASSERT_TRUE(wait_until([&] { return table->rowCount() == 1; }));
  EXPECT_EQ(table->item(0, 0)->text(), QString("#%1 H-9 孙八 幸福路1号").arg(hid));
  table->selectRow(0);
  // The amount is parsed on confirm. 三百 is refused with the field's label and the typed text, and
  // the same form then takes 350.5.
  set_text(d, "monthly_amount", "三百");
  click(d, "确认加入专项");
  EXPECT_EQ(ui.last("error"), "「月保障金」请填写数字：三百");
  set_text(d, "monthly_amount", "350.5");
  click(d, "确认加入专项");
  ASSERT_TRUE(closes(d));

  const auto rows = service.get("/api/dibao_households", token).body["items"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["household_id"], hid);
  // The form never set the name or the address, so both come from the household; id_card stays
  // empty because the register had none to give.
  EXPECT_EQ(rows[0]["head_name"], "孙八");
  EXPECT_EQ(rows[0]["id_card"], "");
  EXPECT_EQ(rows[0]["address"], "幸福路1号");
  EXPECT_EQ(rows[0]["monthly_amount"], 350.5);
  EXPECT_EQ(rows[0]["member_count"], 1);
  // The whole list is compared, so the order of the reloads counts too.
  EXPECT_EQ(ws->reloads, QStringList({"dibao_households", "residents", "households"}));
}

TEST_F(PickAndFillForms, TheWayOfSupportIsAChoiceAndNumbersAreWarnedOf) {
  const auto hid =
      created(service.post("/api/households", {{"household_no", "H-7"}, {"head_name", "周九"}}, token));
  client::pick_household_special(*ws, client::tekun_households_archive());
  QDialog* d = dialog_titled("从户籍户选择 → 特困户");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->focusWidget(), field<QLineEdit>(d, "search"));
  // What is typed to search is no change to the form.
  for (const QChar ch : QString("周")) {
    // A key event goes through the edit's typing path and emits textEdited, which setText would
    // not do.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(field<QLineEdit>(d, "search"), &press);
  }
  EXPECT_FALSE(client::has_unsaved_changes(d));

  EXPECT_EQ(options(d, "support_type"), (QStringList{"", "集中", "分散"}));
  EXPECT_FALSE(field<QComboBox>(d, "support_type")->isEditable());
  set_text(d, "phone", "8888888");
  EXPECT_EQ(field<QLabel>(d, "phone_warning")->text(), "手机号应为 1 开头的 11 位数字");
  EXPECT_FALSE(field<QLabel>(d, "phone_warning")->isHidden());
  // The first 17 digits give a weighted sum of 167, and 167 mod 11 = 2 calls for the check
  // character X, so the final 1 draws the warning.
  set_text(d, "id_card", "110105194912310021");
  EXPECT_EQ(field<QLabel>(d, "id_card_warning")->text(), "身份证校验位不符");

  auto* table = field<QTableWidget>(d, "pick_table");
  ASSERT_TRUE(wait_until([&] { return table->rowCount() == 1; }));
  table->selectRow(0);
  choose(d, "support_type", "分散");
  click(d, "确认加入专项");
  // Both warnings are still raised here, yet the dialog closes: they inform and do not block the
  // save.
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  const auto rows = service.get("/api/tekun_households", token).body["items"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["household_id"], hid);
  EXPECT_EQ(rows[0]["support_type"], "分散");
  EXPECT_EQ(rows[0]["phone"], "8888888");
}

}  // namespace
}  // namespace tamsu::testing
