// The finance area offscreen against a real service: the way in with the
// PIN (a first PIN, declining, a wrong PIN, and asking again once the
// unlock has run out), the cash book page, the reimbursement page with its
// local refusals, combining and the stage rules of the form, and the
// administrator's clerk dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <ctime>

#include "api/shared/passwords.h"
#include "api/shared/tokens.h"
#include "client/core/api.h"
#include "client/core/clock.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/pages/finance/clerk_dialog.h"
#include "client/pages/finance/finance_access.h"
#include "client/pages/finance/ledger_page.h"
#include "client/pages/finance/reimburse_page.h"
#include "tests/client/pages/office/office_harness.h"
#include "tests/client/support/form_harness.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

using client::LedgerPage;
using client::ReimbursePage;
using client::UiPort;

// Four characters, the shortest length the PIN dialogs accept. Near misses are built around it:
// "123" is too short and "2469" differs in the last digit only.
constexpr const char* kPin = "2468";

// Rounding comes before the sign and the separators are settled. 999.999 rounds to 1000.00 and
// only then gains its comma, and -0.001 rounds to zero and loses its minus.
TEST(FinanceText, MoneyHasThousandsSeparatorsAndTwoDecimals) {
  const std::vector<std::pair<double, QString>> cases = {
      {0, "0.00"},
      {12.5, "12.50"},
      {-12.5, "-12.50"},
      {1234.5, "1,234.50"},
      {1234567.891, "1,234,567.89"},
      {-0.001, "0.00"},
      {999.999, "1,000.00"},
      {100000, "100,000.00"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(client::money_text(v), text) << v;
}

// The loads a step started (a reload after a move) end while their page
// lives: a page that goes first aborts them, and the client is one for the
// whole run.
void settle() {
  // The outcome of the wait is dropped on purpose: a reply that does not end within the limit
  // costs time here but does not fail the test by itself.
  wait_until([] { return client::api().pending_replies() == 0; }, 5000);
}

// The hash is made on the first call and kept in a function static, so the tests that need a
// stored PIN share one hash of kPin.
std::string pin_hash() {
  static const std::string hash = auth::hash_password(kPin);
  return hash;
}

// Drives the main page by page kind, so the PIN questions come from the navigation itself.
// FinancePageTest, in contrast, builds the pages directly with an unlock token already in place.
class FinanceFlowTest : public OfficeTest {
 protected:
  void TearDown() override {
    // Replies are waited for while the pages still live, before the base class takes things down.
    // The token clock is global to the process, so a test that moved it must not hand the shift on
    // to the next one.
    settle();
    auth::set_token_clock(nullptr);
    OfficeTest::TearDown();
  }
  // Writes the hash straight into the administrator's row, so a flow begins at the unlock dialog
  // and skips the question about setting a first PIN.
  void give_admin_pin() {
    sql_insert("UPDATE users SET portal_pin_hash=%s WHERE username='admin'", {pin_hash()});
  }
  // Enters `pin` in the unlock dialog.
  void enter_pin(const QString& pin) {
    // A failed ASSERT inside a helper leaves the helper only, and the calling test runs on. The
    // helper also returns without waiting for the service, so each caller waits for the page or
    // its load afterwards.
    QDialog* d = dialog_titled("二次密码登录");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->size(), QSize(420, 240));
    set_text(d, "portal_pin", pin);
    click(d, "进入");
  }
  // Gives null as long as the main page has not created its ledger page, which happens only once
  // the way in has succeeded.
  LedgerPage* ledger(client::MainPage& main) { return qobject_cast<LedgerPage*>(main.page("ledger")); }
};

// Walks the whole first entry in order: decline, accept, set a PIN past both local refusals, then
// unlock past an empty and a wrong PIN. Each step starts from the dialog or page the one before it
// left.
TEST_F(FinanceFlowTest, AClerkWithoutAPinSetsOneThenEntersIt) {
  client::MainPage& main = open_main("admin");  // administrators start as clerks
  ASSERT_TRUE(wait_until([&] { return main.current_kind() == "workbench"; }));
  // One answer is queued, and the first question uses it up. The second show_kind below therefore
  // meets an empty queue.
  ui.answers = {UiPort::Answer::no};
  main.show_kind("ledger");
  ASSERT_TRUE(wait_until([&] { return !ui.messages.empty(); }));
  EXPECT_EQ(ui.messages.back().title, "二次密码");
  EXPECT_EQ(ui.messages.back().text, "您尚未设置账本/报账二次密码。\n是否现在设置？（设置后才能进入）");
  // Gives a page switch that should not happen the time to happen; checked at once, the two lines
  // below could pass too early.
  pump(50);
  EXPECT_EQ(main.current_kind(), "workbench");  // "否" leaves the page shown
  EXPECT_EQ(main.page("ledger"), nullptr);

  main.show_kind("ledger");  // an empty queue answers yes
  QDialog* set = dialog_titled("设置二次密码");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->findChild<QLineEdit*>("old_pin"), nullptr);  // the first needs no old one
  // Both fields get the same three characters, so only the length rule can refuse them. The
  // message is expected right after the click, without waiting for a reply.
  set_text(set, "new_pin", "123");
  set_text(set, "again_pin", "123");
  click(set, "保存");
  EXPECT_EQ(ui.last("error"), "二次密码至少4位");
  set_text(set, "new_pin", kPin);
  // Long enough to pass the length rule, so this time the refusal comes from comparing the two
  // entries.
  set_text(set, "again_pin", "2469");
  click(set, "保存");
  EXPECT_EQ(ui.last("error"), "两次输入不一致");
  set_text(set, "again_pin", kPin);
  click(set, "保存");
  ASSERT_TRUE(closes(set));
  EXPECT_EQ(ui.last("info"), "二次密码已保存");

  // Saving a first PIN does not unlock anything: the same navigation goes on to the unlock dialog,
  // where the new PIN has to be entered.
  QDialog* unlock = dialog_titled("二次密码登录");
  ASSERT_NE(unlock, nullptr);
  // An empty field is refused on the spot, while the wrong PIN below has to be judged by the
  // service, hence the wait there.
  click(unlock, "进入");
  EXPECT_EQ(ui.last("error"), "请输入二次密码");
  set_text(unlock, "portal_pin", "1111");
  click(unlock, "进入");
  ASSERT_TRUE(wait_until([&] { return ui.last("error") == "二次密码错误"; }));
  EXPECT_TRUE(unlock->isVisible());  // a wrong PIN keeps the dialog
  // The lookup by title finds the dialog that stayed open, and set_text replaces the refused 1111
  // in it.
  enter_pin(kPin);
  ASSERT_TRUE(wait_until([&] { return main.current_kind() == "ledger"; }));
  // The token is kept in the shared client and not in the page, which is how a later request of
  // either finance page can carry it.
  EXPECT_FALSE(client::api().portal_unlock.isEmpty());
  ASSERT_NE(ledger(main), nullptr);
  // Its first load may be in already.
  ASSERT_TRUE(wait_until([&] { return ledger(main)->balance_label()->text() != "资金结余 —"; }));

  // While the main page lives, the other finance page opens without a PIN.
  main.show_kind("reimburse");
  // Checked without a wait: a PIN question in between would have left the ledger as the current
  // page.
  EXPECT_EQ(main.current_kind(), "reimburse");
}

