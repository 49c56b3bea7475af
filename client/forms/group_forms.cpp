// The house form, the village-group form and the group operations of the
// groups and households tabs.
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/forms/dialog_shell.h"
#include "client/forms/group_choices.h"
#include "client/forms/record_forms.h"

namespace tamsu::client {

namespace {

// The key has three uses: it names the entry, finds the value in the edited record and names the
// field in the body sent. sort_order is shown like the others but read apart in the save, because
// it is sent as a number.
const QList<QPair<QString, QString>> kGroupFields = {{"name", "小组名称*"},
                                                     {"code", "小组编号"},
                                                     {"leader_name", "组长"},
                                                     {"phone", "联系电话"},
                                                     {"sort_order", "排序(数字越小越靠前)"},
                                                     {"remark", "备注"}};

// Gives 0 when the key is missing or null, which open_group_form takes as a new group. The way
// through QVariant also reads an id that comes as text, so "12" gives 12.
qint64 id_of(const QJsonObject& o, const char* key = "id") { return o.value(key).toVariant().toLongLong(); }

}  // namespace

void open_house_form(Workspace& ws) {
  // The callback runs after this function has returned, so it holds the workspace's address; the
  // workspace has to outlive the form.
  Workspace* w = &ws;
  simple_form(
      ws, "新增房屋",
      {{"building", "楼栋"}, {"unit", "单元"}, {"room_no", "门牌"}, {"address", "地址"}, {"remark", "备注"}},
      [](const QJsonObject& body, QObject* context, ApiCallback done) {
        api().post("/api/houses", body, context, std::move(done));
      },
      [w] { w->reload_list("houses"); });
}

// One form serves both cases: an item with id 7 is saved by PUT to /api/groups/7, an item without
// an id by POST as a new group. The entries are filled from `edit_item` alone, with no further
// request, so it must carry all the group's fields: a missing one shows empty and is saved as
// empty text, or as 0 for the sort order.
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
  // With the dialog as context the connection ends when the dialog is destroyed, so the captured
  // button and entry pointers are not used after that.
  QObject::connect(save, &QPushButton::clicked, win, [w, win, save, entries, gid] {
    // `key` must be one of kGroupFields; for another the map would return a null pointer.
    auto text = [&](const char* key) { return entries.value(key)->text().trimmed(); };
    if (text("name").isEmpty()) return ui().error(win, "失败", "请填写小组名称");
    qint64 sort_order = 0;
    // An empty sort order stays 0. "3" is sent as 3, while "abc" stops the save and is quoted in
    // the message.
    if (!text("sort_order").isEmpty()) {
      const auto v = read_whole(text("sort_order"));
      if (!v) return ui().error(win, "失败", "排序请填写整数：" + text("sort_order"));
      sort_order = *v;
    }
    QJsonObject body;
    // Empty texts are sent too, so clearing a field while editing reaches the server as "" and not
    // as a field left out.
    for (const char* key : {"name", "code", "leader_name", "phone", "remark"}) body[key] = text(key);
    body["sort_order"] = sort_order;
    // Disabled only once the checks have passed, as the early returns above do not enable it
    // again. It stays off until the answer, so a second click cannot send the group twice.
    save->setEnabled(false);
    auto done = [w, win, save](const ApiResult& r) {
      if (!r.ok) {
        save->setEnabled(true);
        return ui().error(win, "失败", r.error);
      }
      win->close();
      // A new or renamed group concerns the group filters as well as the list, so both are
      // refreshed, as after a deletion.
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

// Nothing is counted here before asking: the prompt only states the rule about attached
// households, and a refusal comes back as the answer's error, with the lists left as they were.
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

void open_group_households(Workspace& ws, const QJsonObject& group) {
  const qint64 gid = id_of(group);
  QString name = value_text(group.value("name"));
  // A group without a name is titled by its id, such as 村民小组#7.
  if (name.isEmpty()) name = "村民小组#" + QString::number(gid);
  Workspace* w = &ws;
  // The dialog is built only when the answer is there, so a failed request shows an error over the
  // main page and no empty window. The title takes its count from the answer's `total`, not from
  // the rows, of which one page of 200 is asked for.
  api().get("/api/groups/" + QString::number(gid) + "/households", {{"page_size", "200"}}, ws.main_widget(),
            [w, name](const ApiResult& r) {
              if (!r.ok) return ui().error(w->main_widget(), "错误", r.error);
              const QString total = value_text(r.object().value("total"));
              DialogShell shell = dialog_shell(*w, name + " · 户籍户（" + total + "）", "720x480");
              QDialog* win = shell.win;
              const QJsonArray items = r.items();
              // An empty group gets a hint in place of the list and no primary button, since there
              // would be no row to open.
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
                  // The row's text is for reading only; the id travels as its data, so the button
                  // need not parse it.
                  row->setData(Qt::UserRole, id_of(h));
                  list->addItem(row);
                }
                shell.layout->addWidget(list);
                primary_button(shell.footer, "一户一档", [w, win, list] {
                  QListWidgetItem* row = list->currentItem();
                  if (!row) return ui().warning(win, "提示", "请先选中户籍户");
                  // Copied before the dialog closes, because the list and its rows go with the
                  // dialog.
                  const qint64 hid = row->data(Qt::UserRole).toLongLong();
                  win->close();
                  w->open_household_dossier(hid);
                });
              }
              win->show();
            });
}

void set_household_group_dialog(Workspace& ws, const QJsonObject& household, bool reopen_dossier) {
  const qint64 hid = id_of(household);
  DialogShell shell = dialog_shell(ws, "设置村民小组", "420x280");
  QDialog* win = shell.win;
  auto* who = new QLabel("户籍户 #" + QString::number(hid) + "  " + value_text(household.value("head_name")));
  who->setObjectName("household_label");
  who->setFont(font_ui(12, true));
  who->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink")));
  who->setContentsMargins(10, 8, 0, 0);
  shell.layout->addWidget(who);
  shell.layout->addWidget(field_label("所属村民小组"));
  QComboBox* choice = new_group_choice();
  shell.layout->addWidget(choice);
  // The household's present group is selected once the answer arrives; a household without one
  // stays on the first entry.
  load_group_choices(choice, household.value("group_id").toVariant(), [win](const ApiResult& r) {
    if (!r.ok) ui().error(win, "失败", r.error);
  });
  Workspace* w = &ws;
  QPushButton* save = primary_button(shell.footer, "保存");
  QObject::connect(save, &QPushButton::clicked, win, [w, win, save, choice, hid, reopen_dossier] {
    save->setEnabled(false);
    // The choice is read at the click and is the only field sent: {"group_id": 4} for group 4,
    // {"group_id": null} for 未分组.
    api().put("/api/households/" + QString::number(hid) + "/group", {{"group_id", chosen_group_id(choice)}},
              win, [w, win, save, hid, reopen_dossier](const ApiResult& r) {
                if (!r.ok) {
                  save->setEnabled(true);
                  return ui().error(win, "失败", r.error);
                }
                win->close();
                w->reload_list("households");
                // Opened after the group is stored, so the dossier is loaded with the new group.
                if (reopen_dossier) w->open_household_dossier(hid);
              });
  });
  win->show();
}

}  // namespace tamsu::client
