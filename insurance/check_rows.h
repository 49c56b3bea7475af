// The verification tab's list: one row per resident with what the store
// holds for them, and the table model that shows the rows the status
// filter lets through, in the 12 columns of the tab.
#pragma once

#include <QAbstractTableModel>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "insurance/capture_store.h"

namespace tamsu::insurance {

struct CheckRow {
  QString id;  // the service's resident id, as text
  QString name, id_card, phone, group_name;
  QString status = kPending;  // the store's, "待查" when absent
  QString insure_status, person_type, insure_place, fee_periods, personal_pay, fiscal_sub, national_status;
  QString note;  // the store's one-line summary, at most 80 characters
  qint64 db_person_id = 0;

  // A number the insurance site can be asked about: not empty, not masked.
  bool has_id_card() const { return !id_card.isEmpty() && !id_card.contains('*'); }
  // Takes the store's fields of the person (the defaults when `p` is null).
  void take_store(const PersonSummary* p);
};

// One row per resident of `residents` (the service's items), in that
// order, with the store's fields looked up by identity number.
QList<CheckRow> build_rows(const QList<QJsonObject>& residents, const QList<PersonSummary>& stored);

struct CheckColumn {
  const char* key;
  const char* header;
  int width;
  bool stretch;
};
const QList<CheckColumn>& check_columns();

class CheckRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void set_rows(QList<const CheckRow*> rows);
  const CheckRow* row_at(int row) const { return row >= 0 && row < rows_.size() ? rows_[row] : nullptr; }
  int row_of(const QString& id) const;

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_.size(); }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(check_columns().size());
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QList<const CheckRow*> rows_;
};

}  // namespace tamsu::insurance
