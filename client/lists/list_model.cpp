/*
 * Turns JSON records into rows of text and serves them to a Qt table view. list_rows() builds one
 * cell per column of the tab's definition and, for residents, puts a blank gap row wherever the
 * household changes. The model only stores finished rows: append() adds a batch and clear() drops
 * them, while the headings stay as set at construction. Rows must be built from the same
 * definition as the model, since cells and headings match by position.
 */
#include "client/lists/list_model.h"

#include <QBrush>
#include <QJsonDocument>
#include <cmath>

#include "client/core/palette.h"

namespace tamsu::client {

namespace {

// Null, false and zero all become empty text, so such cells are blank. 3.0 gives "3" and 2.5 gives
// "2.5"; non-empty arrays and objects appear as compact JSON.
QString value_text(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return {};
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QString();
    case QJsonValue::Double: {
      const double d = v.toDouble();
      if (d == 0) return {};
      // JSON does not tell 3 from 3.0; whole numbers read best without a point.
      if (std::floor(d) == d && std::abs(d) < 1e15) return QString::number(static_cast<qint64>(d));
      return QString::number(d, 'g', 15);
    }
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Array:
      return v.toArray().isEmpty()
                 ? QString()
                 : QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return v.toObject().isEmpty()
                 ? QString()
                 : QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
  }
  return {};
}

}  // namespace

QString cell_text(const QString& kind, const QString& column, const QJsonObject& item) {
  // This column is worked out, not read from the record: a house counts as marked only when both
  // coordinates have text.
  if (kind == "houses" && column == "map_mark") {
    const bool placed = !value_text(item.value("lat")).isEmpty() && !value_text(item.value("lng")).isEmpty();
    return placed ? QStringLiteral("已标注") : QStringLiteral("未标注");
  }
  return value_text(item.value(column));
}

// Compares the JSON values themselves: two null households are equal, but the number 5 and the
// string "5" differ.
bool household_changes(const QJsonObject& previous, const QJsonObject& next) {
  return previous.value("household_id") != next.value("household_id");
}

QList<ListRow> list_rows(const TabDef& def, const QJsonArray& items) {
  QList<ListRow> rows;
  rows.reserve(items.size());
  const bool separate = def.kind == "residents";
  int gaps = 0;
  QJsonObject previous;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QJsonObject item = items.at(i).toObject();
    // Only neighbours are compared, so the items should arrive grouped. Households 4, 4, 9 give
    // two rows, a gap and one row; 4, 9, 4 would give two gaps.
    if (separate && i > 0 && household_changes(previous, item)) {
      ++gaps;
      // Gap numbers restart at 1 in each call.
      rows.append({kGapPrefix + QString::number(gaps), QStringList(def.columns.size(), QString())});
    }
    ListRow row;
    row.id = value_text(item.value("id"));
    for (const auto& c : def.columns) row.cells.append(cell_text(def.kind, c, item));
    rows.append(std::move(row));
    previous = item;
  }
  return rows;
}

ListModel::ListModel(const TabDef& def, QObject* parent) : QAbstractTableModel(parent) {
  for (const auto& c : def.columns) headings_.append(def.heading(c));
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
