/*
 * Defines two list pages as data: the operation log, which can only be read here, and the
 * accounts, with a button to create one and four operations on a selected one. Each definition is
 * built once on first use and handed out by reference from then on. Column callbacks turn a JSON
 * record into cell text. The account operations go through one wrapper, which looks up the
 * selected record in the tab and passes it to the operation. Dialogs that change what the table
 * shows are given a callback that loads the list again.
 */
#include "client/pages/system/system_lists.h"

#include "client/core/session.h"
#include "client/lists/list_tab.h"
#include "client/pages/finance/clerk_dialog.h"
#include "client/pages/system/account_dialogs.h"

namespace tamsu::client {

namespace {

constexpr int kLogPageSize = 100;
constexpr const char* kChooseAccount = "请先选择账号";

// Goes through QVariant so that 1, true and "1" all count as set. A missing key or null converts
// to 0 and reads as not set.
bool flag(const QJsonObject& o, const char* key) { return o.value(key).toVariant().toInt() != 0; }

// An operation on the selected account, with its record from the last load.
ListAction account_action(const QString& text, const QString& name,
                          std::function<void(ListTab& tab, const QJsonObject& account)> run) {
  ListAction a;
  a.text = text;
  a.name = name;
  a.access = Access::admins;
  a.selection = Selection::one;
  a.select_first = kChooseAccount;
  // The list layer hands over ids, while the dialogs want the whole record, so this lambda sits
  // between them. `ids.first()` needs at least one id, which is why the action asks for a
  // selection of one.
  a.run = [run = std::move(run)](ListTab& tab, const QList<qint64>& ids) {
    const QJsonObject account = tab.record(ids.first());
    // An id without a record in the tab gives an empty object; the operation is then dropped
    // silently instead of opening a dialog with no account.
    if (account.isEmpty()) return;
    run(tab, account);
  };
  return a;
}

}  // namespace

const ListDef& op_logs_list() {
  // The inner `d` is a local that hides the static one; the lambda fills it and its result
  // initialises the static. Callers may keep the reference, since the object lives until the
  // program ends.
  static const ListDef d = [] {
    ListDef d;
    d.kind = "op_logs";
    d.title = "操作日志";
    d.hint = "仅管理员可查；记录登录与增删改导入导出";
    d.search_placeholder = "搜索用户/对象/详情";
    d.jump_keys = {};
    d.page_size = kLogPageSize;
    d.print = false;
    d.columns = {column("created_at", "时间", 140),
                 column("display_name", "操作人", 140,
                        [](const QJsonObject& item) {
                          // Falls back to the login name, so an entry by an account without a
                          // display name still shows who acted.
                          const QString name = item.value("display_name").toString();
                          return name.isEmpty() ? item.value("username").toString() : name;
                        }),
                 column("action", "动作", 140),
                 column("target_type", "对象类型", 140),
                 column("target_id", "对象ID", 140),
                 column("detail", "详情", 280)};
    d.filters = {choice_filter("action",
                               {"全部操作", "login", "create", "update", "delete", "export", "import"},
                               "action", send_unless({"全部操作"}))};
    return d;
  }();
  return d;
}

const ListDef& users_list() {
  static const ListDef d = [] {
    ListDef d;
    d.kind = "users";
    d.title = "账号权限";
    d.hint = "管理员 / 录入员 / 只读；只读账号不可写入且敏感字段脱敏";
    d.search = false;
    d.refresh = true;
    d.jump_keys = {};
    d.print = false;
    d.columns = {column("id", "编号", 100),
                 column("username", "账号", 100),
                 column("display_name", "姓名", 140),
                 column("role", "角色", 100,
                        [](const QJsonObject& u) { return role_label(u.value("role").toString()); }),
                 column("cadre_label", "绑定村干部", 140,
                        [](const QJsonObject& u) {
                          // Trimmed first, so a label of blanks shows the dash as well.
                          const QString label = u.value("cadre_label").toString().trimmed();
                          return label.isEmpty() ? QStringLiteral("—") : label;
                        }),
                 column("is_reimburse_clerk", "报账员", 100,
                        [](const QJsonObject& u) { return flag(u, "is_reimburse_clerk") ? "是" : "否"; }),
                 column("has_portal_pin", "二次密码", 100,
                        [](const QJsonObject& u) { return flag(u, "has_portal_pin") ? "已设" : "未设"; }),
                 column("status", "状态", 100,
                        [](const QJsonObject& u) {
                          // Only 1 reads as enabled; 0, a missing value or any other number reads
                          // as disabled.
                          return u.value("status").toVariant().toInt() == 1 ? "启用" : "停用";
                        }),
                 column("created_at", "创建时间", 140)};
    d.add_label = "新建账号";
    // The reload goes by list name, so "users" has to stay equal to `d.kind` above. `ws` is
    // captured by reference and must still exist when the dialog calls back.
    d.add = [](Workspace& ws) { open_new_account_dialog(ws, [&ws] { ws.reload_list("users"); }); };
    d.actions = {account_action("重置密码", "reset_password",
                                [](ListTab& tab, const QJsonObject& a) {
                                  // Unlike the other three operations, this one passes no reload
                                  // callback; no column shows anything of the login password.
                                  open_reset_password_dialog(tab.workspace(), a);
                                }),
                 account_action("启停切换", "toggle_status",
                                [](ListTab& tab, const QJsonObject& a) {
                                  // The callback holds the tab by reference, so the tab has to
                                  // outlive the operation that calls it.
                                  toggle_account_status(tab.workspace(), a, [&tab] { tab.load(); });
                                }),
                 account_action("报账权限", "portal_finance",
                                [](ListTab& tab, const QJsonObject& a) {
                                  edit_user_portal_finance(tab.workspace(), a, [&tab] { tab.load(); });
                                }),
                 account_action("绑定村干部", "bind_cadre", [](ListTab& tab, const QJsonObject& a) {
                   open_bind_cadre_dialog(tab.workspace(), a, [&tab] { tab.load(); });
                 })};
    return d;
  }();
  return d;
}

}  // namespace tamsu::client
