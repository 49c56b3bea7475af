// The operation log and the account page against a real service: the log's
// action filter, the account list's labels, a new clerk refused before any
// request, a staff account without a PIN created, the password reset and
// enabling switch, and the cadre labels and role codes of the dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "client/pages/system/account_dialogs.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

// Fixture with lookups for the account tests. Cells are found by heading text, so a reordered
// column breaks nothing, while a renamed heading fails the test. What was really stored is asked
// of the service itself, so a test can compare the table with the data behind it.
class AccountPage : public FormTest {
 protected:
  // The text of row `row`, column `heading`.
  static QString cell(client::ListTab& tab, int row, const QString& heading) {
    auto* m = tab.table()->model();
    for (int c = 0; c < m->columnCount(); ++c)
      if (m->headerData(c, Qt::Horizontal).toString() == heading) return m->index(row, c).data().toString();
    // The failure is recorded without stopping the test, because this helper returns a value and a
    // fatal assertion needs a void function. The empty text returned next then fails the caller's
    // comparison too.
    ADD_FAILURE() << "no column " << heading.toStdString();
    return {};
  }
  // Gives the first row with this user name, or -1 when there is none. The number holds for the
  // table as it is now, so the tests look it up again after a reload.
  static int row_of(client::ListTab& tab, const QString& username) {
    for (int r = 0; r < tab.table()->model()->rowCount(); ++r)
      if (cell(tab, r, "账号") == username) return r;
    return -1;
  }
  // Reads the account through the API with the fixture's token, past the page and its table. A
  // null json means that the service has no such user, which is how a test shows that a refused
  // dialog created nothing.
  json account(const std::string& username) {
    const Reply r = service.get("/api/users", token);
    for (const auto& a : r.body["items"])
      if (a["username"] == username) return a;
    return nullptr;
  }
};

TEST_F(AccountPage, TheOperationLogFiltersByActionAndNamesWhoDidIt) {
  // The login and the new house leave two entries with different actions, so the filter has
  // something to keep and something to drop. A further login through the API in this test would
  // break the exact count of 1 below.
  service.post("/api/login", {{"username", "admin"}, {"password", service.config().initial_admin_password}});
  service.post("/api/houses", {{"building", "1栋"}, {"address", "一号"}}, token);
  auto tab = list_tab_of(*ws, "op_logs");
  ASSERT_TRUE(load_and_wait(*tab));
  ASSERT_GE(tab->table()->model()->rowCount(), 2);
  EXPECT_EQ(tab->findChild<QLineEdit*>("search")->placeholderText(), "搜索用户/对象/详情");
  auto* action = tab->findChild<QComboBox*>("action");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->itemText(0), "全部操作");
  action->setCurrentText("login");
  // The chosen action is applied by loading again; the row count is read after that load has
  // ended.
  ASSERT_TRUE(load_and_wait(*tab));
  ASSERT_EQ(tab->table()->model()->rowCount(), 1);
  EXPECT_EQ(cell(*tab, 0, "动作"), "login");
  EXPECT_EQ(cell(*tab, 0, "操作人"), "系统管理员") << "the display name, else the user name";
}

TEST_F(AccountPage, ANewClerkNeedsAPinBeforeAnyRequestAndStaffDoesNot) {
  auto tab = list_tab_of(*ws, "users");
  ASSERT_TRUE(load_and_wait(*tab));
  // The later check is relative to this count, so it does not depend on how many accounts the
  // service starts with.
  const int before = tab->table()->model()->rowCount();
  EXPECT_EQ(cell(*tab, 0, "角色"), "管理员");
  EXPECT_EQ(cell(*tab, 0, "状态"), "启用");
  EXPECT_EQ(cell(*tab, 0, "绑定村干部"), "—");

  press(*tab, "add");
  QDialog* d = dialog_titled("新建账号");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QComboBox>(d, "role")->currentText(), "录入员");
  EXPECT_EQ(options(d, "role"), (QStringList{"管理员", "录入员", "只读"}));
  // The hint may be filled in after the dialog has opened, so its text is awaited before it is
  // compared.
  ASSERT_TRUE(wait_until([&] { return !field<QLabel>(d, "cadre_hint")->text().isEmpty(); }));
  EXPECT_TRUE(field<QLabel>(d, "cadre_hint")->text().startsWith("请先在「专项档案」登记"))
      << "no cadre to choose";
  set_text(d, "username", "kuaiji");
  set_text(d, "password", "kuaiji-pw1");
  field<QCheckBox>(d, "is_reimburse_clerk")->setChecked(true);
  // Three characters are one short of the minimum of four that the refusal names.
  set_text(d, "portal_pin", "123");
  // Counting before the click makes the wait ask for a new message; an older one cannot satisfy
  // it.
  const auto shown = ui.messages.size();
  click(d, "创建");
  ASSERT_TRUE(ui.wait_messages(shown + 1));
  EXPECT_EQ(ui.messages.back().title, "失败");
  EXPECT_EQ(ui.messages.back().text, "报账员必须设置二次密码（至少4位）");
  EXPECT_TRUE(account("kuaiji").is_null()) << "refused before any request";

  // The refused dialog is still open and keeps the user name and password typed above. Without the
  // clerk mark an empty PIN is accepted, so the same form now goes through.
  field<QCheckBox>(d, "is_reimburse_clerk")->setChecked(false);
  set_text(d, "portal_pin", "");
  set_text(d, "display_name", "李会计");
  click(d, "创建");
  ASSERT_TRUE(closes(d));
  const json made = account("kuaiji");
  ASSERT_FALSE(made.is_null());
  // The dialog's 录入员 is stored as the code staff, and the clerk mark as the number 0.
  EXPECT_EQ(made["role"], "staff");
  EXPECT_EQ(made["display_name"], "李会计");
  EXPECT_EQ(made["is_reimburse_clerk"], 0);
  // One creation asks the workspace for one reload of the users tab. The test then loads the tab
  // itself before it reads the new row.
  EXPECT_EQ(ws->reloads.count("users"), 1);
  ASSERT_TRUE(load_and_wait(*tab));
  EXPECT_EQ(tab->table()->model()->rowCount(), before + 1);
  const int row = row_of(*tab, "kuaiji");
  EXPECT_EQ(cell(*tab, row, "角色"), "录入员");
  EXPECT_EQ(cell(*tab, row, "报账员"), "否");
  EXPECT_EQ(cell(*tab, row, "二次密码"), "未设");
}

