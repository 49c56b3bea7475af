/*
 * Works out the free area of a screen and uses it to cap a window's size and centre it.
 */
#include "client/widgets/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tamsu::client {

QRect screen_room(const QWidget* near) {
  QScreen* screen = near ? near->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect room = screen ? screen->availableGeometry() : QRect();
  return room.isValid() && !room.isEmpty() ? room : QRect(0, 0, 1366, 768);
}

void fit_to_screen(QWidget* window, const QSize& prefer, const QWidget* near) {
  const QRect room = screen_room(near);
  const QSize size = prefer.boundedTo(room.size());
  window->resize(size);
  // The room's own origin is added because it need not be 0,0. A window 1000 wide in a room 1366
  // wide starting at x 0 lands at x 183.
  window->move(room.x() + (room.width() - size.width()) / 2, room.y() + (room.height() - size.height()) / 2);
}

}  // namespace tamsu::client
