// The table every list shows its rows in: row selection, the list look,
// and columns of declared widths whose stretching ones share the width the
// others leave over, the way the list pages widen with the window.
#pragma once

#include <QList>
#include <QTableView>

#include "client/lists/columns.h"

namespace tamsu::client {

class ListTable final : public QTableView {
 public:
  // `multi_select`: several rows at once (Ctrl/Shift).
  ListTable(const QList<Column>& columns, bool multi_select, QWidget* parent = nullptr);

  void fit_columns();

 protected:
  bool viewportEvent(QEvent* e) override;

 private:
  QList<int> widths_;
  QList<bool> stretch_;
};

}  // namespace tamsu::client