TEST_F(FinanceFlowTest, ClosingTheUnlockLeavesThePageShownBefore) {
  give_admin_pin();
  client::MainPage& main = open_main("admin");
  ASSERT_TRUE(wait_until([&] { return main.current_kind() == "workbench"; }));
  main.show_kind("reimburse");
  QDialog* d = dialog_titled("二次密码登录");
  ASSERT_NE(d, nullptr);
  // Closing the window counts as declining: no page change and no token, just like answering no to
  // the first question.
  d->close();
  pump(50);
  EXPECT_EQ(main.current_kind(), "workbench");
  EXPECT_TRUE(client::api().portal_unlock.isEmpty());
}

// Once the unlock has run out, the service refuses the page's load: the
// client forgets the token, asks for the PIN again and loads.
TEST_F(FinanceFlowTest, AnExpiredUnlockAsksForThePinAgainAndRepeatsTheLoad) {
  give_admin_pin();
  sql_insert(
      "INSERT INTO ledger_records (type, amount, record_date, note) VALUES ('income', 5, '2025-03-01', "
      "'租金')");
  client::MainPage& main = open_main("admin");
  ASSERT_TRUE(wait_until([&] { return main.current_kind() == "workbench"; }));
  main.show_kind("ledger");
  enter_pin(kPin);
  ASSERT_TRUE(wait_until([&] { return main.current_kind() == "ledger"; }));
  LedgerPage* page = ledger(main);
  ASSERT_NE(page, nullptr);
  // The month field starts from the current day, but the booked record is of March 2025. With the
  // field empty the load is not limited to one month, so the row count of 1 below holds on
  // whatever day the test runs.
  page->findChild<QLineEdit*>("month")->clear();
  ASSERT_TRUE(wait_for(page, &LedgerPage::loaded, [&] { page->load(); }));
  const QString first_token = client::api().portal_unlock;

  // Four hours and a minute later.
  auth::set_token_clock([] { return static_cast<std::int64_t>(std::time(nullptr)) + 4 * 3600 + 60; });
  // Leaving and coming back makes the ledger load again, now with a token that the service,
  // reading the shifted clock, takes as run out.
  main.show_kind("workbench");
  bool loaded = false;
  // Connected before the return to the ledger, so the flag shows both that the refused load did
  // not count as loaded and that the repeated one did.
  auto c = QObject::connect(page, &LedgerPage::loaded, [&] { loaded = true; });
  main.show_kind("ledger");  // the page still counts as unlocked: its load is refused
  QDialog* again = dialog_titled("二次密码登录");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(client::api().portal_unlock.isEmpty());
  EXPECT_FALSE(loaded);
  enter_pin(kPin);
  ASSERT_TRUE(wait_until([&] { return loaded; }));
  // The lambda writes to a local variable by reference, while the page lives on with the main
  // page. A load ending during TearDown must not reach a variable that is gone.
  QObject::disconnect(c);
  EXPECT_NE(client::api().portal_unlock, first_token);
  EXPECT_EQ(page->model()->rowCount(), 1);
  // The refusal is handled by asking for the PIN, so it must not surface as an error message as
  // well.
  EXPECT_FALSE(ui.has_title("错误"));
}

