// The update check as the main window runs it: quietly 20 s after it opens
// (nothing is said unless there is a newer version), and loudly from "检查更新"
// (failures said under "检查更新失败", the dialog even when up to date).
#pragma once

#include <functional>

#include "client/update/update_rules.h"

namespace tamsu::client {

class UpdateDialog;
class Workspace;

// What the check depends on in this process. Tests change it: a computer
// that can run installers, and an end that records the exit code instead
// of leaving the event loop.
struct UpdateEnvironment {
  bool can_run_installer;  // Windows
  bool win7;               // the Windows 7 edition: its packages first
  // Ends the program with this code after the installer has started:
  // hides every window and leaves the event loop (the program's normal way
  // out, so that an encrypted database is sealed on the way).
  std::function<void(int code)> end_program;
};
UpdateEnvironment& update_environment();

void check_for_updates(Workspace& ws, bool quiet);
// The dialog for a check that has been made.
UpdateDialog* open_update_dialog(Workspace& ws, const UpdateCheck& check);

}  // namespace tamsu::client
