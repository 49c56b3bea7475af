/*
 * Drives dialogs the way a user would, by title, field name and button text, and sets up a
 * signed-in administrator for form tests. A test gets its dialog from dialog_titled, fills it with
 * set_text and choose, presses a button with click and waits with closes.
 */
#include "tests/client/support/form_harness.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace tamsu::testing {

StubWorkspace::StubWorkspace(client::SignedInUser user) : user_(std::move(user)) {
  window_.resize(1280, 740);
}

QDialog* dialog_titled(const QString& title) {
  QDialog* found = nullptr;
  // The lambda runs again on each turn of the wait, so a dialog that opens later is still found.
  wait_until([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title) found = d;
    return found != nullptr;
  });
  return found;
}

void set_text(QDialog* d, const QString& name, const QString& text) {
  field<QLineEdit>(d, name)->setText(text);
}

void choose(QDialog* d, const QString& name, const QString& text) {
  auto* choice = field<QComboBox>(d, name);
  if (!choice) return;
  const int at = choice->findText(text);
  ASSERT_GE(at, 0) << name.toStdString() << " offers no " << text.toStdString();
  choice->setCurrentIndex(at);
  // setCurrentIndex does not emit activated, which Qt keeps for the user's own choice, so it is
  // sent by hand.
  emit choice->activated(at);
}

QStringList options(QDialog* d, const QString& name) {
  QStringList out;
  if (auto* choice = field<QComboBox>(d, name))
    for (int i = 0; i < choice->count(); ++i) out << choice->itemText(i);
  return out;
}

void click(QDialog* d, const QString& text) {
  for (auto* b : d->findChildren<QPushButton*>())
    if (b->text() == text) return b->click();
  ADD_FAILURE() << "no button " << text.toStdString();
}

bool closes(QDialog* d) {
  // The dialog may delete itself on closing; the guarded pointer then turns null, which counts as
  // closed.
  QPointer<QDialog> p(d);
  return wait_until([&] { return !p || !p->isVisible(); });
}

void FormTest::SetUp() {
  user = sign_in_as(service, "admin");
  ws = std::make_unique<StubWorkspace>(user);
  token = service.admin_token();
}

void FormTest::TearDown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w)) w->close();
  // The dialogs are closed first, while the workspace they were opened on still exists.
  ws.reset();
  ClientTest::TearDown();
}

std::int64_t FormTest::created(const Reply& r) {
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body.value("id", std::int64_t{0});
}

}  // namespace tamsu::testing
