#include "client/widgets/input_habits.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>

#include "client/core/ui_port.h"

namespace tamsu::client {

namespace {

constexpr char kSearchField[] = "tamsu_search_field";
constexpr char kAdopted[] = "tamsu_habits_adopted";
// On the dialog: the user picked a choice or ticked a box.
constexpr char kTouched[] = "tamsu_fields_touched";

bool plain_key(const QKeyEvent* key) { return (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

bool is_enter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// Qt presses a focused button on Enter only inside a dialog (auto-default
// buttons) or when it is a default button; everywhere else Enter did
// nothing, and a clerk who tabbed to "查询" pressed it in vain.
class EnterPressesButton final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!is_enter(key) || !plain_key(key) || key->isAutoRepeat()) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->isEnabled() || !button->isVisible()) return false;
    if (auto* push = qobject_cast<QPushButton*>(button)) {
      if (push->autoDefault() || push->isDefault()) return false;
    } else if (!qobject_cast<QToolButton*>(button)) {
      return false;  // check boxes and radio buttons keep Space
    }
    button->click();
    return true;
  }
};

// A widget of `win` itself, not of a message box opened over it.
bool of_dialog(const QWidget* w, const QDialog* win) { return w->window() == win; }

bool is_field(const QWidget* w) {
  if (const auto* entry = qobject_cast<const QLineEdit*>(w))
    return !entry->isReadOnly() && !qobject_cast<const QComboBox*>(entry->parentWidget());
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(w)) return !text->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
  return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w);
}

void adopt(QDialog* win) {
  // Enter in an entry pressed the first auto-default button after it (a
  // "选择…" beside an id, "查询户籍"): only the focused button is pressed
  // now. A button a dialog makes its default on purpose stays so.
  for (QPushButton* b : win->findChildren<QPushButton*>())
    if (of_dialog(b, win) && !b->isDefault()) b->setAutoDefault(false);
  for (QPlainTextEdit* t : win->findChildren<QPlainTextEdit*>()) t->setTabChangesFocus(true);
  for (QTextEdit* t : win->findChildren<QTextEdit*>()) t->setTabChangesFocus(true);

  // Entries and text boxes keep their own "changed by the user" flags; a
  // choice or a box counts once the user picked or ticked it (a choice the
  // dialog fills when its options arrive is no change).
  const auto touched = [win] { win->setProperty(kTouched, true); };
  for (QComboBox* c : win->findChildren<QComboBox*>()) {
    if (!of_dialog(c, win) || c->property(kAdopted).toBool()) continue;
    c->setProperty(kAdopted, true);
    QObject::connect(c, &QComboBox::activated, win, touched);
  }
  for (QAbstractButton* b : win->findChildren<QAbstractButton*>()) {
    if (!b->isCheckable() || !of_dialog(b, win) || b->property(kAdopted).toBool()) continue;
    b->setProperty(kAdopted, true);
    QObject::connect(b, &QAbstractButton::clicked, win, touched);
  }
}

class DialogHabits final : public QObject {
 public:
  explicit DialogHabits(QDialog* win) : QObject(win), win_(win) { win->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != win_) return false;
    if (event->type() == QEvent::Show && !shown_) {
      shown_ = true;
      adopt(win_);
      focus_first_field(win_);
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || !plain_key(key)) return false;
    // Nothing changed: Esc closes the dialog as it always did.
    if (!has_unsaved_changes(win_)) return false;
    if (!asking_) {
      asking_ = true;
      QPointer<DialogHabits> self(this);
      ui().confirm(win_, "确认", "放弃未保存的修改？", [self](bool yes) {
        if (!self) return;
        self->asking_ = false;
        if (yes) self->win_->reject();
      });
    }
    return true;
  }

 private:
  QDialog* win_;
  bool shown_ = false;
  bool asking_ = false;
};

}  // namespace

void install_key_habits(QApplication& app) { app.installEventFilter(new EnterPressesButton(&app)); }

void install_dialog_habits(QDialog* win) { new DialogHabits(win); }

void adopt_new_fields(QDialog* win) {
  adopt(win);
  // The user's place stays where it is: a field or a button they went to.
  const QWidget* focused = win->focusWidget();
  if (!focused || (!is_field(focused) && !qobject_cast<const QAbstractButton*>(focused)))
    focus_first_field(win);
}

void mark_search_field(QLineEdit* entry) { entry->setProperty(kSearchField, true); }

bool has_unsaved_changes(const QDialog* win) {
  if (win->property(kTouched).toBool()) return true;
  for (const QLineEdit* e : win->findChildren<QLineEdit*>())
    if (of_dialog(e, win) && e->isModified() && !e->isReadOnly() && !e->property(kSearchField).toBool())
      return true;
  for (const QPlainTextEdit* t : win->findChildren<QPlainTextEdit*>())
    if (of_dialog(t, win) && !t->isReadOnly() && t->document()->isModified()) return true;
  for (const QTextEdit* t : win->findChildren<QTextEdit*>())
    if (of_dialog(t, win) && !t->isReadOnly() && t->document()->isModified()) return true;
  return false;
}

bool focus_first_field(QWidget* root) {
  QWidget* window = root->window();
  // The focus chain is the tab order of the whole window, a ring.
  int left = 10000;
  for (QWidget* w = root->nextInFocusChain(); w && w != root && left > 0; w = w->nextInFocusChain(), --left) {
    if (!root->isAncestorOf(w) || !is_field(w) || !w->isEnabled() || !w->isVisibleTo(window) ||
        !(w->focusPolicy() & Qt::TabFocus))
      continue;
    w->setFocus(Qt::TabFocusReason);
    return true;
  }
  return false;
}

}  // namespace tamsu::client
