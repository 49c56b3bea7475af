// The Party page against a real service: branches and their rosters, adding
// from the residents with the state and branch imposed, changing a member's
// state, the awards, and the branch binding of a resident card that keeps
// the resident's other special archives.
#include "client/pages/archives/party_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include "client/core/api.h"
#include "client/core/clock.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/pages/archives/party_dialogs.h"
#include "client/pages/household/household_dialogs.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

using client::PartyPage;

// Plays a clerk's work on the Party page and checks it twice, in the page's models and in what the
// service stored. Branches, residents and members are set up through the service's API, then
// shown_page opens the page with its first load finished. Most later steps start a reload and wait
// for the page's own signal; where a change arrives through several replies, the tests wait for
// the visible text or row instead.
class PartyPageTest : public FormTest {
 protected:
  // The reloads a last save started finish against this test's service.
  void TearDown() override {
    settle_replies();
    FormTest::TearDown();
  }
  std::int64_t branch(const std::string& name) {
    return created(service.post("/api/party-branches", {{"name", name}}, token));
  }
  // The number n picks the identity card. The tests give each resident a different n, so that no
  // two share a card.
  std::int64_t resident(const std::string& name, int n) {
    return created(service.post("/api/residents", {{"name", name}, {"id_card", valid_id_card(n)}}, token));
  }
  std::int64_t member(std::int64_t rid, std::int64_t bid, const std::string& status, const json& extra = {}) {
    json body = {{"resident_id", rid}, {"party_branch_id", bid}, {"party_status", status}};
    // The default argument {} makes a null json, not an empty object, and update would throw on
    // null. Fields in extra replace those of the same name set above.
    if (extra.is_object()) body.update(extra);
    return created(service.post("/api/party_members", body, token));
  }
  json party_row(std::int64_t id) {
    // Looks through the first hundred members only; an id not among them gives an empty object.
    const Reply r = service.get("/api/party_members?page_size=100", token);
    for (const auto& m : r.body["items"])
      if (m["id"] == id) return m;
    return json::object();
  }
  // The page shown for the first time, with its branches and roster in.
  std::unique_ptr<PartyPage> shown_page() {
    auto page = std::make_unique<PartyPage>(*ws);
    page->resize(1040, 620);
    int rosters = 0;
    // Connected before on_shown, so that no early roster is missed. The wait also asks for the
    // summary text, because a loaded roster does not yet mean that the summary is filled in.
    const auto c = QObject::connect(page.get(), &PartyPage::roster_loaded, [&rosters] { ++rosters; });
    page->on_shown();
    EXPECT_TRUE(wait_until([&] { return rosters > 0 && page->summary()->text().startsWith("支部"); }));
    // The lambda writes to a local counter. Left connected, the next roster_loaded after this
    // method returned would write to a variable that no longer exists.
    QObject::disconnect(c);
    return page;
  }
  // The step is passed in as start, not done beforehand, so that the signal it causes falls inside
  // the wait.
  static bool reload(PartyPage& page, void (PartyPage::*signal)(), const std::function<void()>& start) {
    return wait_for(&page, signal, start);
  }
  static QStringList column(const client::ListModel* m, int col) {
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, col).data().toString();
    return out;
  }
  // Answers at once and without failing, which suits a check that no dialog has opened. Only
  // visible ones count, as a closed dialog may still exist as a widget.
  static bool any_dialog_titled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title) return true;
    return false;
  }
};

