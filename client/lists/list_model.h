// The rows of a list tab: one per record, plus, in the residents list, a
// blank separator row wherever the next resident belongs to another household.
#pragma once

#include <QAbstractTableModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "client/lists/tab_defs.h"

namespace tamsu::client {

inline constexpr const char* kGapPrefix = "__gap__";

struct ListRow {
  QString id;  // the record's id, or "__gap__N" for a separator
  QStringList cells;
  bool gap() const { return id.startsWith(kGapPrefix); }
};

// The text of a list or printout cell: empty for a missing, null, empty or
// zero value; the houses' map column says whether the house is placed.
QString cell_text(const QString& kind, const QString& column, const QJsonObject& item);

// Whether two consecutive residents are in different households (a separator
// goes between them).
bool household_changes(const QJsonObject& previous, const QJsonObject& next);

// The rows of one page of `def`'s list.
QList<ListRow> list_rows(const TabDef& def, const QJsonArray& items);

class ListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  ListModel(const TabDef& def, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void clear();
  void append(const QList<ListRow>& rows);
  const ListRow& row_at(int row) const { return rows_.at(row); }

 private:
  QStringList headings_;
  QList<ListRow> rows_;
};

}  // namespace tamsu::client