// ---- the pages -----------------------------------------------------------------

class FinancePageTest : public FormTest {
 protected:
  // The base class comes first because the unlock token is made for the user it signs in. Minting
  // the token here keeps PIN dialogs out of the page tests, and the pinned day fixes the default
  // month "2025-03" and the default dates of the forms.
  void SetUp() override {
    FormTest::SetUp();
    client::pin_today(QDate(2025, 3, 15));
    client::api().portal_unlock = QString::fromStdString(auth::create_portal_unlock_token(user.id));
  }
  // The pinned day outlives the fixture, since it is set through a free function, so it is taken
  // off again before the next test.
  void TearDown() override {
    settle();
    client::pin_today({});
    FormTest::TearDown();
  }
  // Runs updates as well as inserts; the returned id has a meaning only after an insert.
  std::int64_t sql_insert(const std::string& sql, const db::Params& args = {}) {
    return db::write(service.db(), [&](db::Connection& c) { return c.exec(sql, args).lastrowid; });
  }
  // A table name cannot be a bound parameter and is joined into the text, so pass literals only;
  // the id is bound. A row that does not exist comes back as null JSON.
  json row(const std::string& table, std::int64_t id) {
    return db::read(service.db(), [&](db::Connection& c) {
      return c.query_one("SELECT * FROM " + table + " WHERE id=%s", {id}).value_or(json());
    });
  }
  // The action is handed to the wait instead of being run before it, so the wait covers the signal
  // from the moment the action starts. Returns false when no load finishes in time.
  template <class P>
  static bool reloads(P* page, const std::function<void()>& act) {
    return wait_for(page, &P::loaded, act);
  }
  static QString cell(client::ListModel* m, int row, int col) { return m->row_at(row).cells.value(col); }
  // A finance call of the signed-in administrator straight to the service.
  Reply service_call(const std::string& method, const std::string& path, const json& body) {
    // Goes past the client and its pages, so an open page learns nothing of the change until it
    // loads again. The finance routes get both the sign-in token and the unlock token.
    return service.raw(method, path, body.dump(),
                       {{"Authorization", "Bearer " + token},
                        {"X-Portal-Unlock", client::api().portal_unlock.toStdString()},
                        {"Content-Type", "application/json"}});
  }
  // The visible dialog of that title at this moment.
  static QDialog* dialog_titled_now(const QString& title) {
    // Looks once and does not wait, which makes it fit for showing that a dialog is absent. Hidden
    // dialogs are skipped, because a closed one may still be in the list of top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title) return d;
    return nullptr;
  }
};