TEST_F(PartyPageTest, WithoutABranchTheRosterAsksForOneAndNothingIsAdded) {
  // Someone could be added, so the refusal below comes from the missing branch and not from an
  // empty choice.
  resident("甲", 1);
  auto page = shown_page();
  EXPECT_TRUE(page->roster_title()->text().startsWith("请先在左侧选择党支部"))
      << page->roster_title()->text().toStdString();
  EXPECT_EQ(page->roster_model()->rowCount(), 0);
  EXPECT_EQ(page->add_button()->text(), "加入正式党员");
  EXPECT_EQ(page->summary()->text(), "支部 0 · 名册 0人（正式 0 / 预备 0 / 积极分子 0） · 本年优秀评选 0");

  page->add_button()->click();
  EXPECT_EQ(ui.last("info"), "请先在左侧选择党支部，再添加人员");
  // Gives a dialog that was wrongly opened the time to appear before its absence is checked.
  pump(100);
  EXPECT_FALSE(any_dialog_titled("加入正式党员 → 党建"));

  // A viewer gets the page without its write buttons.
  StubWorkspace viewer(sign_in_as(service, "viewer"));
  // The page is never shown: its buttons are settled in the constructor. For a viewer add_button()
  // is null, so code using it has to expect that.
  PartyPage read_only(viewer);
  EXPECT_EQ(read_only.add_button(), nullptr);
  for (const char* name : {"branch_add", "member_edit", "member_convert", "award_add", "compare_import"})
    EXPECT_EQ(read_only.findChild<QPushButton*>(name), nullptr) << name;
}

TEST_F(PartyPageTest, AddingFromTheAwardsViewAddsAFullMemberToTheChosenBranch) {
  const auto first = branch("第一支部");
  const auto second = branch("第二支部");
  const auto rid = resident("周强", 2);
  auto page = shown_page();
  EXPECT_EQ(page->selected_branch(), first);  // the first branch is chosen at first
  EXPECT_EQ(page->roster_title()->text(), "第一支部 · 正式党员（0人）");
  // Choosing a branch loads its roster anew, so the title is read only after the signal.
  ASSERT_TRUE(reload(*page, &PartyPage::roster_loaded, [&] { page->select_branch(second); }));
  EXPECT_EQ(page->roster_title()->text(), "第二支部 · 正式党员（0人）");

  ASSERT_TRUE(reload(*page, &PartyPage::awards_loaded, [&] { press(*page, "view_awards"); }));
  EXPECT_EQ(page->add_button()->text(), "加入名单");
  // The awards view has no party state to impose, so the click first moves the page to the full
  // members and then opens their dialog. Both are checked without waiting.
  page->add_button()->click();
  EXPECT_EQ(page->view(), PartyPage::View::full);
  EXPECT_EQ(page->add_button()->text(), "加入正式党员");
  QDialog* d = dialog_titled("加入正式党员 → 党建");
  ASSERT_NE(d, nullptr);
  // The state and the branch are the page's, not the clerk's to type.
  EXPECT_EQ(d->findChild<QLineEdit*>("party_status"), nullptr);
  EXPECT_EQ(d->findChild<QLineEdit*>("party_branch"), nullptr);
  auto* table = field<QTableWidget>(d, "pick_table");
  // The candidates arrive by a reply after the dialog has opened. The only resident makes exactly
  // one row.
  ASSERT_TRUE(wait_until([&] { return table->rowCount() == 1; }));
  table->selectRow(0);
  set_text(d, "duty", "组织委员");
  // The dialog may be deleted once it closes, which would leave d dangling. QPointer turns null
  // then, and the wait below accepts either a deleted or a hidden dialog.
  QPointer<QDialog> picker(d);
  ASSERT_TRUE(reload(*page, &PartyPage::roster_loaded, [&] { click(d, "确认加入专项"); }));
  EXPECT_TRUE(wait_until([&] { return !picker || !picker->isVisible(); }));
  ASSERT_TRUE(wait_until([&] { return page->roster_model()->rowCount() == 1; }));
  EXPECT_EQ(column(page->roster_model(), 1), QStringList{"周强"});
  EXPECT_EQ(column(page->roster_model(), 5), QStringList{"组织委员"});
  EXPECT_EQ(page->roster_title()->text(), "第二支部 · 正式党员（1人）");

  // Read from the service, since the clerk chose only the person and the duty: the state and the
  // branch must have been added by the page.
  const auto rows = service.get("/api/party_members", token).body["items"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["resident_id"], rid);
  EXPECT_EQ(rows[0]["party_status"], "正式党员");
  EXPECT_EQ(rows[0]["party_branch_id"], second);
  EXPECT_EQ(rows[0]["party_branch"], "第二支部");
  EXPECT_TRUE(wait_until([&] { return page->summary()->text().contains("名册 1人（正式 1"); }));
  // Row 1 is the second branch and column 1 its number of full members.
  EXPECT_EQ(page->branches_model()->index(1, 1).data().toString(), "1");
}

