/*
 * Makes a push button with the given text, object name and style sheet, owned by `parent` and
 * shown with a hand cursor.
 */
#include "client/pages/finance/finance_widgets.h"

#include <QPushButton>

namespace tamsu::client {

QPushButton* finance_button(const QString& text, const QString& name, const QString& style, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setStyleSheet(style);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace tamsu::client