// Follows one balance through the life of an entry: -12.50 from February, 1,222.00 with the income
// added, -1,247.00 once it is turned into an expense, and -12.50 again after its deletion.
TEST_F(FinancePageTest, TheCashBookShowsItsBalanceAndBooksEntries) {
  sql_insert(
      "INSERT INTO ledger_records (type, amount, record_date, note) VALUES ('expense', 12.5, '2025-02-01', "
      "'二月水费')");
  LedgerPage page(*ws);
  page.resize(1200, 700);
  EXPECT_EQ(page.balance_label()->text(), "资金结余 —");
  EXPECT_EQ(page.findChild<QLineEdit*>("month")->text(), "2025-03");
  EXPECT_EQ(page.findChild<QLineEdit*>("month")->placeholderText(), "月份 YYYY-MM");
  ASSERT_TRUE(reloads(&page, [&] { page.load(); }));
  // The balance counts every month, the line below it only the chosen one. That is why the
  // February expense shows in the balance while the month has no entries and the table is empty.
  EXPECT_EQ(page.balance_label()->text(), "资金结余 ¥-12.50");
  // The colour marks a balance below zero and has to go again once the income lifts it, which is
  // checked after the save.
  EXPECT_NE(page.balance_label()->styleSheet().indexOf("#8B3A3A"), -1);
  EXPECT_EQ(page.month_label()->text(), "本月收入 ¥0.00 · 支出 ¥0.00 · 0 笔");
  EXPECT_EQ(page.model()->rowCount(), 0);  // February is not this month

  page.findChild<QPushButton*>("add_income")->click();
  QDialog* form = dialog_titled("记收入");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(field<QLineEdit>(form, "record_date")->text(), "2025-03-15");
  EXPECT_EQ(field<QComboBox>(form, "type")->currentText(), "收入");
  set_text(form, "amount", "1234.5");
  click(form, "保存");  // the service wants a summary: the form says so and stays
  ASSERT_TRUE(wait_until([&] {
    // The refusal appears in a label of the form and not among the recorded messages, so the
    // visible labels are searched for its text.
    for (QLabel* l : form->findChildren<QLabel*>())
      if (l->isVisible() && l->text() == "请填写摘要") return true;
    return false;
  }));
  set_text(form, "note", "三月租金");
  ASSERT_TRUE(reloads(&page, [&] { click(form, "保存"); }));
  // -12.50 + 1,234.50 = 1,222.00. The same figure stands in column 5 of the new row, the balance
  // after that entry, while column 4 holds its own amount.
  EXPECT_EQ(page.balance_label()->text(), "资金结余 ¥1,222.00");
  EXPECT_EQ(page.balance_label()->styleSheet().indexOf("#8B3A3A"), -1);
  EXPECT_EQ(page.month_label()->text(), "本月收入 ¥1,234.50 · 支出 ¥0.00 · 1 笔");
  ASSERT_EQ(page.model()->rowCount(), 1);
  EXPECT_EQ(cell(page.model(), 0, 2), "收入");
  EXPECT_EQ(cell(page.model(), 0, 3), "三月租金");
  EXPECT_EQ(cell(page.model(), 0, 4), "1,234.50");
  EXPECT_EQ(cell(page.model(), 0, 5), "1,222.00");

  // Nothing is selected yet, so the button must answer with a hint and open no form.
  page.findChild<QPushButton*>("edit")->click();
  EXPECT_EQ(ui.last("info"), "请先选择一笔账");
  page.table()->selectRow(0);
  page.findChild<QPushButton*>("edit")->click();
  form = dialog_titled("修改账目");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(field<QLineEdit>(form, "note")->text(), "三月租金");
  // Only the type changes. The amount stays 1,234.50 but now counts against the balance: -12.50 -
  // 1,234.50 = -1,247.00.
  field<QComboBox>(form, "type")->setCurrentText("支出");
  ASSERT_TRUE(reloads(&page, [&] { click(form, "保存"); }));
  EXPECT_EQ(page.balance_label()->text(), "资金结余 ¥-1,247.00");

  page.table()->selectRow(0);
  ui.answers = {UiPort::Answer::yes};
  ASSERT_TRUE(reloads(&page, [&] { page.findChild<QPushButton*>("delete")->click(); }));
  EXPECT_EQ(ui.messages.back().text.isEmpty(), false);
  bool asked = false;
  // All recorded messages are searched, because the question need not be the last one once the
  // deletion has gone through.
  for (const auto& m : ui.messages) asked = asked || m.text == "删除「三月租金」？";
  EXPECT_TRUE(asked);
  EXPECT_EQ(page.model()->rowCount(), 0);
  EXPECT_EQ(page.balance_label()->text(), "资金结余 ¥-12.50");
}