TEST_F(AccountPage, ResetAndSwitchWorkOnTheSelectedAccount) {
  service.add_user("wang", "viewer");
  auto tab = list_tab_of(*ws, "users");
  ASSERT_TRUE(load_and_wait(*tab));
  // A row left selected by loading would let the buttons act on it instead of asking for a
  // selection.
  tab->table()->clearSelection();
  for (const char* name : {"reset_password", "toggle_status", "portal_finance", "bind_cadre"}) {
    const auto shown = ui.messages.size();
    press(*tab, name);
    ASSERT_TRUE(ui.wait_messages(shown + 1)) << name;
    EXPECT_EQ(ui.messages.back().text, "请先选择账号") << name;
  }

  select_rows(tab->table(), {row_of(*tab, "wang")});
  press(*tab, "reset_password");
  QDialog* d = dialog_titled("重置密码");
  ASSERT_NE(d, nullptr);
  // Seven characters with the spaces but three without them: the refusal shows that surrounding
  // spaces do not count towards the six.
  set_text(d, "password", "  abc  ");
  auto shown = ui.messages.size();
  click(d, "确定");
  ASSERT_TRUE(ui.wait_messages(shown + 1));
  EXPECT_EQ(ui.messages.back().text, "密码至少6位");
  set_text(d, "password", "wang-new-1");
  shown = ui.messages.size();
  click(d, "确定");
  ASSERT_TRUE(ui.wait_messages(shown + 1));
  EXPECT_EQ(ui.messages.back().title, "完成");
  EXPECT_EQ(ui.messages.back().text, "密码已重置");
  // Signing in with the new password proves that the service changed it, which the message alone
  // would not.
  EXPECT_EQ(service.post("/api/login", {{"username", "wang"}, {"password", "wang-new-1"}}).status, 200);

  select_rows(tab->table(), {row_of(*tab, "wang")});
  // The press happens inside the wait, so the loaded signal waited for is that of the reload the
  // switch sets off. The cell is read after it.
  ASSERT_TRUE(wait_for(tab.get(), &client::ListTab::loaded, [&] { press(*tab, "toggle_status"); }));
  EXPECT_EQ(cell(*tab, row_of(*tab, "wang"), "状态"), "停用");
  EXPECT_EQ(account("wang")["status"], 0);
  // The row is selected anew because the reload may have dropped the selection or moved the
  // account. The second press takes the status from 0 back to 1.
  select_rows(tab->table(), {row_of(*tab, "wang")});
  ASSERT_TRUE(wait_for(tab.get(), &client::ListTab::loaded, [&] { press(*tab, "toggle_status"); }));
  EXPECT_EQ(account("wang")["status"], 1);
}

TEST(AccountTexts, CadreLabelsAndRoleCodes) {
  // The label is the kind, then a dot and the post if there is one, then the trimmed name. With no
  // name the id stands in, as in #7, and the unlisted kind "other" becomes 村干部.
  EXPECT_EQ(client::cadre_choice_label("committee", "主任", " 张三 ", 1), "村委·主任 张三");
  EXPECT_EQ(client::cadre_choice_label("grid", "", "王五", 3), "网格员 王五");
  EXPECT_EQ(client::cadre_choice_label("stationed", "", "", 7), "驻村 #7");
  EXPECT_EQ(client::cadre_choice_label("other", "队长", "赵六", 4), "村干部·队长 赵六");
  EXPECT_EQ(client::cadre_name_of("村委·主任 张三"), "张三");
  // Codes and labels are both accepted. Text that matches neither, even the partial 管理 or an empty
  // one, falls back to staff, so a mistyped role does not yield an administrator.
  const std::pair<QString, QString> roles[] = {
      {"管理员", "admin"},    {"录入员", "staff"}, {"只读", "viewer"},     {"viewer", "viewer"},
      {"只读账号", "viewer"}, {"管理", "staff"},   {"superuser", "staff"}, {"", "staff"},
  };
  for (const auto& [text, code] : roles) EXPECT_EQ(client::role_code_of(text), code) << text.toStdString();
}

}  // namespace
}  // namespace tamsu::testing
