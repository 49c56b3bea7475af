/*
 * Supplies the window, the data and the waiting that the office page tests build on. A test
 * typically writes rows, opens the main window for a role, acts on a widget and waits for a list
 * to load, then inspects the filters that the list tab sends. The fixture owns the main window,
 * and its teardown takes things apart in a fixed order so that nothing reaches the next test.
 */
#include "tests/client/pages/office/office_harness.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>

#include "client/core/clock.h"
#include "client/lists/list_tab.h"

namespace tamsu::testing {

// A null widget is a fatal failure that leaves this function only, so the calling test goes on.
// Both events are handled before the call returns. The release reports no button as held, since
// the left one has just gone up.
void click_widget(QWidget* w) {
  ASSERT_NE(w, nullptr);
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  const QPointF global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

RecordingWorkspace::RecordingWorkspace(client::SignedInUser user) : user_(std::move(user)) {
  window_.resize(1280, 740);
}

// Dialogs are closed while the window they may belong to still exists, and the base fixture is
// taken down last. The empty date undoes a pinned today, which would otherwise carry over into
// later tests.
void OfficeTest::TearDown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w) && w->isVisible()) w->close();
  main_.reset();
  client::pin_today({});
  ClientTest::TearDown();
}

// The returned reference is good until the next call or the teardown, as either one destroys the
// window.
client::MainPage& OfficeTest::open_main(const std::string& role) {
  main_ = std::make_unique<client::MainPage>(sign_in_as(service, role), client::MainPage::Options{});
  main_->resize(1366, 900);
  main_->show();
  return *main_;
}

// Writes past the service and its checks, so states can be set up that a request might refuse.
// Returns the id of the new row.
std::int64_t OfficeTest::sql_insert(const std::string& sql, const db::Params& args) {
  return db::write(service.db(), [&](db::Connection& c) { return c.exec(sql, args).lastrowid; });
}

std::int64_t OfficeTest::add_resident(const std::string& name, const std::string& gender,
                                      const std::string& birth_date, const std::string& life_status,
                                      const std::string& death_date) {
  // An empty death date is stored as NULL and not as an empty string.
  return sql_insert(
      "INSERT INTO residents (name, gender, birth_date, life_status, death_date) VALUES (%s, %s, %s, %s, %s)",
      {name, gender, birth_date, life_status, death_date.empty() ? json() : json(death_date)});
}

bool OfficeTest::list_loads(client::MainPage& main, const QString& kind, const std::function<void()>& act) {
  // The tab may be built by `act` itself: watch for it.
  bool done = false;
  QMetaObject::Connection c;
  const auto watch = [&] {
    // The tab is looked for before and after `act`; the test on `c` prevents a second connection
    // when it was there from the start. A tab built by `act` is caught as long as its load ends
    // after `act` has returned.
    if (auto* tab = main.list_tab(kind); tab && !c)
      c = QObject::connect(tab, &client::ListTab::loaded, [&] { done = true; });
  };
  watch();
  act();
  watch();
  const bool ok = wait_until([&] { return done; });
  QObject::disconnect(c);
  return ok;
}

// An absent key and an empty value both give an empty string; has_param tells the two apart.
QString param(const client::ListTab& tab, const QString& key) {
  for (const auto& [k, v] : tab.filter_params())
    if (k == key) return v;
  return {};
}

bool has_param(const client::ListTab& tab, const QString& key) {
  for (const auto& [k, v] : tab.filter_params())
    if (k == key) return true;
  return false;
}

}  // namespace tamsu::testing