TEST_F(FinancePageTest, ViewersSeeTheBooksWithoutWriteButtons) {
  const client::SignedInUser viewer = sign_in_as(service, "viewer");
  // The viewer is made a clerk so that the service lets him load the finance pages; what is tested
  // is that his role still leaves out the writing.
  sql_insert("UPDATE users SET is_reimburse_clerk=1 WHERE id=%s", {viewer.id});
  // Replaces the token from SetUp, which was made for the administrator's id.
  client::api().portal_unlock = QString::fromStdString(auth::create_portal_unlock_token(viewer.id));
  StubWorkspace vws(viewer);
  LedgerPage ledger(vws);
  ReimbursePage claims(vws);
  // The buttons are not created at all, rather than shown disabled, so looking them up gives null
  // even before a load.
  for (const char* name : {"add_income", "add_expense", "edit", "delete"})
    EXPECT_EQ(ledger.findChild<QPushButton*>(name), nullptr) << name;
  for (const char* name : {"add", "cost_items", "bundle", "advance", "retreat", "edit", "delete"})
    EXPECT_EQ(claims.findChild<QPushButton*>(name), nullptr) << name;
  ASSERT_TRUE(reloads(&ledger, [&] { ledger.load(); }));
  ASSERT_TRUE(reloads(&claims, [&] { claims.load(); }));
  EXPECT_FALSE(ui.has_title("错误"));
}

