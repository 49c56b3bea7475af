// The rows of a list tab: one per record, plus a blank separator row
// wherever the list separates two consecutive records (the residents of
// different households, say).
#pragma once

#include <QAbstractTableModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "client/lists/list_def.h"

namespace tamsu::client {

inline constexpr const char* kGapPrefix = "__gap__";

struct ListRow {
  QString id;  // the record's id, or "__gap__N" for a separator
  QStringList cells;
  qsizetype item = -1;  // its record's place among the page's items; -1 for a separator
  bool gap() const { return id.startsWith(kGapPrefix); }
};

// The rows of one page of `def`'s list.
QList<ListRow> list_rows(const ListDef& def, const QJsonArray& items);

class ListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  ListModel(const ListDef& def, QObject* parent = nullptr);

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