TEST_F(PartyPageTest, ConvertingAMemberMovesThemToTheOtherRosterAndKeepsTheirDates) {
  const auto bid = branch("红旗支部");
  const auto mid =
      member(resident("吴芳", 3), bid, "正式党员",
             {{"apply_date", "2015-03-01"}, {"confirmation_date", "2018-07-01"}, {"remark", "老党员"}});
  auto page = shown_page();
  // The page opens on the full members, so 吴芳 is listed without choosing a view.
  ASSERT_EQ(page->roster_model()->rowCount(), 1);

  // With no row selected the button only explains itself; the same press after selectRow opens the
  // dialog.
  press(*page, "member_convert");
  EXPECT_EQ(ui.last("info"), "请先选择人员");
  page->roster_table()->selectRow(0);
  press(*page, "member_convert");
  QDialog* d = dialog_titled("转换状态 · 吴芳");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QLabel>(d, "current_status")->text(), "当前：正式党员");
  auto* choice = field<QComboBox>(d, "party_status");
  EXPECT_EQ(choice->currentText(), "正式党员");
  choice->setCurrentText("入党积极分子");
  click(d, "确认转换");
  ASSERT_TRUE(closes(d));
  EXPECT_TRUE(wait_until([&] { return ui.last("info") == "已转为「入党积极分子」"; }));
  // The converted member leaves this roster because it lists full members only. She is not
  // deleted: the summary moves her to the activists, whose view is opened next.
  EXPECT_TRUE(wait_until([&] { return page->roster_model()->rowCount() == 0; }));
  EXPECT_TRUE(
      wait_until([&] { return page->summary()->text().contains("（正式 0 / 预备 0 / 积极分子 1）"); }));

  ASSERT_TRUE(reload(*page, &PartyPage::roster_loaded, [&] { press(*page, "view_activist"); }));
  EXPECT_EQ(column(page->roster_model(), 1), QStringList{"吴芳"});
  // The same record is read again by its id: the state has changed, while the dates and the
  // remark, which the dialog was not asked to change, must still be there.
  const json row = party_row(mid);
  EXPECT_EQ(row["party_status"], "入党积极分子");
  EXPECT_EQ(row["apply_date"], "2015-03-01");
  EXPECT_EQ(row["confirmation_date"], "2018-07-01");
  EXPECT_EQ(row["remark"], "老党员");
}

TEST_F(PartyPageTest, EditingAMemberMovesThemToTheChosenBranch) {
  const auto one = branch("一支部");
  const auto two = branch("二支部");
  const auto mid = member(resident("郑明", 4), one, "正式党员", {{"introducer", "老王"}});
  auto page = shown_page();
  // 一支部 was created first and is chosen when the page opens, so row 0 of its roster is 郑明.
  page->roster_table()->selectRow(0);
  press(*page, "member_edit");
  QDialog* d = dialog_titled("编辑 · 郑明");
  ASSERT_NE(d, nullptr);
  auto* branch_choice = field<QComboBox>(d, "party_branch");
  EXPECT_EQ(branch_choice->currentText(), "一支部");
  EXPECT_EQ(field<QLineEdit>(d, "introducer")->text(), "老王");
  branch_choice->setCurrentText("二支部");
  // Month and day need two digits. The refusal names the field and repeats the text, and the
  // dialog stays open with the other entries, so correcting this one is enough.
  set_text(d, "join_date", "2001-7-1");
  click(d, "保存");
  EXPECT_EQ(ui.last("error"), "「入党日期」请按 YYYY-MM-DD 填写日期：2001-7-1");
  set_text(d, "join_date", "2001-07-01");
  click(d, "保存");
  ASSERT_TRUE(closes(d));
  // A closed dialog does not prove that the change is stored, so the service is asked until the
  // new branch shows.
  EXPECT_TRUE(wait_until([&] { return party_row(mid)["party_branch_id"] == two; }));
  EXPECT_EQ(party_row(mid)["join_date"], "2001-07-01");
  // Saving the form must hand back the fields nobody touched.
  EXPECT_EQ(party_row(mid)["introducer"], "老王");
}