// One long course in which each part needs the data of the one before: cost items, two claims, the
// combined invoice, then forward to 已统计 and back. Stages, counts and sums are checked along the
// way.
TEST_F(FinancePageTest, TheRegisterCombinesMovesAndKeepsSettledClaimsFixed) {
  ReimbursePage page(*ws);
  page.resize(1200, 700);
  // Before the first load a stage cell shows the bare count. After a load the sum is added even
  // for an empty stage, as "0 笔 · ¥0.00" further down.
  EXPECT_EQ(page.stage_cell("pending")->text(), "待报账\n0 笔");
  ASSERT_TRUE(reloads(&page, [&] { page.load(); }));

  page.findChild<QPushButton*>("add")->click();
  QDialog* form = dialog_titled("登待报账");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(field<QLineEdit>(form, "occur_date")->text(), "2025-03-15");
  EXPECT_EQ(field<QComboBox>(form, "category")->count(), 0);  // no cost items yet
  form->close();

  // Cost items: added in their dialog, and offered by the forms after.
  page.findChild<QPushButton*>("cost_items")->click();
  QDialog* items = dialog_titled("费用项设置");
  ASSERT_NE(items, nullptr);
  auto* table = items->findChild<client::ListTable*>("cost_items");
  ASSERT_NE(table, nullptr);
  for (const char* name : {"办公费", "差旅费", "临时项"}) {
    // The count is taken anew in each round, so the wait ends on exactly one more row and the next
    // name is not typed before the last one has arrived.
    const int before = table->model()->rowCount();
    set_text(items, "new_item", name);
    click(items, "添加");
    ASSERT_TRUE(wait_until([&] { return table->model()->rowCount() == before + 1; }));
    EXPECT_EQ(field<QLineEdit>(items, "new_item")->text(), "");
  }
  EXPECT_EQ(page.cost_items().size(), 3);
  // Finds the row by its text in column 1, so the test does not depend on the order in which the
  // items are listed.
  for (int r = 0; r < table->model()->rowCount(); ++r)
    if (table->model()->index(r, 1).data().toString() == "临时项") table->selectRow(r);
  ui.answers = {UiPort::Answer::yes};
  click(items, "删除选中");
  ASSERT_TRUE(wait_until([&] { return table->model()->rowCount() == 2; }));
  EXPECT_EQ(page.cost_items(), (QStringList{"办公费", "差旅费"}));
  items->close();

  for (const auto& [amount, date] :
       std::vector<std::pair<QString, QString>>{{"10.10", "2025-01-05"}, {"20.20", "2025-01-09"}}) {
    // The two claims add up to 10.10 + 20.20 = 30.30, and their dates later form the range in the
    // invoice's summary.
    page.findChild<QPushButton*>("add")->click();
    form = dialog_titled("登待报账");
    ASSERT_NE(form, nullptr);
    set_text(form, "occur_date", date);
    set_text(form, "amount", amount);
    set_text(form, "summary", "打印纸");
    ASSERT_TRUE(reloads(&page, [&] { click(form, "保存"); }));
  }
  ASSERT_EQ(page.model()->rowCount(), 2);
  EXPECT_EQ(page.stage_cell("pending")->text(), "待报账\n2 笔 · ¥30.30");

  // Refused before any request: one claim, or claims of another stage than
  // pending (two moved on to 已开票 by another client).
  select_rows(page.table(), {0});
  page.findChild<QPushButton*>("bundle")->click();
  EXPECT_EQ(ui.last("info"), "请至少勾选两条待报账再组合开票");
  for (int i = 0; i < 2; ++i) {
    // Made and moved through the service alone, with an amount of 1 each, so they reach the page
    // only with the load that the switch below starts.
    const std::int64_t other =
        service_call("POST", "/api/portal/reimburse/records",
                     {{"occur_date", "2025-03-01"}, {"category", "办公费"}, {"amount", 1}})
            .body["id"];
    service_call("POST", "/api/portal/reimburse/records/" + std::to_string(other) + "/advance",
                 json::object());
  }
  ASSERT_TRUE(reloads(&page, [&] { page.findChild<QPushButton*>("switch_invoiced")->click(); }));
  EXPECT_EQ(page.stage(), "invoiced");
  ASSERT_EQ(page.model()->rowCount(), 2);
  select_rows(page.table(), {0, 1});
  page.findChild<QPushButton*>("bundle")->click();
  EXPECT_EQ(ui.last("info"), "请在「待报账」页签多选后组合");
  // The refusal must not be followed by the dialog, so events are run for a moment before looking
  // for it.
  pump(50);
  EXPECT_EQ(dialog_titled_now("组合开票"), nullptr);

  ASSERT_TRUE(reloads(&page, [&] { click_widget(page.stage_cell("pending")); }));
  EXPECT_EQ(page.stage(), "pending");
  select_rows(page.table(), {0, 1});
  page.findChild<QPushButton*>("bundle")->click();
  QDialog* bundle = dialog_titled("组合开票");
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->findChild<QLabel*>("bundle_lead")->text(), "已选 2 条，填写汇总费用项");
  field<QComboBox>(bundle, "bundle_category")->setCurrentText("差旅费");
  ASSERT_TRUE(reloads(&page, [&] { click(bundle, "确认组合"); }));
  EXPECT_EQ(ui.last("info"), "已组合开票，进入已开票");
  // The page changes to the invoice's stage by itself after combining; the test does not switch
  // it.
  EXPECT_EQ(page.stage(), "invoiced");
  ASSERT_EQ(page.model()->rowCount(), 3);  // newest first: the invoice, then the two moved on
  EXPECT_EQ(cell(page.model(), 0, 3), "组合开票 2 笔（2025-01-05～2025-01-09）");
  EXPECT_EQ(cell(page.model(), 0, 4), "30.30");
  EXPECT_EQ(cell(page.model(), 0, 6), "汇总");
  EXPECT_EQ(cell(page.model(), 1, 6), "");
  // 30.30 + 1 + 1 = 32.30 over three claims. The cell of the pending stage is checked too,
  // although that stage is no longer shown: one load brings all stage cells up to date.
  EXPECT_EQ(page.stage_cell("invoiced")->text(), "已开票\n3 笔 · ¥32.30");
  EXPECT_EQ(page.stage_cell("pending")->text(), "待报账\n0 笔 · ¥0.00");

  // On: the invoice goes to 已统计, where only the reason and note change.
  page.findChild<QPushButton*>("advance")->click();
  EXPECT_EQ(ui.last("info"), "请先选择记录");
  page.table()->selectRow(0);
  page.findChild<QPushButton*>("advance")->click();
  ASSERT_TRUE(wait_until([&] { return ui.last("info") == "已进入「已统计」"; }));
  ASSERT_TRUE(reloads(&page, [&] { page.show_stage("counted"); }));
  ASSERT_EQ(page.model()->rowCount(), 1);
  // The id is kept for reading the database row directly, since the stage the page shows says
  // nothing about the record once it has moved back.
  const qint64 id = page.items().at(0).toObject().value("id").toVariant().toLongLong();
  page.table()->selectRow(0);
  page.findChild<QPushButton*>("edit")->click();
  form = dialog_titled("修改报账");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(field<QLineEdit>(form, "occur_date")->isReadOnly());
  EXPECT_TRUE(field<QLineEdit>(form, "amount")->isReadOnly());
  EXPECT_FALSE(field<QComboBox>(form, "category")->isEnabled());
  EXPECT_FALSE(field<QLineEdit>(form, "summary")->isReadOnly());
  set_text(form, "summary", "一月打印纸");
  ASSERT_TRUE(reloads(&page, [&] { click(form, "保存"); }));
  EXPECT_EQ(row("reimburse_records", id)["summary"], "一月打印纸");
  // The locked amount has to survive the save: it is still the sum 10.10 + 20.20.
  EXPECT_EQ(row("reimburse_records", id)["amount"], 30.3);

  // Back, after asking.
  page.table()->selectRow(0);
  ui.answers = {UiPort::Answer::yes};
  page.findChild<QPushButton*>("retreat")->click();
  ASSERT_TRUE(wait_until([&] { return ui.last("info") == "已退回「已开票」"; }));
  bool asked = false;
  // The question is followed by the message about the move, so it is looked for among all messages
  // and not only the last.
  for (const auto& m : ui.messages) asked = asked || m.text == "确认退回上一步？";
  EXPECT_TRUE(asked);
  EXPECT_EQ(row("reimburse_records", id)["status"], "invoiced");
  settle();  // the reload after the move
}

