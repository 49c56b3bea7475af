// The small pieces both finance pages are drawn with.
#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace tamsu::client {

// A toolbar button named `name` in one of the shared styles.
QPushButton* finance_button(const QString& text, const QString& name, const QString& style, QWidget* parent);

}  // namespace tamsu::client
