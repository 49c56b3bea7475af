// The "界面风格" page of the personal-settings menu: one card per theme, a
// choice, and applying it (stored for the next start, then a restart).
#pragma once

#include <QHash>
#include <QString>
#include <functional>

#include "client/widgets/page.h"

class QButtonGroup;
class QFrame;
class QLabel;

namespace tamsu::client {

class ThemePage : public Page {
  Q_OBJECT

 public:
  // `restart` restarts the client and returns whether it is under way; an
  // empty one (or a false answer) means the window cannot restart itself.
  explicit ThemePage(std::function<bool()> restart, QWidget* parent = nullptr);

  // The theme the page would apply ("" when none is chosen).
  QString choice() const { return choice_; }
  void set_choice(const QString& theme_id);
  // What "是" to the apply question does: stores the choice, paints it and
  // restarts the client.
  void apply_chosen();

 private:
  void apply_choice();
  void restore_default();
  // Header text and card marking follow the stored theme.
  void show_active();

  std::function<bool()> restart_;
  QString active_;
  QString choice_;
  QLabel* current_ = nullptr;
  QLabel* note_ = nullptr;
  QButtonGroup* radios_ = nullptr;
  QHash<QString, QFrame*> cards_;
};

// The page as the main window builds it, named "theme".
Page* make_theme_page(const PageContext& context);

}  // namespace tamsu::client
