// The cash book (塔穗账本): the balance of the whole book and this month's
// figures, the entries of a month, type and search with the balance after
// each, and for writers booking, changing and deleting entries.
#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace tamsu::client {

class ListModel;
class ListTable;

class LedgerPage : public Page {
  Q_OBJECT
 public:
  LedgerPage(Workspace& ws, QWidget* parent = nullptr);
  void on_shown() override { load(); }
  void load();

  ListTable* table() const { return table_; }
  ListModel* model() const { return model_; }
  QJsonArray items() const { return items_; }
  QLabel* balance_label() const { return balance_; }
  QLabel* month_label() const { return month_line_; }

 signals:
  void loaded();

 private:
  Workspace& ws_;
  QLabel* balance_ = nullptr;
  QLabel* month_line_ = nullptr;
  QLabel* capped_ = nullptr;
  QLineEdit* month_ = nullptr;
  QComboBox* type_ = nullptr;
  QLineEdit* search_ = nullptr;
  ListTable* table_ = nullptr;
  ListModel* model_ = nullptr;
  QJsonArray items_;
  qint64 listed_ = 0;
  LatestAnswer answers_;

  Params query() const;
  void show_entries(const QJsonObject& answer);
  void show_summary(const QJsonObject& summary);
  // The entry of the selected row; {} when none is selected.
  QJsonObject selected() const;
  void edit_selected();
  void delete_selected();
};

Page* make_ledger_page(const PageContext& context);

}  // namespace tamsu::client
