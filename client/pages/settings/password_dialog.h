// The change-password dialog of the signed-in account, opened from the
// personal menu, the sidebar button and the weak-password reminder.
#pragma once

namespace tamsu::client {

class Workspace;

void open_password_dialog(Workspace& ws);

}  // namespace tamsu::client
