/*
 * Fetches the households of one group and only then builds the dialog, so a failed request shows
 * an error and no window. With households there is a list and a footer button that opens the
 * selected one's dossier; without any there is just a hint and no button.
 */
#include "client/pages/registry/group_households_dialog.h"

#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

void open_group_households(Workspace& ws, const QJsonObject& group) {
  const qint64 gid = id_of(group);
  // The name is settled before the request and captured by value, since `group` may be gone when
  // the answer comes. A group with id 7 and no name is titled 村民小组#7.
  QString name = value_text(group.value("name"));
  if (name.isEmpty()) name = "村民小组#" + QString::number(gid);
  Workspace* w = &ws;
  api().get("/api/groups/" + QString::number(gid) + "/households", {{"page_size", "200"}}, ws.main_widget(),
            [w, name](const ApiResult& r) {
              if (!r.ok) return ui().error(w->main_widget(), "错误", r.error);
              // The title takes the answer's own total instead of counting rows, as the request
              // asks for a page of 200.
              const QString total = value_text(r.object().value("total"));
              DialogShell shell = dialog_shell(*w, name + " · 户籍户（" + total + "）", "720x480");
              QDialog* win = shell.win;
              const QJsonArray items = r.items();
              if (items.isEmpty()) {
                auto* none = new QLabel("暂无户籍户归属该村民小组");
                none->setObjectName("empty_hint");
                none->setFont(font_ui(12));
                none->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
                none->setContentsMargins(10, 12, 0, 0);
                shell.layout->addWidget(none);
              } else {
                auto* list = new QListWidget;
                list->setObjectName("group_households");
                list->setFont(font_ui(12));
                list->setMinimumHeight(300);
                for (const auto& v : items) {
                  const QJsonObject h = v.toObject();
                  auto* row = new QListWidgetItem(
                      "#" + value_text(h.value("id")) + "  " + value_text(h.value("household_no")) + "  " +
                      value_text(h.value("head_name")) + "  " + value_text(h.value("house_address")));
                  // The id travels with the row as data, so the button never has to parse it out
                  // of the displayed text.
                  row->setData(Qt::UserRole, id_of(h));
                  list->addItem(row);
                }
                shell.layout->addWidget(list);
                primary_button(shell.footer, "一户一档", [w, win, list] {
                  QListWidgetItem* row = list->currentItem();
                  if (!row) return ui().warning(win, "提示", "请先选中户籍户");
                  // The id is read before the dialog closes, because the row belongs to the list
                  // inside it.
                  const qint64 hid = row->data(Qt::UserRole).toLongLong();
                  win->close();
                  w->open_household_dossier(hid);
                });
              }
              win->show();
            });
}

}  // namespace tamsu::client