TEST_F(PartyPageTest, BranchesAreAddedRenamedAndKeptWhileTheyHaveMembers) {
  auto page = shown_page();
  press(*page, "branch_add");
  QDialog* d = dialog_titled("新增党支部");
  ASSERT_NE(d, nullptr);
  // The name is required. The message is there right after the click, and the same dialog is then
  // filled in.
  click(d, "保存");
  EXPECT_EQ(ui.last("error"), "请填写支部名称");
  set_text(d, "name", "机关支部");
  set_text(d, "secretary_name", "李书记");
  ASSERT_TRUE(reload(*page, &PartyPage::branches_loaded, [&] { click(d, "保存"); }));
  ASSERT_EQ(page->branches_model()->rowCount(), 1);
  // The new branch is the only one, and the page has chosen it by itself.
  const qint64 bid = page->selected_branch();
  // Posted directly to the service, so the page knows nothing of it until load_branches is called
  // below. The short state 预备 must count as a probationer as well.
  member(resident("钱一", 5), bid, "预备");

  ASSERT_TRUE(reload(*page, &PartyPage::branches_loaded, [&] { page->load_branches(); }));
  EXPECT_EQ(column(page->branches_model(), 2), QStringList{"1"});  // one probationer
  // The table was just loaded anew, so the row is selected again before each action that needs
  // one.
  page->branches_table()->selectRow(0);
  press(*page, "branch_edit");
  d = dialog_titled("编辑党支部");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QLineEdit>(d, "secretary_name")->text(), "李书记");
  set_text(d, "name", "机关第一支部");
  ASSERT_TRUE(reload(*page, &PartyPage::branches_loaded, [&] { click(d, "保存"); }));
  EXPECT_EQ(column(page->branches_model(), 0), QStringList{"机关第一支部"});
  // The member's record shows the branch's new name although only the branch was edited.
  EXPECT_EQ(service.get("/api/party_members", token).body["items"][0]["party_branch"], "机关第一支部");

  page->branches_table()->selectRow(0);
  press(*page, "branch_delete");
  // The clerk is asked first and the refusal follows, so the error is the last message and the
  // question stands somewhere before it. That is why the loop below searches all the messages.
  EXPECT_TRUE(wait_until([&] { return ui.last("error") == "支部下仍有党员/积极分子，请先调整后再删除"; }));
  ASSERT_FALSE(ui.messages.empty());
  bool asked = false;
  for (const auto& m : ui.messages) asked = asked || m.text == "删除党支部「机关第一支部」？";
  EXPECT_TRUE(asked);
}

