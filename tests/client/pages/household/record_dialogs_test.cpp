/*
 * Exercises the dialogs that add records to a person or household: family links by hand or by
 * suggestion, benefits, household marks, land area and visits. Each test seeds its people, opens a
 * dialog, tries wrong input before right input, and then reads the stored record from the service.
 * Dialogs that first fetch candidates or suggestions build their widgets later, so those tests
 * wait for a named widget before touching it. Where a dialog is given an after callback, a counter
 * shows that it ran once the work had succeeded.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/pages/household/household_dialogs.h"
#include "client/pages/registry/registry_lists.h"
#include "tests/client/pages/household/household_fixture.h"

namespace tamsu::testing {
namespace {

using RecordDialogs = HouseholdTest;
using client::UiPort;

// Gathers the text of every label at any depth below the dialog, for wording that is checked by
// content and not by a widget's name.
QStringList label_texts(QDialog* d) {
  QStringList texts;
  for (auto* l : d->findChildren<QLabel*>()) texts << l->text();
  return texts;
}

TEST_F(RecordDialogs, ManualLinkPrefillsTheInferredRelation) {
  const auto hid = household("F-1", "林");
  const auto head = resident("林父", hid, "户主", "男");
  const auto wife = resident("林母", hid, "配偶", "女");
  const auto uncle = resident("林叔", hid, "叔父", "男");
  // Counts the after callbacks: 1 once the link is saved, 2 once it is removed.
  int reopened = 0;
  client::family_link_dialog({.ws = *ws, .after = [&] { ++reopened; }}, head, hid);
  QDialog* d = dialog_titled("手动关联家人");
  ASSERT_NE(d, nullptr);
  // The choice of people is built only when the household's members have arrived.
  ASSERT_TRUE(wait_until([&] { return d->findChild<QComboBox*>("related") != nullptr; }));
  auto* who = field<QComboBox>(d, "related");
  // The household has three members, and the person being linked is not offered to himself, which
  // leaves two.
  ASSERT_EQ(who->count(), 2);
  EXPECT_EQ(who->itemText(0), QString("#%1 林母（配偶） ·建议:妻").arg(wife));
  EXPECT_EQ(who->itemText(1), QString("#%1 林叔（叔父）").arg(uncle));
  auto* relation = field<QComboBox>(d, "relation");
  // The first person is chosen at the start, and 配偶 together with 女 gives the suggestion 妻. The
  // uncle's 叔父 gives none, so his entry carries no suggestion.
  EXPECT_EQ(relation->currentText(), "妻");
  EXPECT_EQ(field<QLabel>(d, "relation_hint")->text(), "已按与户主关系预填：妻");
  who->setCurrentIndex(1);
  // Without a suggestion the relation goes to 子 instead of keeping the wife's 妻, and the hint says
  // that it must be chosen by hand.
  EXPECT_EQ(relation->currentText(), "子");
  EXPECT_EQ(field<QLabel>(d, "relation_hint")->text(), "无自动建议，请手动选择关系");
  relation->setCurrentText("兄弟");
  click(d, "保存关联");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "已关联（并自动写入对方反向关系）");
  EXPECT_EQ(reopened, 1);
  const auto links = get("/api/residents/" + std::to_string(head) + "/family")["links"];
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]["related_id"], uncle);
  EXPECT_EQ(links[0]["relation"], "兄弟");

  // Unlinking asks first, then the card reopens.
  ui.answers = {UiPort::Answer::no};
  const auto link_id = links[0]["id"].get<std::int64_t>();
  client::family_unlink({.ws = *ws, .after = [&] { ++reopened; }}, link_id);
  // Nothing signals that a declined unlink is over, so events run briefly before the second call.
  pump(50);
  EXPECT_EQ(ui.last("ask"), "取消该亲属关联？（对方反向关联一并取消）");
  client::family_unlink({.ws = *ws, .after = [&] { ++reopened; }}, link_id);
  ASSERT_TRUE(wait_until([&] { return reopened == 2; }));
  // The link was saved from the head's side; reading the uncle's side shows that removing one id
  // removed its counterpart too.
  EXPECT_TRUE(get("/api/residents/" + std::to_string(uncle) + "/family")["links"].empty()) << "both ways";
}

TEST_F(RecordDialogs, ManualLinkForSomeoneAloneOffersNothingToSave) {
  const auto hid = household("F-2", "独");
  const auto alone = resident("独", hid, "户主", "男");
  client::family_link_dialog({.ws = *ws}, alone, hid);
  QDialog* d = dialog_titled("手动关联家人");
  ASSERT_NE(d, nullptr);
  // With no other member in the household, this label appears in place of the form, and there is
  // no save button at all.
  ASSERT_TRUE(wait_until([&] { return d->findChild<QLabel*>("no_candidates") != nullptr; }));
  EXPECT_EQ(field<QLabel>(d, "no_candidates")->text(), "本户暂无其他成员可关联。可先在户籍户中新增成员。");
  EXPECT_EQ(d->findChild<QPushButton*>("primary_button"), nullptr);
}

TEST_F(RecordDialogs, SmartLinkWritesTheTickedSuggestionsOrAll) {
  const auto hid = household("F-3", "钟");
  const auto head = resident("钟父", hid, "户主", "男");
  const auto wife = resident("钟母", hid, "配偶", "女");
  const auto son = resident("钟子", hid, "子", "男");
  int reopened = 0;
  client::family_smart_link_dialog({.ws = *ws, .after = [&] { ++reopened; }}, head, hid);
  QDialog* d = dialog_titled("智能关联");
  ASSERT_NE(d, nullptr);
  // Waiting for the second box ensures that both suggestions are there.
  ASSERT_TRUE(wait_until([&] { return d->findChild<QCheckBox*>("suggestion_1") != nullptr; }));
  EXPECT_TRUE(label_texts(d).contains("建议新增 2 条（已有绑定不会改动）。请勾选后写入："));
  auto* first = field<QCheckBox>(d, "suggestion_0");
  EXPECT_EQ(first->text(), "钟母　→　妻　（对方户内关系：配偶）");
  EXPECT_TRUE(first->isChecked());
  // The suggestions start ticked, so both are cleared to reach the refusal of an empty choice.
  first->setChecked(false);
  field<QCheckBox>(d, "suggestion_1")->setChecked(false);
  click(d, "写入勾选");
  EXPECT_EQ(ui.last("error"), "请至少勾选一条");
  // Only the son is ticked again, so one link is written and the wife stays open for the next
  // round.
  field<QCheckBox>(d, "suggestion_1")->setChecked(true);
  click(d, "写入勾选");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "已写入 1 条关联");
  EXPECT_EQ(reopened, 1);
  auto links = get("/api/residents/" + std::to_string(head) + "/family")["links"];
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]["related_id"], son);
  // The remark tells a link written from a suggestion apart, and names the relation to the head as
  // its basis.
  EXPECT_EQ(links[0]["remark"], "智能关联（与户主关系）");

  // The son is already linked and is not offered again. The wife is the single suggestion left, so
  // suggestion_1 must be missing and "全部写入" writes 1.
  client::family_smart_link_dialog({.ws = *ws, .after = [&] { ++reopened; }}, head, hid);
  d = dialog_titled("智能关联");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(wait_until([&] { return d->findChild<QCheckBox*>("suggestion_0") != nullptr; }));
  EXPECT_EQ(d->findChild<QCheckBox*>("suggestion_1"), nullptr);
  click(d, "全部写入");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "已写入 1 条关联");
  links = get("/api/residents/" + std::to_string(head) + "/family")["links"];
  EXPECT_EQ(links.size(), 2u);
  // The wife was linked after the son but is listed before him, so the order does not follow the
  // time of writing.
  EXPECT_EQ(links[0]["related_id"], wife) << "spouses first";

  // Everyone is linked now, so a third opening finds nothing to suggest and explains what
  // suggestions are drawn from.
  client::family_smart_link_dialog({.ws = *ws}, head, hid);
  d = dialog_titled("智能关联");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(wait_until([&] { return d->findChild<QLabel*>("no_suggestions") != nullptr; }));
  EXPECT_EQ(field<QLabel>(d, "no_suggestions")->text(),
            "暂无新的可推断关联。\n请确认本户成员已填写「与户主关系」（户主/配偶/子/女/父/母等）。");
}

TEST_F(RecordDialogs, BenefitFromTheCardsPerson) {
  // No household is created for this person; a benefit belongs to the resident alone.
  const auto rid = resident("柳青", 0, "", "女");
  int reopened = 0;
  // The person's details are passed in by the caller, and the name field is filled from them.
  client::add_benefit_dialog({.ws = *ws, .after = [&] { ++reopened; }}, rid,
                             {{"name", "柳青"}, {"id_card", "110101199003074524"}});
  QDialog* d = dialog_titled("登记待遇");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QLineEdit>(d, "name")->text(), "柳青");
  EXPECT_EQ(field<QComboBox>(d, "benefit_type")->currentText(), "其他待遇");
  field<QComboBox>(d, "benefit_type")->setCurrentText("护理补贴");
  set_text(d, "amount", "一百");
  click(d, "保存");
  // The refusal repeats the typed text, so the user sees which entry is meant.
  EXPECT_EQ(ui.last("error"), "金额请填写数字：一百");
  set_text(d, "amount", "100.5");
  set_text(d, "year", "2024");
  set_text(d, "start_date", "2024-01-01");
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "已登记待遇");
  EXPECT_EQ(reopened, 1);
  const auto items = get("/api/residents/" + std::to_string(rid) + "/benefits")["items"];
  ASSERT_EQ(items.size(), 1u);
  // The form shows the label 护理补贴, the record keeps a code for it, and the service returns both.
  EXPECT_EQ(items[0]["benefit_type"], "disabled_nursing");
  EXPECT_EQ(items[0]["benefit_label"], "护理补贴");
  // 100.5 has an exact binary form, so comparing for equality is reliable here.
  EXPECT_EQ(items[0]["amount"], 100.5);
  EXPECT_EQ(items[0]["year"], 2024);
  EXPECT_TRUE(items[0]["end_date"].is_null()) << "still received";
}

TEST_F(RecordDialogs, HouseholdMarksAndLandAreaFromTheList) {
  const auto hid = household("K-1", "严");
  // The area is set beforehand so that the dialog further down has a stored value to show.
  ASSERT_EQ(service.put("/api/households/" + std::to_string(hid) + "/land-area", {{"land_area", 2.35}}, token)
                .status,
            200);
  client::ListTab* list = open_list(client::households_list());
  button(list, "flags")->click();
  EXPECT_EQ(ui.last("info"), "请先选中户籍户");
  select(list, {hid});
  button(list, "flags")->click();
  QDialog* d = dialog_titled("空挂户 / 人户分离");
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(field<QCheckBox>(d, "is_vacant")->isChecked());
  field<QCheckBox>(d, "is_separated")->setChecked(true);
  set_text(d, "actual_address", "县城幸福路8号");
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "已保存标记");
  auto item = get("/api/households/" + std::to_string(hid) + "/dossier")["household"];
  // The mark is returned as the number 1, not as a boolean.
  EXPECT_EQ(item["is_separated"], 1);
  EXPECT_EQ(item["actual_address"], "县城幸福路8号");

  // The household selected for the marks is still selected, so this button needs no new selection.
  button(list, "land_area")->click();
  d = dialog_titled("户主耕地面积");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QLineEdit>(d, "land_area")->text(), "2.35");
  EXPECT_EQ(field<QLabel>(d, "household_label")->text(), "户主：严　户号：K-1");
  set_text(d, "land_area", "-1");
  click(d, "保存");
  EXPECT_EQ(ui.last("error"), "面积不能为负");
  // An empty area is accepted, unlike a negative one, and replaces the stored 2.35 with 0.
  set_text(d, "land_area", "");
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "已保存户主耕地面积");
  EXPECT_EQ(get("/api/households/" + std::to_string(hid) + "/dossier")["household"]["land_area"], 0);
  EXPECT_TRUE(ws->reloads.contains("households"));
}

TEST_F(RecordDialogs, VisitDialog) {
  const auto hid = household("V-1", "曹");
  const auto rid = resident("曹", hid, "户主", "男");
  client::add_visit_dialog({.ws = *ws}, hid, rid);
  QDialog* d = dialog_titled("登记走访帮扶");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QLineEdit>(d, "household_id")->text(), QString::number(hid));
  EXPECT_EQ(field<QLineEdit>(d, "visit_date")->text(), QDate::currentDate().toString("yyyy-MM-dd"));
  // The visitor's name is filled with the user's display name, or with the username when that is
  // empty.
  EXPECT_EQ(field<QLineEdit>(d, "staff_name")->text(),
            user.display_name.isEmpty() ? user.username : user.display_name);
  set_text(d, "visit_date", "");
  click(d, "保存");
  EXPECT_EQ(ui.last("error"), "请填写日期");
  set_text(d, "visit_date", "2024-05-06");
  // The kind of visit is one of the four the form names, 走访 at first.
  EXPECT_EQ(options(d, "visit_type"), (QStringList{"走访", "帮扶", "核查", "其他"}));
  EXPECT_FALSE(field<QComboBox>(d, "visit_type")->isEditable());
  EXPECT_EQ(field<QComboBox>(d, "visit_type")->currentText(), "走访");
  set_text(d, "reason", "慰问");
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "已登记");
  EXPECT_TRUE(ws->reloads.contains("visits"));
  const auto visits = get("/api/visits")["items"];
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0]["visit_type"], "走访");
  // The resident was never typed into the form; the id comes from the call that opened it.
  EXPECT_EQ(visits[0]["resident_id"], rid);
  // The follow-up date was left alone and is stored as null, not as an empty string.
  EXPECT_TRUE(visits[0]["next_follow_date"].is_null());

  // A copy of the user with another role gets a workspace of its own, so the shared one keeps its
  // rights. A read-only account is told so by a message.
  client::SignedInUser reader = user;
  reader.role = "viewer";
  StubWorkspace viewer(reader);
  client::add_visit_dialog({.ws = viewer}, hid);
  EXPECT_EQ(ui.last("info"), "只读账号无登记权限");
}

}  // namespace
}  // namespace tamsu::testing
