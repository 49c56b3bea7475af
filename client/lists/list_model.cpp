#include "client/lists/list_model.h"

#include <QBrush>

#include "client/core/palette.h"

namespace tamsu::client {

QList<ListRow> list_rows(const ListDef& def, const QJsonArray& items) {
  QList<ListRow> rows;
  rows.reserve(items.size());
  int gaps = 0;
  QJsonObject previous;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QJsonObject item = items.at(i).toObject();
    if (i > 0 && def.separates(previous, item)) {
      ++gaps;
      rows.append({kGapPrefix + QString::number(gaps), QStringList(def.columns.size(), QString())});
    }
    ListRow row;
    row.id = value_cell_text(item.value("id"));
    row.item = i;
    for (const auto& c : def.columns) row.cells.append(cell_text(c, item));
    rows.append(std::move(row));
    previous = item;
  }
  return rows;
}

ListModel::ListModel(const ListDef& def, QObject* parent) : QAbstractTableModel(parent) {
  for (const auto& c : def.columns) headings_.append(c.heading);
}

// A table has no child rows, so a valid parent must report 0.
int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : headings_.size();
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const ListRow& row = rows_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return row.cells.value(index.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
    // Text and background get the same colour, so the row blends into the page.
    case Qt::ForegroundRole:
      // A separator reads as a gap in the page, not as an empty record.
      if (row.gap()) return QBrush(color("bg"));
      return {};
    default:
      return {};
  }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return headings_.value(section);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rows_.size()) return Qt::NoItemFlags;
  // A gap cannot be selected, so it is never picked as a record.
  if (rows_.at(index.row()).gap()) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void ListModel::clear() {
  if (rows_.isEmpty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void ListModel::append(const QList<ListRow>& rows) {
  if (rows.isEmpty()) return;
  // Qt expects the inclusive range before the data changes: adding 20 rows to 50 announces 50 to
  // 69.
  beginInsertRows({}, rows_.size(), rows_.size() + rows.size() - 1);
  rows_.append(rows);
  endInsertRows();
}

}  // namespace tamsu::client
