// The reimbursement register (村账报账登记): the clerk's claims by stage
// with the five stage figures, and for writers registering, changing,
// deleting, moving a claim a stage on or back, combining pending claims
// into one invoice, and the cost items.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace tamsu::client {

class ListModel;
class ListTable;

class ReimbursePage : public Page {
  Q_OBJECT
 public:
  ReimbursePage(Workspace& ws, QWidget* parent = nullptr);
  void on_shown() override { load(); }
  void load();

  // The stage shown ("pending" … "paid"), and showing another (and loading it).
  QString stage() const { return stage_; }
  void show_stage(const QString& key);

  ListTable* table() const { return table_; }
  ListModel* model() const { return model_; }
  QJsonArray items() const { return items_; }
  QStringList cost_items() const { return cost_items_; }
  QPushButton* stage_cell(const QString& key) const { return cells_.value(key); }

 signals:
  void loaded();

 private:
  Workspace& ws_;
  QString stage_ = "pending";
  QMap<QString, QPushButton*> cells_;
  QButtonGroup* switch_ = nullptr;
  QLineEdit* search_ = nullptr;
  ListTable* table_ = nullptr;
  ListModel* model_ = nullptr;
  QJsonArray items_;
  QStringList cost_items_;
  LatestAnswer answers_;

  void show_claims(const QJsonArray& items);
  void show_summary(const QJsonObject& summary);
  // The claims of the selected rows, in table order.
  QList<QJsonObject> selected() const;
  void edit_selected();
  void delete_selected();
  void move_selected(bool forward);
  void bundle_selected();
};

Page* make_reimburse_page(const PageContext& context);

}  // namespace tamsu::client
