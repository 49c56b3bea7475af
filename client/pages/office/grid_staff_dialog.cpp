/*
 * Assigns a user account to one grid. The dialog asks for the user id, by hand or through a
 * picker, and for the leader mark, then posts both to the staff address of the grid. The caller
 * refreshes its own view through `after`.
 */
#include "client/pages/office/grid_staff_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/id_pick_field.h"

namespace tamsu::client {

void open_grid_staff_dialog(Workspace& ws, qint64 gid, std::function<void()> after) {
  DialogShell shell = dialog_shell(ws, "分配网格员", "480x360");
  QLineEdit* user_id = add_id_pick(shell.layout, "用户ID*", "user_id", user_pick())->entry();
  QComboBox* leader = add_choice(shell.layout, "是否负责人(1/0)", "is_leader", {"0", "1"});
  auto* hint = new QLabel("用户ID可在「账号权限」中查看");
  hint->setObjectName("hint");
  hint->setFont(font_ui(11));
  hint->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C("muted")));
  hint->setContentsMargins(10, 10, 0, 0);
  shell.layout->addWidget(hint);
  QDialog* win = shell.win;
  QPushButton* add = primary_button(shell.footer, "添加");
  // The grid id is captured by value, so the worker goes to the grid that was chosen when the
  // dialog opened, even if the selection changes meanwhile.
  QObject::connect(add, &QPushButton::clicked, win, [=] {
    // Text that is not a whole number and ids of 0 or below are refused here, before a request is
    // made.
    const auto uid = read_whole(user_id->text());
    if (!uid || *uid <= 0) return ui().error(win, "失败", "请填写用户ID（整数）");
    // The choice "1" or "0" is sent as a JSON boolean.
    const QJsonObject body{{"user_id", *uid}, {"is_leader", leader->currentText() == "1"}};
    const QString path = "/api/grids/" + QString::number(gid) + "/staff";
    send_and_close(
        win, add, [path, body](QObject* context, ApiCallback done) { api().post(path, body, context, done); },
        after);
  });
  win->show();
}

}  // namespace tamsu::client
