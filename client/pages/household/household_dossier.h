// The household dossier ("一户一档", one file per household): the household
// record, its house, every member's card, the allowance records, visits,
// attachments and changes, with the household operations as buttons. One
// window per household: after an operation, or when the household is opened
// again while its dossier is open, that window is filled afresh in place.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

#include "client/core/api.h"
#include "client/pages/household/card_sections.h"
#include "client/pages/household/household_dialogs.h"
#include "client/pages/household/person_card.h"

namespace tamsu::client {

class Workspace;

class HouseholdDossier : public QObject {
  Q_OBJECT
 public:
  // `focus_resident_id`: the member whose card comes first as the own card
  // (0: none).
  HouseholdDossier(Workspace& ws, qint64 household_id, qint64 focus_resident_id);
  ~HouseholdDossier() override;

  // Fetches the dossier again and fills this window with it; a focus of 0
  // keeps the member the window is focused on.
  void refresh(qint64 focus_resident_id = 0);
  Workspace& workspace() const { return ws_; }

  QDialog* window() const { return window_.shell.win; }
  qint64 household_id() const { return hid_; }
  qint64 focus_id() const { return focus_; }
  PersonGrid* members_grid() const { return members_; }
  // The answer is in and every grid is complete.
  bool settled() const { return settled_; }

 signals:
  void became_settled();

 private:
  Workspace& ws_;
  qint64 hid_;
  qint64 focus_;
  CardWindow window_;
  QJsonObject dossier_;
  // The household's one-card records: the members' bank accounts.
  QJsonArray one_cards_;
  int waiting_ = 0;
  LatestAnswer answers_;
  PersonGrid* members_ = nullptr;
  int grids_pending_ = 0;
  bool filled_ = false;
  bool settled_ = false;

  void load();
  void answered();
  void fill();
  // A member's account from the household's one-card records ("" when none).
  QString account_of(const QJsonObject& member) const;
  void add_lines(const QString& heading, const QStringList& lines, const QString& name);
  PersonGrid* add_grid(QList<PersonGrid::Entry> people, const QString& name);
  void build_actions();
  void check_settled();

  CardHost host();
  DialogOrigin origin(bool refresh = true);
  void add_member();
};

// The household's dossier: the open one, raised and refreshed in place,
// else a new window over whatever is open.
HouseholdDossier* show_household_dossier(Workspace& ws, qint64 household_id, qint64 focus_resident_id = 0);

}  // namespace tamsu::client
