// The one-card page (一卡通): the register's records with the search, group
// and state filters, the count and one button per state of the summary that
// shows that state's records, the export, the comparison import, the records
// for every living resident, a new record from a resident, editing and
// deleting.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tamsu::client {

struct ListDef;
class ListModel;
class ListTable;
class Workspace;

// The table's columns.
const ListDef& head_cards_list();

// A summary state as its button says it: "正常 12" (no state is 正常).
QString status_button_text(const QJsonObject& by_status);

class HeadCardsPage : public Page {
  Q_OBJECT
 public:
  HeadCardsPage(Workspace& ws, QWidget* parent = nullptr);

  void on_shown() override { load(); }
  // A jump's `status` chooses that state ("全部状态" when it has none).
  void apply_jump(const JumpFilters& filters) override;

  // The list and the summary, side by side; the newest load wins.
  void load();
  // The query of the list as the bar stands.
  Params filter_params() const;
  // Shows the records of one state of the summary.
  void show_status(const QString& status);

  void export_cards();
  void sync_from_residents();
  void add_from_resident();
  void edit_selected();
  void delete_selected();

  ListTable* table() const { return table_; }
  ListModel* model() const { return model_; }
  QJsonArray items() const { return items_; }
  int total() const { return total_; }
  // The summary's buttons, left to right.
  QList<QPushButton*> status_buttons() const { return status_buttons_; }
  QString total_text() const;

 signals:
  // The list and the summary are on the page.
  void loaded();

 private:
  Workspace& ws_;
  QLineEdit* search_ = nullptr;
  QComboBox* group_ = nullptr;
  QComboBox* status_ = nullptr;
  QLabel* total_label_ = nullptr;
  QHBoxLayout* status_row_ = nullptr;
  QList<QPushButton*> status_buttons_;
  ListModel* model_ = nullptr;
  ListTable* table_ = nullptr;
  QJsonArray items_;
  int total_ = -1;
  LatestAnswer loads_;

  QPushButton* button(const QString& text, const QString& name, const QString& style);
  void show_answers(const ApiResult& list, const ApiResult& summary);
  void refill_groups(const QJsonArray& groups);
  void show_summary(const QJsonArray& by_status, qint64 total);
  // The record of the selected row among the loaded items ({} when none is
  // selected); `selected` says whether a row was.
  QJsonObject selected_record(bool* selected) const;
  void open_record(const QJsonObject& record);
};

Page* make_head_cards_page(const PageContext& context);

}  // namespace tamsu::client