TEST_F(FinancePageTest, TheClerkDialogNeedsAPinForANewClerk) {
  const std::int64_t staff = service.add_user("clerk_to_be", "staff");
  // Reads the account fresh from the service and turns it from the test's JSON type into Qt's by
  // way of text, because the dialog takes a QJsonObject. An unknown name gives an empty object,
  // which the dialog would treat as no selection.
  auto account = [&](const std::string& name) {
    const auto users = service.get("/api/users", token).body["items"];
    for (const auto& u : users)
      if (u["username"] == name) return QJsonDocument::fromJson(QByteArray::fromStdString(u.dump())).object();
    return QJsonObject{};
  };
  client::edit_user_portal_finance(*ws, {}, {});
  EXPECT_EQ(ui.last("info"), "请先选择账号");

  int reloaded = 0;
  client::edit_user_portal_finance(*ws, account("clerk_to_be"), [&] { ++reloaded; });
  QDialog* d = dialog_titled("报账权限 · clerk_to_be");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->findChild<QLabel*>("pin_state")->text(), "尚未设置二次密码");
  // The note belongs to administrators' accounts only; the last part of the test finds it on one.
  EXPECT_EQ(d->findChild<QLabel*>("admin_note"), nullptr);
  auto* box = field<QCheckBox>(d, "is_reimburse_clerk");
  EXPECT_EQ(box->text(), "设为报账员（可进塔穗账本 / 村账报账）");
  EXPECT_FALSE(box->isChecked());
  // Ticking the box makes a PIN necessary because this account has none stored. The empty field
  // and the two characters below are both refused while the dialog stays open.
  box->setChecked(true);
  click(d, "保存");
  EXPECT_EQ(ui.last("error"), "设为报账员时请填写二次密码");
  set_text(d, "portal_pin", "12");
  click(d, "保存");
  EXPECT_EQ(ui.last("error"), "二次密码至少4位");
  // The spaces are cut off before saving: the stored hash matches "5678" without them.
  set_text(d, "portal_pin", " 5678 ");
  click(d, "保存");
  ASSERT_TRUE(closes(d));
  ASSERT_TRUE(wait_until([&] { return ui.last("info") == "报账权限已保存"; }));
  // Called once in spite of three clicks on save, so the two refused ones did not trigger a
  // reload.
  EXPECT_EQ(reloaded, 1);
  const json stored = row("users", staff);
  EXPECT_EQ(stored["is_reimburse_clerk"], 1);
  EXPECT_TRUE(auth::verify_password("5678", stored["portal_pin_hash"].get<std::string>()));

  // An administrator's account says he may be taken off too.
  client::edit_user_portal_finance(*ws, account("admin"), {});
  d = dialog_titled("报账权限 · admin");
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->findChild<QLabel*>("admin_note"), nullptr);
}

