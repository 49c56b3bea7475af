// Windows open within the screen they open on: never larger than what the
// screen leaves free of its task bars, and placed inside it.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace tamsu::client {

// The available geometry of the screen `near` is on (the primary screen
// without it); 1366 × 768 at the origin when no screen can be read.
QRect screen_room(const QWidget* near);

// Sizes `window` to `prefer` cut to that room and centres it there.
void fit_to_screen(QWidget* window, const QSize& prefer, const QWidget* near);

}  // namespace tamsu::client
