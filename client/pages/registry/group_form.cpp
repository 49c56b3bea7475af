#include "client/pages/registry/group_form.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "client/core/json_values.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

const QList<QPair<QString, QString>> kGroupFields = {{"name", "小组名称*"},
                                                     {"code", "小组编号"},
                                                     {"leader_name", "组长"},
                                                     {"phone", "联系电话"},
                                                     {"sort_order", "排序(数字越小越靠前)"},
                                                     {"remark", "备注"}};

}  // namespace

void open_group_form(Workspace& ws, const QJsonObject& edit_item) {
  const qint64 gid = id_of(edit_item);
  DialogShell shell = dialog_shell(ws, gid > 0 ? "编辑村民小组" : "新增村民小组", "480x420");
  QMap<QString, QLineEdit*> entries;
  for (const auto& [key, label] : kGroupFields) {
    QLineEdit* e = add_entry(shell.layout, label, key);
    const QString v = value_text(edit_item.value(key));
    if (!v.isEmpty()) e->setText(v);
    entries.insert(key, e);
  }
  QDialog* win = shell.win;
  QPushButton* save = primary_button(shell.footer, "保存");
  Workspace* w = &ws;
  QObject::connect(save, &QPushButton::clicked, win, [w, win, save, entries, gid] {
    auto text = [&](const char* key) { return entries.value(key)->text().trimmed(); };
    if (text("name").isEmpty()) return ui().error(win, "失败", "请填写小组名称");
    qint64 sort_order = 0;
    if (!text("sort_order").isEmpty()) {
      const auto v = read_whole(text("sort_order"));
      if (!v) return ui().error(win, "失败", "排序请填写整数：" + text("sort_order"));
      sort_order = *v;
    }
    QJsonObject body;
    for (const char* key : {"name", "code", "leader_name", "phone", "remark"}) body[key] = text(key);
    body["sort_order"] = sort_order;
    save->setEnabled(false);
    auto done = [w, win, save](const ApiResult& r) {
      if (!r.ok) {
        save->setEnabled(true);
        return ui().error(win, "失败", r.error);
      }
      win->close();
      w->reload_list("groups");
      w->refresh_group_filters();
    };
    if (gid > 0)
      api().put("/api/groups/" + QString::number(gid), body, win, done);
    else
      api().post("/api/groups", body, win, done);
  });
  win->show();
}

void delete_group(Workspace& ws, const QJsonObject& group) {
  const qint64 gid = id_of(group);
  QWidget* main = ws.main_widget();
  if (!ui().ask_yes_no(
          main, "确认",
          "删除村民小组「" + value_text(group.value("name")) + "」？\n（仍有户籍户挂靠时不可删）"))
    return;
  Workspace* w = &ws;
  api().del("/api/groups/" + QString::number(gid), main, [w](const ApiResult& r) {
    if (!r.ok) return ui().error(w->main_widget(), "失败", r.error);
    w->reload_list("groups");
    w->refresh_group_filters();
  });
}

}  // namespace tamsu::client