TEST_F(PartyPageTest, AnAwardIsRegisteredFromTheRosterAndListedByYear) {
  // Taken from the client's own clock, as the dialog fills in the current year by itself.
  const QString year = QString::number(client::today().year());
  const auto bid = branch("一支部");
  const auto rid = resident("孙丽", 6);
  const auto mid = member(rid, bid, "正式党员");
  auto page = shown_page();

  // Without a selected row there is nobody to register, and the page says so instead of opening an
  // empty form.
  press(*page, "member_award");
  EXPECT_EQ(ui.last("info"), "请先在名册中选择人员");
  page->roster_table()->selectRow(0);
  press(*page, "member_award");
  QDialog* d = dialog_titled("优秀党员评选");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QLineEdit>(d, "name")->text(), "孙丽");
  EXPECT_EQ(field<QLineEdit>(d, "party_branch")->text(), "一支部");
  EXPECT_EQ(field<QLineEdit>(d, "award_year")->text(), year);
  EXPECT_EQ(field<QLineEdit>(d, "award_title")->text(), "优秀党员");
  set_text(d, "award_year", "今年");
  click(d, "保存");
  EXPECT_EQ(ui.last("error"), "「评选年度」请填写整数：今年");
  // Text such as 今年 is refused, but an empty year is accepted: the award is listed below under the
  // current year.
  set_text(d, "award_year", "");
  set_text(d, "award_level", "镇");
  click(d, "保存");
  ASSERT_TRUE(closes(d));

  ASSERT_TRUE(reload(*page, &PartyPage::awards_loaded, [&] { press(*page, "view_awards"); }));
  ASSERT_EQ(page->awards_model()->rowCount(), 1);
  EXPECT_EQ(page->awards_model()->index(0, 1).data().toString(), year);
  EXPECT_EQ(page->awards_model()->index(0, 2).data().toString(), "孙丽");
  EXPECT_EQ(page->awards_model()->index(0, 5).data().toString(), "镇");
  // The form shows a name and a branch as text, but the stored award must point to the member and
  // the resident by id. The date left empty is stored as null.
  const auto award = service.get("/api/party-awards", token).body["items"][0];
  EXPECT_EQ(award["party_member_id"], mid);
  EXPECT_EQ(award["resident_id"], rid);
  EXPECT_EQ(award["award_date"], nullptr);
  EXPECT_TRUE(wait_until([&] { return page->summary()->text().endsWith("本年优秀评选 1"); }));

  // A year that is not all digits is not sent.
  page->findChild<QLineEdit*>("award_year")->setText("2019");
  ASSERT_TRUE(reload(*page, &PartyPage::awards_loaded, [&] { press(*page, "award_query"); }));
  EXPECT_EQ(page->awards_model()->rowCount(), 0);
  // For 2019 the list was empty, since the award belongs to the current year. With "2019年" the
  // filter is dropped, so the award is back, which shows that the text was not cut down to 2019.
  page->findChild<QLineEdit*>("award_year")->setText("2019年");
  ASSERT_TRUE(reload(*page, &PartyPage::awards_loaded, [&] { press(*page, "award_query"); }));
  EXPECT_EQ(page->awards_model()->rowCount(), 1);

  page->awards_table()->selectRow(0);
  ASSERT_TRUE(reload(*page, &PartyPage::awards_loaded, [&] { press(*page, "award_delete"); }));
  EXPECT_EQ(page->awards_model()->rowCount(), 0);
  // The question is still the last message, so a successful deletion adds none of its own.
  EXPECT_EQ(ui.messages.back().text, "删除「孙丽」的优秀评选记录？");
}

TEST_F(PartyPageTest, AJumpChoosesTheRosterAndTheBranch) {
  branch("一支部");
  const auto two = branch("二支部");
  member(resident("冯一", 7), two, "预备党员");
  auto page = shown_page();
  // The jump asks for the second branch and the probationers, both different from what the page
  // opens with, so neither check can pass by default. The branch id travels as text.
  ASSERT_TRUE(reload(*page, &PartyPage::branches_loaded, [&] {
    page->apply_jump({{"party_status", "预备党员"}, {"party_branch_id", QString::number(two)}});
  }));
  EXPECT_EQ(page->view(), PartyPage::View::probation);
  EXPECT_EQ(page->selected_branch(), two);
  // The branches_loaded signal says nothing about the roster, so its title is waited for
  // separately.
  EXPECT_TRUE(wait_until([&] { return page->roster_title()->text() == "二支部 · 预备党员（1人）"; }));
}

