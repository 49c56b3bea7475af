/*
 * Seeds households, residents and family links by posting to the service, then puts client widgets
 * on screen over that data. The ids returned by household() and resident() are what link(),
 * select() and the dialogs work with. Seed before opening a page or tab, since a load shows what
 * the service holds at that moment.
 */
#include "tests/client/pages/household/household_fixture.h"

#include <QItemSelectionModel>
#include <QTableView>

namespace tamsu::testing {

std::int64_t HouseholdTest::household(const std::string& number, const std::string& head) {
  return created(service.post("/api/households", {{"household_no", number}, {"head_name", head}}, token));
}

std::int64_t HouseholdTest::resident(const std::string& name, std::int64_t household_id,
                                     const std::string& relation, const std::string& gender) {
  return created(service.post(
      "/api/residents",
      {{"name", name}, {"household_id", household_id}, {"relation", relation}, {"gender", gender}}, token));
}

void HouseholdTest::link(std::int64_t from, std::int64_t to, const std::string& relation) {
  // link(a, c, "子") says that c is a's son; create_reverse asks the service for the opposite link
  // in the same call.
  const auto r = service.post("/api/residents/" + std::to_string(from) + "/family-links",
                              {{"related_id", to}, {"relation", relation}, {"create_reverse", true}}, token);
  // A fatal assertion leaves only this helper. The calling test runs on with the failure recorded.
  ASSERT_EQ(r.status, 200) << r.raw;
}

std::unique_ptr<client::MainPage> HouseholdTest::main_on(const QString& kind) {
  auto main = std::make_unique<client::MainPage>(user, client::MainPage::Options{});
  main->resize(1280, 760);
  main->show();
  main->show_kind(kind);
  return main;
}

client::ListTab* HouseholdTest::open_list(const client::ListDef& def) {
  // The fixture owns the tab through a unique_ptr, so the raw pointer handed out stays valid when
  // the vector grows.
  tabs_.push_back(std::make_unique<client::ListTab>(*ws, def));
  client::ListTab* tab = tabs_.back().get();
  tab->resize(1200, 700);
  tab->show();
  bool loaded = false;
  // Connected before load() so that a signal sent at once is not missed. The lambda refers to a
  // local flag, so the connection has to be cut before returning.
  const auto seen = QObject::connect(tab, &client::ListTab::loaded, [&loaded] { loaded = true; });
  tab->load();
  EXPECT_TRUE(wait_until([&] { return loaded; })) << def.kind.toStdString();
  QObject::disconnect(seen);
  return tab;
}

void HouseholdTest::select(client::ListTab* tab, const QList<qint64>& ids) {
  auto* selection = tab->table()->selectionModel();
  selection->clearSelection();
  for (int row = 0; row < tab->model()->rowCount(); ++row)
    if (ids.contains(tab->model()->row_at(row).id.toLongLong()))
      selection->select(tab->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QPushButton* HouseholdTest::button(client::ListTab* tab, const QString& name) {
  auto* b = tab->findChild<QPushButton*>(name);
  // Fatal assertions need a void function, so a missing button is recorded here and null is still
  // returned.
  EXPECT_NE(b, nullptr) << name.toStdString();
  return b;
}

void HouseholdTest::TearDown() {
  // The tabs were built over *ws, which the base fixture provides, so they are destroyed before
  // the base tears down.
  tabs_.clear();
  FormTest::TearDown();
}

}  // namespace tamsu::testing
