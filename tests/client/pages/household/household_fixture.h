// What the tests of the household operations share: a registry made through
// the service, list tabs loaded and selected as a user would, and the
// dialogs' entries by member.
#pragma once

#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <memory>
#include <string>

#include "client/app/main_page.h"
#include "client/lists/list_tab.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {

class HouseholdTest : public FormTest {
 protected:
  std::int64_t household(const std::string& number, const std::string& head);
  std::int64_t resident(const std::string& name, std::int64_t household_id, const std::string& relation,
                        const std::string& gender);
  // A link from `from` to `to` with its inverse, as the card's dialog makes it.
  void link(std::int64_t from, std::int64_t to, const std::string& relation);
  json get(const std::string& path) { return service.get(path, token).body; }
  std::string relation_of(std::int64_t rid) {
    return get("/api/residents/" + std::to_string(rid))["item"]["relation"];
  }

  // A main window as the user sees it, on the page of `kind`.
  std::unique_ptr<client::MainPage> main_on(const QString& kind);
  // A list tab shown and loaded over `ws`.
  client::ListTab* open_list(const client::ListDef& def);
  // Selects the rows of these records (separators cannot be).
  void select(client::ListTab* tab, const QList<qint64>& ids);
  // The tab's button of that object name.
  QPushButton* button(client::ListTab* tab, const QString& name);

  std::vector<std::unique_ptr<client::ListTab>> tabs_;
  void TearDown() override;
};

}  // namespace tamsu::testing
