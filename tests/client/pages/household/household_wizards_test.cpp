/*
 * Walks through the head change and household split wizards, from the list's buttons or by calling
 * the dialog functions directly. A wizard opens first and gets its members afterwards, so the
 * tests wait for a member's entry or checkbox to appear, or for the loading label to go, before
 * touching anything. Choosing another new head asks for a new preview, which replaces the
 * suggestions. After confirming, the tests compare the messages shown with what the service then
 * holds, since a closed dialog alone does not prove what was stored.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/core/api.h"
#include "client/pages/household/household_dialogs.h"
#include "client/pages/registry/registry_lists.h"
#include "client/pages/registry/relations.h"
#include "tests/client/pages/household/household_fixture.h"

namespace tamsu::testing {
namespace {

using HouseholdWizards = HouseholdTest;

QString id_text(std::int64_t id) { return QString::number(id); }

// Entries are named by resident id. Null means that the member has no row at the moment, which the
// tests use to tell whether a preview is on screen.
QLineEdit* relation_entry(QDialog* d, std::int64_t id) {
  return d->findChild<QLineEdit*>("relation_" + id_text(id));
}

// The text of a row's cell in a list tab's column of that field.
QString cell(client::ListTab* tab, std::int64_t id, const QString& field) {
  for (int row = 0; row < tab->model()->rowCount(); ++row)
    if (tab->model()->row_at(row).id == id_text(id))
      return tab->model()->row_at(row).cells.value(tab->def().column_index(field));
  // A record that is not listed gives an empty text, so a wait on a cell simply goes on until the
  // list has loaded.
  return {};
}

TEST_F(HouseholdWizards, HeadChangeFromTheListWithCorrectionsAndUntouchedSuggestions) {
  const auto hid = household("H-1", "张大");
  const auto a = resident("张大", hid, "户主", "男");
  const auto b = resident("李芳", hid, "配偶", "女");
  const auto c = resident("张明", hid, "子", "男");
  const auto d = resident("张小宝", hid, "孙子", "男");
  // These links tie 张明 to both parents. 张小宝 is left unlinked on purpose, so that his relation to a
  // new head cannot be worked out.
  link(a, c, "子");
  link(c, b, "母");

  const auto main = main_on("households");
  client::ListTab* list = main->list_tab("households");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(wait_until([&] { return cell(list, hid, "head_name") == "张大"; }));
  select(list, {hid});
  button(list, "change_head")->click();

  QDialog* w = dialog_titled("户主变更向导");
  ASSERT_NE(w, nullptr);
  // The entries exist only after the members have arrived from the service.
  ASSERT_TRUE(wait_until([&] { return relation_entry(w, a) != nullptr; }));
  auto* head = field<QComboBox>(w, "new_head");
  ASSERT_EQ(head->count(), 4);
  EXPECT_EQ(head->currentText(), QString("#%1 李芳（配偶）").arg(b))
      << "the first member who is not the head";
  // Built once the members arrived, the wizard still opens on its first field.
  EXPECT_EQ(w->focusWidget(), head);
  // Relations are picked from the vocabulary or typed; the old head may
  // become anything but the head.
  auto* row_choice = qobject_cast<QComboBox*>(relation_entry(w, a)->parentWidget());
  ASSERT_NE(row_choice, nullptr);
  EXPECT_TRUE(row_choice->isEditable());
  EXPECT_EQ(row_choice->count(), client::head_relation_options().size());
  EXPECT_EQ(field<QComboBox>(w, "old_head_relation")->currentText(), "家属");
  EXPECT_TRUE(field<QComboBox>(w, "old_head_relation")->isEditable());
  EXPECT_FALSE(options(w, "old_head_relation").contains("户主"));
  EXPECT_TRUE(options(w, "old_head_relation").contains("家属"));
  auto* confirm = field<QPushButton>(w, "primary_button");

  // Another new head asks again; the change waits for that answer.
  head->setCurrentIndex(2);
  // Index 2 is 张明. The button must go off together with the old rows, or the suggestions made for
  // 李芳 could be confirmed for him.
  EXPECT_FALSE(confirm->isEnabled());
  EXPECT_EQ(relation_entry(w, a), nullptr) << "the rows of the earlier head are gone at once";
  ASSERT_TRUE(wait_until([&] { return confirm->isEnabled(); }));
  // Of the four members the new head is counted in neither number: 张大 and 李芳 follow from their
  // links to him, and 张小宝 has none.
  EXPECT_EQ(field<QLabel>(w, "preview_summary")->text(), "关系预览：有绑定可推算 2 人，待确认 1 人（可改）");
  // The new head has an entry too, so there are four and not three.
  EXPECT_EQ(w->findChildren<QLineEdit*>(QRegularExpression("^relation_")).size(), 4);
  EXPECT_EQ(relation_entry(w, a)->text(), "父");
  // 李芳 was 配偶 to the old head. Seen from 张明 she is 母, by the link made above.
  EXPECT_EQ(relation_entry(w, b)->text(), "母");
  EXPECT_EQ(relation_entry(w, c)->text(), "户主");
  // With no link to go by, the old relation stays as the suggestion and is marked for
  // confirmation.
  EXPECT_EQ(relation_entry(w, d)->text(), "孙子");
  QStringList rows;
  for (auto* label : w->findChild<QWidget*>("preview_rows")->findChildren<QLabel*>()) rows << label->text();
  // A row's label gives the name, the relation to the old head and, in brackets, where the
  // suggestion comes from.
  EXPECT_TRUE(rows.contains("张明　原:子　[新户主]")) << rows.join("|").toStdString();
  EXPECT_TRUE(rows.contains("张小宝　原:孙子　[待确认]"));
  EXPECT_TRUE(rows.contains("张大　原:户主　[direct]"));

  // A correction, and a suggestion left as shown: after the preview the
  // grandson is linked to his father, but what the office saw and let stand
  // is what is applied.
  relation_entry(w, a)->setText("父亲");
  link(c, d, "子");
  confirm->click();
  // The button goes off on the click itself, before the reply, so a second click cannot send the
  // change twice.
  EXPECT_FALSE(confirm->isEnabled());
  ASSERT_TRUE(closes(w)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "户主已变更为：张明\n已更新关系 3 人");
  EXPECT_EQ(relation_of(a), "父亲");
  EXPECT_EQ(relation_of(b), "母");
  EXPECT_EQ(relation_of(c), "户主");
  // Working the relations out again at this point would give 子, because 张小宝 is now linked as 张明's
  // son. 孙子 shows that the displayed value was applied.
  EXPECT_EQ(relation_of(d), "孙子");
  EXPECT_TRUE(wait_until([&] { return cell(list, hid, "head_name") == "张明"; })) << "the list reloads";
}

TEST_F(HouseholdWizards, HeadChangeWithoutLivingMembersSaysSo) {
  // No resident is added, so the wizard has nobody to offer as head.
  const auto hid = household("H-0", "");
  client::change_head_dialog({.ws = *ws}, hid);
  QDialog* w = dialog_titled("户主变更向导");
  ASSERT_NE(w, nullptr);
  // The label's disappearance marks the end of loading. Without this wait, the missing button
  // below would prove nothing.
  ASSERT_TRUE(wait_until([&] { return w->findChild<QLabel*>("loading") == nullptr; }));
  QStringList texts;
  for (auto* l : w->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("本户无在世成员，无法变更户主"));
  // With nothing to choose, the wizard offers no button to confirm with.
  EXPECT_EQ(w->findChild<QPushButton*>("primary_button"), nullptr);
}

TEST_F(HouseholdWizards, SplitTakingEveryoneIsRefusedBeforeAnyRequest) {
  const auto hid = household("H-2", "王强");
  const auto a = resident("王强", hid, "户主", "男");
  const auto b = resident("赵丽", hid, "配偶", "女");
  // The marriage link is what makes the wizard take 王强 along when 赵丽 becomes the new head.
  link(a, b, "妻");
  client::ListTab* list = open_list(client::households_list());
  select(list, {hid});
  button(list, "split")->click();
  QDialog* w = dialog_titled("分户向导");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(wait_until([&] { return w->findChild<QCheckBox*>("take_" + id_text(a)) != nullptr; }));
  auto* confirm = field<QPushButton>(w, "primary_button");
  ASSERT_TRUE(confirm->isEnabled());
  // The new head's spouse goes with her by default: nobody would stay.
  EXPECT_TRUE(field<QCheckBox>(w, "take_" + id_text(a))->isChecked());
  EXPECT_TRUE(field<QCheckBox>(w, "take_" + id_text(b))->isChecked());
  EXPECT_NE(w->findChild<QLabel*>("old_head_leaving"), nullptr);
  // The suggested number joins the old number and the new head's name: H-2 and 赵丽 give H-2-赵丽.
  EXPECT_EQ(field<QLineEdit>(w, "household_no")->text(), "H-2-赵丽");

  // Counted before the click, so that the check below sees exactly one new message and not an
  // earlier one.
  const auto messages = ui.messages.size();
  confirm->click();
  // Checked straight after the click, before the event loop runs again. The pump and the household
  // count below would also catch a request sent late.
  EXPECT_EQ(client::api().pending_replies(), 0) << "no request is sent";
  ASSERT_EQ(ui.messages.size(), messages + 1);
  EXPECT_EQ(ui.messages.back().title, "失败");
  EXPECT_EQ(ui.messages.back().text, "请至少留一人在原户");
  EXPECT_TRUE(w->isVisible());
  pump(100);
  EXPECT_EQ(get("/api/households")["total"], 1);

  // With the new head alone it goes through.
  field<QCheckBox>(w, "take_" + id_text(a))->setChecked(false);
  // Answers are used in the order the questions come: yes to the split itself, no to opening the
  // new household's dossier.
  ui.answers = {client::UiPort::Answer::yes, client::UiPort::Answer::no};
  confirm->click();
  ASSERT_TRUE(closes(w)) << ui.last("error").toStdString();
  // The total rises from 1 to 2 only now, so the refused attempt left nothing behind.
  EXPECT_EQ(get("/api/households")["total"], 2);
  EXPECT_TRUE(ws->dossiers.isEmpty()) << "the new household opens only on yes";
}

TEST_F(HouseholdWizards, SplitMovesTheNewHeadWithSpouseAndOffersTheNewDossier) {
  const auto hid = household("H-3", "陈父");
  const auto a = resident("陈父", hid, "户主", "男");
  const auto b = resident("刘母", hid, "配偶", "女");
  const auto c = resident("陈子", hid, "子", "男");
  const auto e = resident("周媳", hid, "儿媳", "女");
  // Two couples joined by a son: 陈父 with 刘母, and 陈子 with 周媳. Taking 陈子 out should bring his wife
  // along and leave his parents.
  link(a, b, "妻");
  link(a, c, "子");
  link(c, e, "妻");
  bool reopened = false;
  // The callback writes to a local by reference, so the dialog has to finish before this test
  // returns.
  client::split_household_dialog({.ws = *ws, .after = [&] { reopened = true; }}, hid);
  QDialog* w = dialog_titled("分户向导");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(wait_until([&] { return w->findChild<QCheckBox*>("take_" + id_text(c)) != nullptr; }));
  auto* head = field<QComboBox>(w, "new_head");
  ASSERT_EQ(head->count(), 4);
  head->setCurrentIndex(2);
  auto* confirm = field<QPushButton>(w, "primary_button");
  // The first preview was made for 刘母. Waiting for 周媳 to be ticked tells the answer for 陈子 from
  // that one. Her box is looked up on each turn and may be missing while the rows change.
  ASSERT_TRUE(wait_until([&] {
    auto* take_e = w->findChild<QCheckBox*>("take_" + id_text(e));
    return confirm->isEnabled() && take_e && take_e->isChecked();
  }));
  EXPECT_EQ(field<QCheckBox>(w, "take_" + id_text(c))->text(), "陈子（子）　·新户主");
  EXPECT_EQ(field<QCheckBox>(w, "take_" + id_text(e))->text(), "周媳（儿媳）　·配偶");
  EXPECT_FALSE(field<QCheckBox>(w, "take_" + id_text(a))->isChecked());
  // The old head stays this time, so the notice about him leaving must be absent.
  EXPECT_EQ(w->findChild<QLabel*>("old_head_leaving"), nullptr);
  // The number entry was filled by the first preview and is kept.
  EXPECT_EQ(field<QLineEdit>(w, "household_no")->text(), "H-3-刘母");
  set_text(w, "household_no", "  H-3-1 ");

  confirm->click();
  ASSERT_TRUE(closes(w)) << ui.last("error").toStdString();
  // The typed number had spaces around it, and the message below shows it without them. The old
  // number H-3 does not contain H-3-1, so the search finds the new household alone.
  const auto households = get("/api/households?q=H-3-1")["items"];
  ASSERT_EQ(households.size(), 1u);
  // The dialog does not hand the new id to the test, so it is read back from the service to check
  // the message and the dossier.
  const auto new_id = households[0]["id"].get<std::int64_t>();
  EXPECT_TRUE(ui.has_title("确认分户"));
  EXPECT_EQ(ui.last("info"), QString("已分户\n新户 #%1　户号 H-3-1\n户主：陈子").arg(new_id));
  EXPECT_EQ(ui.last("ask"), "是否打开新户一户一档？");
  EXPECT_TRUE(reopened);
  EXPECT_TRUE(ws->reloads.contains("households"));
  // The dossier may open after the dialog has closed, so it is waited for.
  ASSERT_TRUE(wait_until([&] { return !ws->dossiers.isEmpty(); }));
  EXPECT_EQ(ws->dossiers, QList<qint64>{new_id});
  // The wife has moved to the new household although only her husband was chosen. The old head
  // keeps the old one.
  EXPECT_EQ(get("/api/residents/" + std::to_string(e))["item"]["household_id"], new_id);
  EXPECT_EQ(get("/api/residents/" + std::to_string(a))["item"]["household_id"], hid);
}

TEST_F(HouseholdWizards, SplitOfALoneMemberSaysSo) {
  const auto hid = household("H-4", "孤");
  // One member is below the two a split needs, one to leave and one to stay.
  resident("孤", hid, "户主", "男");
  client::split_household_dialog({.ws = *ws}, hid);
  QDialog* w = dialog_titled("分户向导");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(wait_until([&] { return w->findChild<QLabel*>("loading") == nullptr; }));
  // The texts of the labels are gathered and searched as a whole, so the check does not depend on
  // where the message stands in the dialog.
  QStringList texts;
  for (auto* l : w->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("本户在世成员不足 2 人，无法分户"));
  EXPECT_EQ(w->findChild<QPushButton*>("primary_button"), nullptr);
}

}  // namespace
}  // namespace tamsu::testing
