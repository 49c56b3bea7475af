#include "client/pages/settings/password_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/prefs.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

void open_password_dialog(Workspace& ws) {
  DialogShell shell = dialog_shell(ws, "修改密码", "480x420");
  auto* note = new QLabel("请填写原密码与新密码，新密码至少 6 位。", shell.body);
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  shell.layout->addWidget(note);
  QLineEdit* old_pw = add_entry(shell.layout, "原密码", "old_password");
  QLineEdit* new_pw = add_entry(shell.layout, "新密码（至少6位）", "new_password");
  QLineEdit* again = add_entry(shell.layout, "确认新密码", "confirm_password");
  for (QLineEdit* e : {old_pw, new_pw, again}) e->setEchoMode(QLineEdit::Password);
  QDialog* win = shell.win;
  QPushButton* ok = primary_button(shell.footer, "确定");
  QObject::connect(ok, &QPushButton::clicked, win, [win, ok, old_pw, new_pw, again] {
    if (new_pw->text() != again->text()) return ui().error(win, "失败", "两次新密码不一致");
    const QString fresh = new_pw->text().trimmed();
    if (fresh.size() < 6) return ui().error(win, "失败", "新密码至少 6 位");
    ok->setEnabled(false);
    const QJsonObject body{{"old_password", old_pw->text()}, {"new_password", fresh}};
    api().post("/api/me/password", body, win, [win, ok, fresh](const ApiResult& r) {
      if (!r.ok) {
        ok->setEnabled(true);
        return ui().error(win, "失败", r.error);
      }
      update_remembered_login_if_enabled(fresh);
      QWidget* parent = win->parentWidget();
      win->close();
      ui().info(parent, "完成", "密码已修改。若勾选了记住密码，下次登录将使用新密码。");
    });
  });
  win->show();
}

}  // namespace tamsu::client
