#include "platform/gui/foreign_window.h"

#include <QWidget>
#include <QWindow>

#include "platform/platform.h"

namespace tamsu::platform {

Qt::WindowFlags satellite_window_flags() { return Qt::Tool | Qt::FramelessWindowHint; }

quintptr native_window_handle(QWidget* window) { return static_cast<quintptr>(window->winId()); }

bool set_foreign_owner(QWidget* window, quintptr owner, QString* error) {
  if (owner == 0) return true;
#ifdef _WIN32
  std::string why;
  if (!set_native_window_owner(static_cast<std::uintptr_t>(window->winId()), owner, &why)) {
    if (error) *error = QString::fromStdString(why);
    return false;
  }
  return true;
#else
  window->winId();
  QWindow* foreign = QWindow::fromWinId(static_cast<WId>(owner));
  if (!foreign || !window->windowHandle()) {
    if (error) *error = QStringLiteral("no window %1").arg(owner);
    delete foreign;
    return false;
  }
  // Kept as long as the window it owns.
  foreign->QObject::setParent(window);
  window->windowHandle()->setTransientParent(foreign);
  return true;
#endif
}

void place_window(QWidget* window, const QRect& rect, bool activate) {
  window->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
  window->setGeometry(rect);
  if (!window->isVisible()) window->show();
  if (activate) {
    window->raise();
    window->activateWindow();
  }
}

}  // namespace tamsu::platform
