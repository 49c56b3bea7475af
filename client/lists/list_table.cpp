/*
 * A table view that shares spare width among its stretching columns. The constructor records each
 * column's width and stretch flag, and fit_columns() recomputes the widths from them whenever the
 * viewport is resized, which also undoes widths the user dragged.
 */
#include "client/lists/list_table.h"

#include <QEvent>
#include <QHeaderView>
#include <algorithm>

#include "client/core/palette.h"

namespace tamsu::client {

ListTable::ListTable(const QList<Column>& columns, bool multi_select, QWidget* parent) : QTableView(parent) {
  for (qsizetype i = 0; i < columns.size(); ++i) {
    widths_.append(columns[i].width);
    // The last column stretches whatever its definition says, so there is a column to take the
    // spare width.
    stretch_.append(columns[i].stretch || i == columns.size() - 1);
  }
  setStyleSheet(table_style());
  setFont(font_ui(10));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(multi_select ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Shown even when the rows fit, so the viewport and the columns keep their width when rows begin
  // to overflow.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(36);
  auto* header = horizontalHeader();
  header->setMinimumSectionSize(48);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  header->setFont(font_ui(10, true));
}

// A viewport of 501 with a fixed 100 and stretching 100 and 200 has 101 to share: the first gets
// 101 * 100 / 300 = 33, the last the remaining 68, so rounding leaves no gap. With too little room
// extra is 0 and the declared widths stand.
void ListTable::fit_columns() {
  int fixed = 0, flexible = 0;
  for (qsizetype i = 0; i < widths_.size(); ++i) (stretch_[i] ? flexible : fixed) += widths_[i];
  const int extra = std::max(0, viewport()->width() - fixed - flexible);
  int given = 0;
  qsizetype last_stretch = -1;
  for (qsizetype i = 0; i < widths_.size(); ++i)
    if (stretch_[i]) last_stretch = i;
  for (qsizetype i = 0; i < widths_.size(); ++i) {
    int w = widths_[i];
    if (stretch_[i] && flexible > 0) {
      const int share = i == last_stretch ? extra - given : extra * widths_[i] / flexible;
      given += share;
      w += share;
    }
    setColumnWidth(static_cast<int>(i), w);
  }
}

bool ListTable::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::Resize) fit_columns();
  return QTableView::viewportEvent(e);
}

}  // namespace tamsu::client
