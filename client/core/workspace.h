// What list tabs and record dialogs ask of the main window. The main page
// implements it; tests may stand in for it.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include "client/core/session.h"

class QWidget;

namespace tamsu::client {

// The filters a jump from a figure brings to the page it opens, by name:
// flag, life_status, gender, age_min, age_max, special, status, death_from,
// death_to, party_status, party_branch_id, service_status.
using JumpFilters = QMap<QString, QString>;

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
  // A household has one dossier window: when it is open, it is raised and
  // filled afresh (keeping its focus when none is given).
  virtual void open_household_dossier(qint64 household_id, qint64 focus_resident_id = 0) = 0;
  // The resident card ("人员卡片"); likewise one window per resident.
  virtual void open_resident_card(qint64 resident_id) = 0;
  // Shows a page and hands it a jump's filters (the figures that open
  // filtered lists).
  virtual void jump(const QString& kind, const JumpFilters& filters) {
    Q_UNUSED(filters);
    show_kind(kind);
  }
  // Replaces the hint beside the current page's title.
  virtual void set_hint(const QString& hint) { Q_UNUSED(hint); }
  // The change-password dialog, as the "修改密码" row opens it.
  virtual void open_change_password() {}
  // The organisation after the village page saved it: the user record's,
  // the brand and the window title take it.
  virtual void apply_org(const QJsonObject& org) { Q_UNUSED(org); }
  // Forgets the sign-in (token and finance unlock) and goes back to the
  // login page, as after a restore or a clearing replaced the data.
  virtual void sign_out() {}
};

}  // namespace tamsu::client
