/*
 * Shows a dialog for a new grid and posts its four fields to the service. The name is the one
 * field checked here. The dialog is shown without waiting for it, so the caller learns of the new
 * grid through `after`.
 */
#include "client/pages/office/grid_form.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "client/core/ui_port.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

void open_grid_form(Workspace& ws, std::function<void()> after) {
  DialogShell shell = dialog_shell(ws, "新建网格", "480x420");
  QLineEdit* name = add_entry(shell.layout, "网格名称*", "name");
  QLineEdit* code = add_entry(shell.layout, "编号", "code");
  QLineEdit* buildings = add_entry(shell.layout, "覆盖楼栋(逗号分隔，如 1,2,3)", "buildings");
  QLineEdit* remark = add_entry(shell.layout, "备注", "remark");
  QDialog* win = shell.win;
  QPushButton* create = primary_button(shell.footer, "创建");
  // Captures by value: the field pointers, the dialog and a copy of `after`, all needed after this
  // function has returned. The workspace is used only while the dialog is being built.
  QObject::connect(create, &QPushButton::clicked, win, [=] {
    if (name->text().trimmed().isEmpty()) return ui().error(win, "失败", "请填写网格名称");
    // The service splits the buildings at either comma.
    const QJsonObject body{{"name", name->text().trimmed()},
                           {"code", code->text().trimmed()},
                           {"buildings", buildings->text().trimmed()},
                           {"remark", remark->text().trimmed()}};
    send_and_close(
        win, create,
        [body](QObject* context, ApiCallback done) { api().post("/api/grids", body, context, done); }, after);
  });
  win->show();
}

}  // namespace tamsu::client
