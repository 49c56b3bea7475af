// What the tests of the office pages share: the main window of a signed-in
// user over a real service, rows written straight into its database, a
// mouse click on a widget, and a workspace that records where it was sent.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>

#include "api/db/connection.h"
#include "client/app/main_page.h"
#include "client/core/workspace.h"
#include "tests/client/support/client_harness.h"

namespace tamsu::client {
class ListTab;
}

namespace tamsu::testing {

// A left click in the middle of `w`, as the mouse gives it.
void click_widget(QWidget* w);

// Records what a page asks of the main window.
class RecordingWorkspace final : public client::Workspace {
 public:
  explicit RecordingWorkspace(client::SignedInUser user);
  const client::SignedInUser& user() const override { return user_; }
  QWidget* main_widget() override { return &window_; }
  void show_kind(const QString& kind) override { shown << kind; }
  void reload_list(const QString&) override {}
  void refresh_group_filters() override {}
  QJsonArray last_items(const QString&) const override { return {}; }
  void open_household_dossier(qint64 id, qint64 = 0) override { dossiers << id; }
  void open_resident_card(qint64 id) override { cards << id; }
  void open_change_password() override { ++password_dialogs; }

  QStringList shown;
  QList<qint64> dossiers, cards;
  int password_dialogs = 0;

 private:
  client::SignedInUser user_;
  QWidget window_;
};

class OfficeTest : public ClientTest {
 protected:
  void TearDown() override;

  // The main window of a new signed-in user of `role`, shown at a desktop size.
  client::MainPage& open_main(const std::string& role = "admin");

  std::int64_t sql_insert(const std::string& sql, const db::Params& args = {});
  // A resident straight into the registry (no household).
  std::int64_t add_resident(const std::string& name, const std::string& gender, const std::string& birth_date,
                            const std::string& life_status = "在世", const std::string& death_date = "");

  // Waits for the next `loaded` of the list tab of `kind` after `act` runs.
  bool list_loads(client::MainPage& main, const QString& kind, const std::function<void()>& act);

  std::unique_ptr<client::MainPage> main_;
};

// A query value of the tab's current filters ("" when absent), and whether
// it is there at all.
QString param(const client::ListTab& tab, const QString& key);
bool has_param(const client::ListTab& tab, const QString& key);

}  // namespace tamsu::testing
