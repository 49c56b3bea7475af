/*
 * Shows whether an account is a finance clerk together with a field for a new second password,
 * checks the two against each other before anything is sent, and saves them with a single PUT to
 * the account. The window closes and the caller's list is reloaded only after the service
 * accepted; a refusal leaves the entries in place to be corrected.
 */
#include "client/pages/finance/clerk_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/core/api.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

QLabel* muted_line(const QString& text, const QString& name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  l->setContentsMargins(10, 6, 0, 0);
  l->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  return l;
}

// 1 and true count as set; 0, false, null and a missing key count as not set.
bool flag(const QJsonObject& o, const char* key) { return o.value(key).toVariant().toInt() != 0; }

}  // namespace

void edit_user_portal_finance(Workspace& ws, const QJsonObject& account, std::function<void()> saved) {
  const qint64 uid = id_of(account);
  if (uid <= 0) return ui().info(ws.main_widget(), "提示", "请先选择账号");
  DialogShell shell = dialog_shell(ws, "报账权限 · " + account.value("username").toString(), "460x320");
  auto* clerk = new QCheckBox("设为报账员（可进塔穗账本 / 村账报账）", shell.body);
  clerk->setObjectName("is_reimburse_clerk");
  clerk->setChecked(flag(account, "is_reimburse_clerk"));
  clerk->setContentsMargins(10, 0, 0, 0);
  shell.layout->addWidget(clerk);
  const bool has_pin = flag(account, "has_portal_pin");
  shell.layout->addWidget(
      muted_line(has_pin ? "已设置二次密码" : "尚未设置二次密码", "pin_state", shell.body));
  if (account.value("role").toString() == "admin")
    shell.layout->addWidget(
        muted_line("管理员也可关闭报账员；关闭后账号管理里仍可再打开。", "admin_note", shell.body));
  QLineEdit* pin = add_entry(shell.layout, "设置/重置二次密码(至少4位，留空不改)", "portal_pin", 400);
  pin->setEchoMode(QLineEdit::Password);
  QDialog* win = shell.win;
  QPushButton* save = primary_button(shell.footer, "保存");
  QObject::connect(save, &QPushButton::clicked, win, [win, save, clerk, pin, has_pin, uid, saved] {
    const QString p = pin->text().trimmed();
    // An empty field means "leave the PIN as it is" and passes; "123" is refused and "1234" goes
    // on.
    if (!p.isEmpty() && p.size() < 4) return ui().error(win, "失败", "二次密码至少4位");
    // A clerk needs a PIN. With one already set the field may stay empty; without one, ticking the
    // box requires a new PIN in the same step.
    if (clerk->isChecked() && !has_pin && p.isEmpty())
      return ui().error(win, "失败", "设为报账员时请填写二次密码");
    QJsonObject body{{"is_reimburse_clerk", clerk->isChecked()}};
    // The key is left out when nothing was typed, so the service is not handed an empty PIN.
    if (!p.isEmpty()) body.insert("portal_pin", p);
    save->setEnabled(false);
    api().put("/api/users/" + QString::number(uid), body, win, [win, save, saved](const ApiResult& r) {
      if (!r.ok) {
        save->setEnabled(true);
        return ui().error(win, "失败", r.error);
      }
      // Fetched before closing, because the window may not outlive close(); the message then
      // belongs to the window behind it.
      QWidget* parent = win->parentWidget();
      win->close();
      if (saved) saved();
      ui().info(parent, "完成", "报账权限已保存");
    });
  });
  win->show();
}

}  // namespace tamsu::client
