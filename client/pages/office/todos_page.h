// The to-do page (待办中心): every computed to-do with its priority, type and
// reference; a double click opens it.
#pragma once

#include <QJsonArray>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QLabel;

namespace tamsu::client {

class RecordTable;

class TodosPage : public Page {
  Q_OBJECT
 public:
  TodosPage(Workspace& ws, QWidget* parent);
  void on_shown() override { load(); }
  void load();

  QJsonArray items() const { return items_; }
  RecordTable* table() const { return table_; }
  QString summary() const;

 signals:
  void loaded();

 private:
  Workspace& ws_;
  QLabel* summary_ = nullptr;
  RecordTable* table_ = nullptr;
  QJsonArray items_;
  LatestAnswer answers_;
};

Page* make_todos(const PageContext& context);

}  // namespace tamsu::client
