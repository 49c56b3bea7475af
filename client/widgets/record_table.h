// A read-only table of a page's records with fixed column widths in the
// list look (table_style), the last column taking what width is left; one
// record per row, opened by a double click.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTableWidget>

namespace tamsu::client {

struct TableColumn {
  QString title;
  int width = 100;
};

class RecordTable : public QTableWidget {
  Q_OBJECT
 public:
  RecordTable(const QList<TableColumn>& columns, QWidget* parent = nullptr);

  // Replaces every row; each row's texts in column order.
  void set_rows(const QList<QStringList>& rows);
  // The first selected row; -1 when none.
  int selected_row() const;
  // The text of one cell ("" outside the table).
  QString cell_text(int row, int column) const;

 signals:
  void row_opened(int row);
};

}  // namespace tamsu::client
