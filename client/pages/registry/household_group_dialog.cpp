/*
 * Changes the village group of one household by sending just the chosen group_id to the
 * household's group route. There is no class to hold the window, the combo box and the household
 * id, so they live in the captures of the button's handler. After a successful save the household
 * list is reloaded and, on request, the dossier is opened again.
 */
#include "client/pages/registry/household_group_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/registry/group_choices.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

// The record may hold just its id, as record_or_id() in registry_lists.cpp can pass it; then there
// is no group_id to preselect.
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
  load_group_choices(choice, household.value("group_id").toVariant(), [win](const ApiResult& r) {
    if (!r.ok) ui().error(win, "失败", r.error);
  });
  Workspace* w = &ws;
  QPushButton* save = primary_button(shell.footer, "保存");
  QObject::connect(save, &QPushButton::clicked, win, [w, win, save, choice, hid, reopen_dossier] {
    // Off while the request runs; a failure turns it on again for another try, a success closes
    // the window.
    save->setEnabled(false);
    api().put("/api/households/" + QString::number(hid) + "/group", {{"group_id", chosen_group_id(choice)}},
              win, [w, win, save, hid, reopen_dossier](const ApiResult& r) {
                if (!r.ok) {
                  save->setEnabled(true);
                  return ui().error(win, "失败", r.error);
                }
                win->close();
                w->reload_list("households");
                if (reopen_dossier) w->open_household_dossier(hid);
              });
  });
  win->show();
}

}  // namespace tamsu::client