TEST_F(PartyPageTest, BindingABranchFromTheCardKeepsTheVeteranAndDisabilityRecords) {
  const auto old_branch = branch("老支部");
  const auto new_branch = branch("新支部");
  const auto rid = resident("褚军", 8);
  // Fills the resident's own fields and three special archives at once, so that anything lost when
  // only the branch is bound will show at the end.
  auto put = service.put("/api/residents/" + std::to_string(rid),
                         {{"name", "褚军"},
                          {"id_card", valid_id_card(8)},
                          {"phone", "13900001111"},
                          {"relation", "户主"},
                          {"remark", "本人备注"},
                          {"is_veteran", true},
                          {"veteran_service_status", "退役军人"},
                          {"veteran_enlist_date", "1980-12-01"},
                          {"veteran_military_type", "陆军"},
                          {"veteran_merit_info", "三等功"},
                          {"veteran_remark", "老兵"},
                          {"is_disabled", true},
                          {"disability_type", "肢体残疾"},
                          {"disability_level", "二级"},
                          {"disability_certificate_no", "C-1"},
                          {"disability_nursing_amount", 80},
                          {"disability_remark", "轮椅"},
                          {"is_party_member", true},
                          {"party_branch_id", old_branch},
                          {"party_status", "正式党员"},
                          {"party_join_date", "1985-07-01"},
                          {"party_apply_date", "1983-01-01"},
                          {"party_introducer", "老李"},
                          {"party_remark", "党员备注"}},
                         token);
  ASSERT_EQ(put.status, 200) << put.raw;
  const auto answer = service.get("/api/residents/" + std::to_string(rid), token).body;
  // The dialog takes Qt's JSON and the test client returns another type, so the answer is written
  // out as text and parsed again.
  auto to_qt = [](const json& j) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(j.dump())).object();
  };

  // Counts the calls of the callback handed to the dialog. It must run exactly once, after a
  // successful binding.
  int reopened = 0;
  client::open_branch_binding({*ws, nullptr, [&reopened] { ++reopened; }}, to_qt(answer["item"]),
                              to_qt(answer["specials"]));
  QDialog* d = dialog_titled("绑定党支部");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QLabel>(d, "binding_hint")->text(), "为「褚军」选择所属党支部");
  auto* choice = field<QComboBox>(d, "party_branch");
  EXPECT_EQ(choice->currentText(), "老支部");
  EXPECT_EQ(field<QLineEdit>(d, "party_join_date")->text(), "1985-07-01");
  // Entry 0 is a prompt and not a branch. Saving with it must warn and leave the dialog open, even
  // though the resident already had a branch.
  choice->setCurrentIndex(0);  // "（请选择党支部）"
  click(d, "保存绑定");
  EXPECT_EQ(ui.last("warning"), "请选择党支部");
  choice->setCurrentText("新支部");
  field<QComboBox>(d, "party_status")->setCurrentText("预备党员");
  set_text(d, "party_duty", "宣传委员");
  click(d, "保存绑定");
  ASSERT_TRUE(closes(d));
  EXPECT_TRUE(wait_until([&] { return reopened == 1; }));
  EXPECT_EQ(ui.last("info"), "已绑定党支部：新支部");
  // The list of residents must be told to reload, as the binding changed a resident from outside
  // that page.
  EXPECT_TRUE(ws->reloads.contains("residents"));

  const auto after = service.get("/api/residents/" + std::to_string(rid), token).body;
  const auto& s = after["specials"];
  EXPECT_EQ(after["item"]["remark"], "本人备注");
  EXPECT_EQ(after["item"]["phone"], "13900001111");
  // Branch, state and duty are the new values; introducer, apply date and remark were not entered
  // in the dialog and must come through unchanged.
  EXPECT_EQ(s["party_member"]["party_branch_id"], new_branch);
  EXPECT_EQ(s["party_member"]["party_status"], "预备党员");
  EXPECT_EQ(s["party_member"]["duty"], "宣传委员");
  EXPECT_EQ(s["party_member"]["introducer"], "老李");
  EXPECT_EQ(s["party_member"]["apply_date"], "1983-01-01");
  EXPECT_EQ(s["party_member"]["remark"], "党员备注");
  EXPECT_EQ(s["veteran"]["enlist_date"], "1980-12-01");
  EXPECT_EQ(s["veteran"]["merit_info"], "三等功");
  EXPECT_EQ(s["veteran"]["remark"], "老兵");
  EXPECT_EQ(s["disabled"]["disability_level"], "二级");
  EXPECT_EQ(s["disabled"]["certificate_no"], "C-1");
  // The amount was sent as the integer 80. Numbers in json compare by value, so it equals 80.0
  // whichever way the service returns it.
  EXPECT_EQ(s["disabled"]["nursing_amount"], 80.0);
  EXPECT_EQ(s["disabled"]["remark"], "轮椅");
}

}  // namespace
}  // namespace tamsu::testing
