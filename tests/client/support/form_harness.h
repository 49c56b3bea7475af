// What the tests of pages and their dialogs share: a stand-in for the main
// window that records what is asked of it, finding and driving the dialogs,
// and a fixture with a signed-in administrator.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>

#include "client/core/workspace.h"
#include "tests/client/support/client_harness.h"

class QLineEdit;

namespace tamsu::testing {

// Records what the list tabs and dialogs ask of the main window.
class StubWorkspace final : public client::Workspace {
 public:
  explicit StubWorkspace(client::SignedInUser user);
  const client::SignedInUser& user() const override { return user_; }
  QWidget* main_widget() override { return &window_; }
  void show_kind(const QString& kind) override { shown.append(kind); }
  void reload_list(const QString& kind) override { reloads.append(kind); }
  void refresh_group_filters() override { ++filter_refreshes; }
  QJsonArray last_items(const QString&) const override { return {}; }
  void open_household_dossier(qint64 id, qint64 = 0) override { dossiers.append(id); }
  void open_resident_card(qint64 id) override { cards.append(id); }
  void open_change_password() override { ++password_dialogs; }
  void apply_org(const QJsonObject& org) override { orgs.append(org); }
  void sign_out() override { ++sign_outs; }

  QStringList shown;  // the pages shown, in order
  QStringList reloads;
  int filter_refreshes = 0;
  QList<qint64> dossiers;
  QList<qint64> cards;
  int password_dialogs = 0;
  QList<QJsonObject> orgs;  // the organisations applied, in order
  int sign_outs = 0;

 private:
  client::SignedInUser user_;
  QWidget window_;
};

// The visible dialog of that title, once it is shown (nullptr when none
// shows up in time).
QDialog* dialog_titled(const QString& title);

template <class W>
W* field(QDialog* d, const QString& name) {
  W* w = d->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}

void set_text(QDialog* d, const QString& name, const QString& text);
// Picks `text` in the dialog's fixed choice of that name, as the user does
// (a failure when it is not offered).
void choose(QDialog* d, const QString& name, const QString& text);
// What the choice of that name offers, in order.
QStringList options(QDialog* d, const QString& name);
// Clicks the dialog's button of that text.
void click(QDialog* d, const QString& text);
// Whether the dialog closes in time.
bool closes(QDialog* d);

// A signed-in administrator's workspace; dialogs left open are closed
// after each test.
class FormTest : public ClientTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::int64_t created(const Reply& r);

  client::SignedInUser user;
  std::unique_ptr<StubWorkspace> ws;
  std::string token;
};

}  // namespace tamsu::testing
