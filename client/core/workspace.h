// What list tabs and record dialogs ask of the main window. The main page
// implements it; tests may stand in for it.
#pragma once

#include <QJsonArray>
#include <QString>

#include "client/core/session.h"

class QWidget;

namespace tamsu::client {

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual const SignedInUser& user() const = 0;
  // The main page: parent of dialogs and the size they fit to.
  virtual QWidget* main_widget() = 0;
  // Shows a page (menus, titles, loaders as the navigation does).
  virtual void show_kind(const QString& kind) = 0;
  // Reloads a list tab when it has been built; nothing otherwise.
  virtual void reload_list(const QString& kind) = 0;
  // Refills the village-group filters of the list tabs.
  virtual void refresh_group_filters() = 0;
  // The items of the last answer of a list tab (empty when never loaded).
  virtual QJsonArray last_items(const QString& kind) const = 0;
  // The household dossier ("一户一档"), with the card of `focus_resident_id`
  // first and drawn as the own card when it is one of the members (0: none).
  virtual void open_household_dossier(qint64 household_id, qint64 focus_resident_id = 0) = 0;
  // The resident card ("人员卡片").
  virtual void open_resident_card(qint64 resident_id) = 0;
};

}  // namespace tamsu::client
