// A window of this process kept over a window of another process: the
// insurance browser host lies over the client's pane, owned by the client's
// main window so that it stays above it and minimises with it. Windows does
// this with window ownership across processes; X11 with a transient-for
// hint on a foreign window. Placement is in screen coordinates.
#pragma once

#include <QRect>
#include <QString>
#include <Qt>

class QWidget;

namespace tamsu::platform {

// No border, not in the taskbar, never on top of everything.
Qt::WindowFlags satellite_window_flags();

// The native handle of one of our windows, as another process is told it
// (created when the window has none yet).
quintptr native_window_handle(QWidget* window);

// Makes the window with the native handle `owner` (another process's
// top-level window) the owner of `window`. False, with the reason in
// `error`, when the system refuses.
bool set_foreign_owner(QWidget* window, quintptr owner, QString* error);

// Moves and sizes `window` to `rect` and shows it if hidden, without taking
// the focus; with `activate` it is also brought to the front and focused.
void place_window(QWidget* window, const QRect& rect, bool activate);

}  // namespace tamsu::platform
