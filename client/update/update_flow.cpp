/*
 * Runs an update check for a workspace and turns its answer into a dialog, an error message or
 * silence. What a dialog may do comes from one process-wide environment, passed on as a flag and
 * callbacks. The callbacks hold the workspace by reference, so it must outlive the dialog.
 */
#include "client/update/update_flow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/system/security_dialogs.h"
#include "client/update/release_notes.h"
#include "client/update/update_check.h"
#include "client/update/update_dialog.h"
#include "platform/platform.h"

namespace tamsu::client {

UpdateEnvironment& update_environment() {
  // Built on the first call and returned by reference, so a change made through it stays in force
  // for the whole process.
  static UpdateEnvironment env{platform::is_windows(), platform::is_win7_client(), [](int code) {
                                 for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
                                 QCoreApplication::exit(code);
                               }};
  return env;
}

UpdateDialog* open_update_dialog(Workspace& ws, const UpdateCheck& check) {
  UpdateActions actions;
  actions.can_install = update_environment().can_run_installer;
  // Looks the environment up when called, so a function replaced after the dialog opened still
  // counts, whereas can_install is fixed at opening.
  actions.end_program = [](int code) {
    if (update_environment().end_program) update_environment().end_program(code);
  };
  actions.backup = [&ws] {
    // The backup is the administrators' "立即备份" on the security page.
    if (ws.user().is_admin()) {
      ws.show_kind("security");
      // Its list shows the new backup once it is made.
      open_backup_now_dialog(ws, {}, [&ws] { ws.show_kind("security"); });
    } else
      ui().info(ws.main_widget(), "提示", "请管理员在「系统管理 → 安全备份」点「立即备份」后再更新。");
  };
  auto* dialog = new UpdateDialog(check, std::move(actions), ws.main_widget());
  dialog->show();
  return dialog;
}

void check_for_updates(Workspace& ws, bool quiet) {
  check_update(update_site(), app_version(), update_environment().win7, ws.main_widget(),
               [&ws, quiet](const std::optional<UpdateCheck>& check, const QString& error) {
                 if (!check) {
                   if (!quiet) ui().error(ws.main_widget(), "检查更新失败", error);
                   return;
                 }
                 // With 1.2.3 on both sides a quiet check stops here, while a loud one still opens
                 // the dialog.
                 if (quiet && !check->newer) return;
                 open_update_dialog(ws, *check);
               });
}

}  // namespace tamsu::client