TEST_F(FinancePageTest, ChangingTheOwnPinAsksForTheOldOne) {
  sql_insert("UPDATE users SET portal_pin_hash=%s WHERE id=%s", {pin_hash(), user.id});
  bool saved = false;
  client::open_own_pin_dialog(*ws, false, [&] { saved = true; });
  QDialog* d = dialog_titled("修改二次密码");
  ASSERT_NE(d, nullptr);
  set_text(d, "old_pin", "0000");
  set_text(d, "new_pin", "13579");
  set_text(d, "again_pin", "13579");
  click(d, "保存");
  // Whether the old PIN is right is for the service to say, so this error is waited for, unlike
  // the length and mismatch errors.
  ASSERT_TRUE(wait_until([&] { return ui.last("error") == "请填写正确的原二次密码"; }));
  EXPECT_TRUE(d->isVisible());
  // Only the old PIN is corrected. The new one and its repetition are still in the form from the
  // first try, so 13579 is what gets saved.
  set_text(d, "old_pin", kPin);
  click(d, "保存");
  ASSERT_TRUE(wait_until([&] { return saved; }));
  EXPECT_TRUE(auth::verify_password("13579", row("users", user.id)["portal_pin_hash"].get<std::string>()));
}

}  // namespace
}  // namespace tamsu::testing
