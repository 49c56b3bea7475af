// The resident card ("人员卡片"): one resident's own card beside the box with
// the household's data and the resident's relatives, then the household's
// other members, its deceased members, visits, attachments and changes, and
// the actions. One card per resident: after an operation started from it,
// or when the resident's card is opened again while it is open, that window
// is filled afresh in place.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "client/core/api.h"
#include "client/pages/household/card_layout.h"
#include "client/pages/household/card_sections.h"
#include "client/pages/household/household_dialogs.h"
#include "client/pages/household/person_card.h"

namespace tamsu::client {

class ResidentCard : public QObject {
  Q_OBJECT
 public:
  ResidentCard(Workspace& ws, qint64 resident_id);
  ~ResidentCard() override;

  // Fetches everything again and fills this window with it.
  void refresh();
  Workspace& workspace() const { return ws_; }

  QDialog* window() const { return window_.shell.win; }
  qint64 resident_id() const { return rid_; }
  // The household shown: the resident's, or the one they last belonged to.
  qint64 household_id() const { return hid_; }

  // The panels of the household-and-family box, in order.
  QList<QWidget*> chunks() const { return chunks_; }
  std::optional<BoxFlow> last_flow() const { return last_flow_; }
  int own_width() const { return own_w_; }
  QFrame* own_card() const { return own_card_; }
  // Every answer is in, both grids are complete and the box has flowed.
  bool settled() const { return settled_; }

  // Flows the box into its columns now; unforced, only when its shape
  // changed since the last flow.
  void flow(bool force);

 signals:
  // Every fetch has answered (or failed); the card is being filled.
  void answers_arrived();
  // The card is complete (see settled()).
  void became_settled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Workspace& ws_;
  qint64 rid_;
  qint64 hid_ = 0;
  CardWindow window_;

  QJsonObject resident_;
  QJsonObject specials_;
  QJsonObject dossier_;
  QJsonObject family_;
  QJsonArray benefits_;
  QJsonObject one_card_;
  int waiting_ = 0;
  // One load's fetches share a ticket; a refresh's load makes the older
  // answers stale.
  LatestAnswer loads_;
  LatestAnswer::Ticket load_ = 0;

  int own_w_ = kOwnCardWidth;
  QWidget* left_ = nullptr;
  QWidget* right_ = nullptr;
  QFrame* own_card_ = nullptr;
  QFrame* box_ = nullptr;
  QList<QWidget*> columns_;
  QList<QWidget*> chunks_;
  std::optional<BoxFlow> last_flow_;
  bool shape_known_ = false;  // false: the next flow runs whatever its shape
  bool flowing_ = false;
  QTimer flow_timer_;
  bool pending_force_ = false;
  bool filled_ = false;
  bool flowed_ = false;
  int grids_pending_ = 0;
  bool settled_ = false;

  void load();
  void on_resident(const ApiResult& r);
  void find_one_card();
  // Runs `then` with an answer of the current load only.
  ApiCallback of_this_load(std::function<void(const ApiResult&)> then);
  void answered();
  void fill();
  void build_top_row();
  void build_chunks();
  void build_lower_sections();
  void build_actions();
  PersonGrid* add_grid(const QList<QJsonObject>& people, bool deceased);
  void schedule_flow(bool force, int delay_ms);
  void window_resized();
  void first_flow_done();
  void check_settled();

  // What the card's buttons do to it.
  void open_card(qint64 resident_id);
  void open_dossier();
  CardHost host();
  DialogOrigin origin();
};

// The resident's card: the open one, raised and refreshed in place, else a
// new window over the main page.
ResidentCard* show_resident_card(Workspace& ws, qint64 resident_id);

}  // namespace tamsu::client
