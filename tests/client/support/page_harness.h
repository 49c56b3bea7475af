// Driving pages in tests: list tabs over a stand-in workspace, waiting for
// their loads, pressing buttons by name and choosing rows.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPushButton>
#include <memory>
#include <string>

#include "client/app/page_table.h"
#include "client/core/api.h"
#include "client/lists/list_tab.h"
#include "common/id_card.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {

// A well-formed identity number with its right check character, one per
// `n` below 900.
inline std::string valid_id_card(int n) {
  std::string number = "43012419800101";
  number += std::to_string(100 + n);
  number += *id_card_check_char(number);
  return number;
}

// The list tab of `kind` as the page table declares it.
inline std::unique_ptr<client::ListTab> list_tab_of(StubWorkspace& ws, const QString& kind) {
  const client::ListDef* def = client::find_list_def(kind);
  EXPECT_NE(def, nullptr) << kind.toStdString();
  auto tab = std::make_unique<client::ListTab>(ws, *def);
  tab->resize(1200, 700);
  return tab;
}

// Runs `start` and waits for `signal` of `sender` to come once.
template <class Sender, class Signal, class Start>
bool wait_for(Sender* sender, Signal signal, Start start) {
  int seen = 0;
  const auto c = QObject::connect(sender, signal, [&seen] { ++seen; });
  start();
  const bool ok = wait_until([&] { return seen > 0; });
  QObject::disconnect(c);
  return ok;
}

// Waits until the client has no request left. The replies of pages already
// gone are freed too: they are deleted later, and only a running event loop
// (which the tests do not start) would get to it.
inline bool settle_replies(int timeout_ms = 5000) {
  return wait_until(
      [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return client::api().pending_replies() == 0;
      },
      timeout_ms);
}

// Loads the tab and waits until the page is in its table.
inline bool load_and_wait(client::ListTab& tab) {
  return wait_for(&tab, &client::ListTab::loaded, [&] { tab.load(); });
}

// The button of that object name under `root` (a failure when none).
inline QPushButton* button_named(QWidget& root, const QString& name) {
  auto* b = root.findChild<QPushButton*>(name);
  EXPECT_NE(b, nullptr) << name.toStdString();
  return b;
}

inline void press(QWidget& root, const QString& name) {
  if (QPushButton* b = button_named(root, name)) b->click();
}

inline void select_rows(QAbstractItemView* view, const QList<int>& rows) {
  auto* sel = view->selectionModel();
  sel->clearSelection();
  for (int r : rows)
    sel->select(view->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Double-clicks the row as the user does.
inline void open_row(QAbstractItemView* view, int row) {
  emit view->doubleClicked(view->model()->index(row, 0));
}

}  // namespace tamsu::testing
