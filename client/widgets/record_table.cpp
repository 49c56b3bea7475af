/*
 * Builds the table's columns and look once, then refills the cells with plain texts on demand.
 * Titles and starting widths come from the constructor, so set_rows touches only the rows, and
 * selected_row and cell_text read whatever stands there at the time.
 */
#include "client/widgets/record_table.h"

#include <QHeaderView>

#include "client/core/palette.h"

namespace tamsu::client {

RecordTable::RecordTable(const QList<TableColumn>& columns, QWidget* parent) : QTableWidget(parent) {
  setColumnCount(static_cast<int>(columns.size()));
  QStringList titles;
  for (const auto& c : columns) titles << c.title;
  setHorizontalHeaderLabels(titles);
  for (int i = 0; i < columns.size(); ++i) setColumnWidth(i, columns[i].width);
  setStyleSheet(table_style());
  setFont(font_ui(10));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(36);
  auto* header = horizontalHeader();
  header->setMinimumSectionSize(48);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setStretchLastSection(true);
  header->setHighlightSections(false);
  header->setFont(font_ui(10, true));
  connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { emit row_opened(row); });
}

void RecordTable::set_rows(const QList<QStringList>& rows) {
  // Deletes the old items but keeps the headers. Without it a shorter new row would leave earlier
  // text standing in the cells it does not reach.
  clearContents();
  setRowCount(static_cast<int>(rows.size()));
  // Texts beyond the last column are dropped and a short row leaves cells without an item: with 3
  // columns, a row of 5 texts shows its first 3.
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < columnCount() && c < rows[r].size(); ++c)
      setItem(r, c, new QTableWidgetItem(rows[r][c]));
}

int RecordTable::selected_row() const {
  const auto rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

QString RecordTable::cell_text(int row, int column) const {
  // Null for a position outside the table and also for a cell that set_rows left without an item.
  const QTableWidgetItem* it = item(row, column);
  return it ? it->text() : QString();
}

}  // namespace tamsu::client
