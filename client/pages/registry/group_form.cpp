/*
 * Edits, creates and deletes village groups through the groups API. The form and the deletion end
 * alike: on success both the "groups" list and the group filters are refreshed, because a changed
 * name or a removed group would otherwise linger in either.
 */
#include "client/pages/registry/group_form.h"

#include <QDialog>

#include "client/core/field_warnings.h"
#include "client/core/json_values.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/record_form.h"

namespace tamsu::client {

namespace {

QList<FormField> group_fields() {
  using Kind = FormField::Kind;
  return {{.label = "小组名称*", .key = "name", .required = true},
          {.label = "小组编号", .key = "code"},
          {.label = "组长", .key = "leader_name"},
          {.label = "联系电话", .key = "phone", .warn = phone_warning_of},
          {.label = "排序(数字越小越靠前)",
           .key = "sort_order",
           .kind = Kind::number,
           .when_empty = QJsonValue(0),
           .bad_value = "排序请填写整数：%1"},
          {.label = "备注", .key = "remark"}};
}

}  // namespace

void open_group_form(Workspace& ws, const QJsonObject& edit_item) {
  // A positive id is what makes this an edit; it picks the title here and PUT over POST at
  // submission.
  const qint64 gid = id_of(edit_item);
  DialogShell shell = dialog_shell(ws, gid > 0 ? "编辑村民小组" : "新增村民小组", "480x420");
  auto* form = new RecordForm(shell, group_fields());
  form->say_in_box(true);
  form->fill(edit_item);
  // The callbacks run after this function has returned, so they hold a pointer to the workspace,
  // which must outlive the dialog.
  Workspace* w = &ws;
  QDialog* win = shell.win;
  form->add_submit(
      "保存",
      [gid](const QJsonObject& body, QObject* context, ApiCallback done) {
        if (gid > 0)
          api().put("/api/groups/" + QString::number(gid), body, context, std::move(done));
        else
          api().post("/api/groups", body, context, std::move(done));
      },
      [w, win](const ApiResult&) {
        win->close();
        w->reload_list("groups");
        w->refresh_group_filters();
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
  // No dialog of its own exists here, so the main widget is the request's context. A refusal by
  // the server arrives as a failed answer, is shown, and leaves the lists untouched.
  api().del("/api/groups/" + QString::number(gid), main, [w](const ApiResult& r) {
    if (!r.ok) return ui().error(w->main_widget(), "失败", r.error);
    w->reload_list("groups");
    w->refresh_group_filters();
  });
}

}  // namespace tamsu::client
