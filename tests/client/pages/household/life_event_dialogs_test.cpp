/*
 * Drives the death, revocation and move dialogs through their real widgets and checks the outcome
 * in two places. Each test creates households and residents, opens a dialog from a list button or
 * by a direct call, types into its fields and clicks. The wording is then read back from ui, which
 * keeps the last message of each sort and takes prepared answers, while ws records the lists to
 * reload and the households opened. The stored record is fetched from the service as well, because
 * a success message alone does not show that anything was written.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <functional>
#include <utility>
#include <vector>

#include "client/pages/household/household_dialogs.h"
#include "client/pages/household/household_lists.h"
#include "client/pages/registry/registry_lists.h"
#include "tests/client/pages/household/household_fixture.h"

namespace tamsu::testing {
namespace {

using LifeEventDialogs = HouseholdTest;
using client::UiPort;

TEST_F(LifeEventDialogs, BatchDeathOfAHeadWarnsToChangeTheHead) {
  const auto h1 = household("L-1", "孙老");
  // The head is part of the batch on purpose: the closing message must name this household as
  // needing a new head, while the wife adds no line of her own.
  const auto head = resident("孙老", h1, "户主", "男");
  const auto wife = resident("钱婆", h1, "配偶", "女");
  const auto h2 = household("L-2", "吴");
  resident("吴", h2, "户主", "男");
  client::ListTab* list = open_list(client::residents_list());

  // Nothing is selected yet, so the button answers with a hint instead of a dialog.
  button(list, "batch_decease")->click();
  EXPECT_EQ(ui.last("info"), "请先多选居民（Ctrl/Shift）");

  select(list, {head, wife});
  button(list, "batch_decease")->click();
  QDialog* d = dialog_titled("批量去世登记");
  ASSERT_NE(d, nullptr);
  QStringList texts;
  // The summary is found by its text among all labels of the dialog, so further labels do not
  // disturb the check.
  for (auto* l : d->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("已选 2 人\n登记后将移出户籍户，进入已故库"));
  EXPECT_EQ(field<QLineEdit>(d, "death_date")->text(), QDate::currentDate().toString("yyyy-MM-dd"));
  // The date starts as today, so it has to be emptied to reach the refusal. The dialog stays open
  // after it and takes the corrected date below.
  set_text(d, "death_date", "");
  click(d, "确认登记");
  EXPECT_EQ(ui.last("error"), "请填写去世日期");
  set_text(d, "death_date", "2024-03-01");
  set_text(d, "death_cause", "病故");
  click(d, "确认登记");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("ask"), "确认批量登记 2 人去世？");
  EXPECT_EQ(ui.last("info"), QString("成功 2，失败 0\n原户主：孙老(户#%1)\n请及时做户主变更").arg(h1));
  EXPECT_TRUE(ws->reloads.contains("residents"));
  const auto item = get("/api/residents/" + std::to_string(head))["item"];
  EXPECT_EQ(item["life_status"], "去世");
  EXPECT_EQ(item["death_cause"], "病故");

  // The service's refusals of single residents are listed under the counts.
  client::batch_decease_dialog({.ws = *ws}, {head, wife});
  // Both people are dead by now. The prefilled date passes the dialog's own check, so the refusals
  // come back per person: 0 succeeded, 2 failed, in the order the ids were given. The dialog
  // closes even so.
  d = dialog_titled("批量去世登记");
  ASSERT_NE(d, nullptr);
  click(d, "确认登记");
  ASSERT_TRUE(closes(d));
  EXPECT_EQ(ui.last("info"), QString("成功 0，失败 2\n#%1 已登记去世\n#%2 已登记去世").arg(head).arg(wife));
}

TEST_F(LifeEventDialogs, SingleDeathFromTheResidentsFilterBar) {
  const auto h1 = household("S-1", "郑");
  // This resident is never registered; the last line of the test reads the record again to show
  // that only the selected person changed.
  const auto first = resident("郑一", h1, "户主", "男");
  const auto h2 = household("S-2", "冯");
  const auto second = resident("冯二", h2, "户主", "女");
  client::ListTab* list = open_list(client::residents_list());
  QPushButton* decease = button(list, "decease");
  ASSERT_EQ(decease->parentWidget()->objectName(), "filter_bar");

  decease->click();
  EXPECT_EQ(ui.last("info"), "请先选中一名居民");
  // The blank row between the two households.
  ASSERT_EQ(list->model()->rowCount(), 3);
  // Two households with one resident each give resident, gap, resident, so index 1 is the gap
  // whichever household is listed first.
  ASSERT_TRUE(list->model()->row_at(1).gap());
  list->table()->setCurrentIndex(list->model()->index(1, 0));
  decease->click();
  EXPECT_EQ(ui.last("info"), "请选中居民行（空行分隔行为分组用）");

  select(list, {second});
  decease->click();
  QDialog* d = dialog_titled("去世登记");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QLabel>(d, "resident_label")->text(), QString("居民：#%1 冯二").arg(second));
  // Just one answer is prepared. The second click on the same dialog goes through without another
  // being set.
  ui.answers = {UiPort::Answer::no};
  click(d, "确认登记");
  ASSERT_TRUE(wait_until([&] { return ui.last("ask").startsWith("确认登记"); }));
  EXPECT_EQ(ui.last("ask"),
            QString("确认登记 #%1 冯二 去世？\n\n登记后将移出户籍户，进入已故人员库。").arg(second));
  // A request sent by mistake would need time to arrive, so events run for a moment before the
  // test checks that nothing happened.
  pump(50);
  EXPECT_TRUE(d->isVisible()) << "no: nothing is sent";
  EXPECT_EQ(get("/api/residents/" + std::to_string(second))["item"]["life_status"], "在世");
  // The button has to be usable again after a "no", or the second attempt below could not start.
  auto* ok = field<QPushButton>(d, "primary_button");
  ASSERT_TRUE(ok->isEnabled());
  click(d, "确认登记");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"),
            "已登记去世，并移出户籍户，进入已故人员库；该人为原户主，请及时更新户籍户户主姓名");

  // The list, showing the dead too, knows who is already registered.
  list->findChild<QComboBox*>("life_status")->setCurrentText("全部");
  list->load();
  // Loading finishes later, so the test waits until the row carries the new status before
  // selecting it; the button's answer depends on that.
  ASSERT_TRUE(wait_until([&] { return list->record(second).value("life_status") == "去世"; }));
  select(list, {second});
  decease->click();
  EXPECT_EQ(ui.last("info"), "该居民已登记去世，可在「去世」筛选中查看");
  EXPECT_EQ(get("/api/residents/" + std::to_string(first))["item"]["life_status"], "在世");
}

TEST_F(LifeEventDialogs, TheDeathDateIsCheckedBeforeTheQuestion) {
  const auto hid = household("D-1", "周");
  const auto head = resident("周", hid, "户主", "男");
  const auto son = resident("周子", hid, "子", "男");
  const QString invalid = "去世日期无效，请按 YYYY-MM-DD 填写，例如 2024-03-05";
  // Each case pairs typed text with its refusal. An empty field and tomorrow's date have messages
  // of their own; the four between them share one: month 13, 30 February (2024 has only 29 days
  // there), slashes instead of hyphens, and plain words.
  const struct {
    QString typed;
    QString refusal;
  } cases[] = {
      {"", "请填写去世日期"},
      {"2027-13-45", invalid},
      {"2024-02-30", invalid},
      {"2024/03/05", invalid},
      {"去年", invalid},
      {QDate::currentDate().addDays(1).toString("yyyy-MM-dd"), "去世日期不能晚于今天"},
  };
  // The same cases run through both dialogs. The lambdas delay the opening until the loop reaches
  // them.
  const std::vector<std::pair<QString, std::function<void()>>> dialogs = {
      {"去世登记", [&] { client::decease_resident_dialog({.ws = *ws}, head, "周"); }},
      {"批量去世登记",
       [&] {
         client::batch_decease_dialog({.ws = *ws}, {head, son});
       }},
  };
  for (const auto& [title, open] : dialogs) {
    open();
    QDialog* d = dialog_titled(title);
    ASSERT_NE(d, nullptr) << title.toStdString();
    // A refusal leaves the dialog open, so one dialog takes all six texts in turn.
    for (const auto& c : cases) {
      SCOPED_TRACE((title + " " + c.typed).toStdString());
      set_text(d, "death_date", c.typed);
      click(d, "确认登记");
      EXPECT_EQ(ui.last("error"), c.refusal);
      // This holds because nothing earlier in the test has asked a question; an accepted
      // registration placed before the loop would break it.
      EXPECT_TRUE(ui.last("ask").isEmpty()) << "refused before the question";
      EXPECT_TRUE(d->isVisible());
    }
    d->close();
    pump(20);
  }
  EXPECT_EQ(get("/api/residents/" + std::to_string(head))["item"]["life_status"], "在世");

  // The form the service also reads.
  client::decease_resident_dialog({.ws = *ws}, son, "周子");
  QDialog* d = dialog_titled("去世登记");
  ASSERT_NE(d, nullptr);
  // Month and day without leading zeros are accepted, and 2024-3-5 is stored in the padded form
  // 2024-03-05.
  set_text(d, "death_date", "2024-3-5");
  click(d, "确认登记");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(get("/api/residents/" + std::to_string(son))["item"]["death_date"], "2024-03-05");
}

TEST_F(LifeEventDialogs, RevokingADeathOpensTheHouseholdItWentBackTo) {
  const auto hid = household("R-1", "韩");
  const auto rid = resident("韩", hid, "户主", "男");
  // The death is registered through the service rather than a dialog, so no question has been
  // recorded yet and the wait below can only end on the revocation's own.
  ASSERT_EQ(
      service
          .post("/api/residents/" + std::to_string(rid) + "/decease", {{"death_date", "2024-01-02"}}, token)
          .status,
      200);
  ui.answers = {UiPort::Answer::no};
  client::revive_resident_dialog({.ws = *ws}, rid);
  ASSERT_TRUE(wait_until([&] { return !ui.last("ask").isEmpty(); }));
  EXPECT_EQ(ui.last("ask"),
            QString("确认撤销居民 #%1 的去世登记？\n将恢复在世，并尽量迁回原户籍户。").arg(rid));
  pump(50);
  EXPECT_TRUE(ws->dossiers.isEmpty());

  client::revive_resident_dialog({.ws = *ws}, rid);
  ASSERT_TRUE(wait_until([&] { return !ws->dossiers.isEmpty(); }));
  // Exactly one household is opened, the one the resident belonged to before the death.
  EXPECT_EQ(ws->dossiers, QList<qint64>{hid});
  EXPECT_EQ(ui.last("info"), QString("撤销去世登记；已恢复至户籍户#%1").arg(hid));
  EXPECT_TRUE(ws->reloads.contains("residents"));

  // From a card, the card says what opens; a refusal says "失败".
  bool after = false;
  // The resident is living again after the call above, so this one is refused, and the callback
  // must not run on a refusal.
  client::revive_resident_dialog({.ws = *ws, .after = [&] { after = true; }}, rid);
  ASSERT_TRUE(wait_until([&] { return ui.has_title("失败"); }));
  EXPECT_EQ(ui.last("error"), "该居民并非去世状态");
  EXPECT_FALSE(after);
}

TEST_F(LifeEventDialogs, BatchAndSingleMoves) {
  const auto from_hid = household("M-1", "许");
  const auto to_hid = household("M-2", "何");
  const auto a = resident("许甲", from_hid, "户主", "男");
  const auto b = resident("许乙", from_hid, "子", "男");
  client::ListTab* list = open_list(client::residents_list());
  select(list, {a, b});
  button(list, "batch_move")->click();
  QDialog* d = dialog_titled("批量迁入 / 迁出");
  ASSERT_NE(d, nullptr);
  // The target must be a number; other text is refused and the dialog stays open for the
  // correction.
  set_text(d, "household_id", "二号");
  click(d, "确认");
  EXPECT_EQ(ui.last("error"), "目标户籍户ID请填写数字");
  set_text(d, "household_id", QString::number(to_hid));
  field<QComboBox>(d, "relation")->setCurrentText("家属");
  click(d, "确认");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("ask"), "确认批量迁入 2 人？");
  EXPECT_EQ(ui.last("info"), "成功 2，失败 0");
  EXPECT_EQ(get("/api/residents/" + std::to_string(b))["item"]["household_id"], to_hid);
  EXPECT_EQ(relation_of(b), "家属");

  // Moving out from the change-log page, the relation kept.
  client::ListTab* logs = open_list(client::change_logs_list());
  button(logs, "move_resident")->click();
  d = dialog_titled("迁入 / 迁出");
  ASSERT_NE(d, nullptr);
  // The target household is left empty throughout this dialog, which makes it a move out: once the
  // resident id is given, household_id ends up null.
  click(d, "确认");
  EXPECT_EQ(ui.last("error"), "请填写居民ID");
  set_text(d, "resident_id", QString::number(a));
  click(d, "确认");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "已登记迁入/迁出");
  EXPECT_TRUE(get("/api/residents/" + std::to_string(a))["item"]["household_id"].is_null());
  // This relation was set by the batch move above, where 户主 became 家属; moving out does not touch
  // it.
  EXPECT_EQ(relation_of(a), "家属");
  for (const char* kind : {"change_logs", "residents", "households"})
    EXPECT_TRUE(ws->reloads.contains(kind)) << kind;

  // A refusal keeps the dialog and its entries.
  client::move_resident_dialog({.ws = *ws});
  d = dialog_titled("迁入 / 迁出");
  ASSERT_NE(d, nullptr);
  set_text(d, "resident_id", "999999");
  click(d, "确认");
  // The id has the right form, so the refusal comes from the service and has to be waited for.
  ASSERT_TRUE(wait_until([&] { return ui.last("error") == "居民不存在"; }));
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(field<QPushButton>(d, "primary_button")->isEnabled());
}

}  // namespace
}  // namespace tamsu::testing
