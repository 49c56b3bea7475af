#include "insurance/check_rows.h"

#include <QHash>

namespace tamsu::insurance {

void CheckRow::take_store(const PersonSummary* p) {
  status = p ? (p->status.isEmpty() ? QString(kPending) : p->status) : QString(kPending);
  insure_status = p ? p->insure_status : QString();
  person_type = p ? p->person_type : QString();
  insure_place = p ? p->insure_place : QString();
  fee_periods = p ? p->fee_periods : QString();
  personal_pay = p ? p->personal_pay : QString();
  fiscal_sub = p ? p->fiscal_sub : QString();
  national_status = p ? p->national_status : QString();
  note = p ? page_preview(*p, 80) : QString();
  db_person_id = p ? p->id : 0;
}

QList<CheckRow> build_rows(const QList<QJsonObject>& residents, const QList<PersonSummary>& stored) {
  QHash<QString, const PersonSummary*> by_id_card;
  for (const PersonSummary& p : stored) by_id_card.insert(p.id_card, &p);
  QList<CheckRow> rows;
  rows.reserve(residents.size());
  for (const QJsonObject& r : residents) {
    CheckRow row;
    const QJsonValue id = r.value("id");
    row.id = id.isDouble() ? QString::number(id.toInteger()) : id.toString();
    row.name = r.value("name").toString();
    row.id_card = r.value("id_card").toString().trimmed();
    row.phone = r.value("phone").toString();
    row.group_name = r.value("group_name").toString();
    row.take_store(row.id_card.isEmpty() ? nullptr : by_id_card.value(row.id_card));
    rows << std::move(row);
  }
  return rows;
}

const QList<CheckColumn>& check_columns() {
  static const QList<CheckColumn> columns = {
      {"name", "姓名", 60, false},
      {"id_card", "身份证号", 130, false},
      {"group_name", "小组", 50, false},
      {"insure_status", "参保状态", 70, false},
      {"person_type", "人员类型", 70, false},
      {"insure_place", "参保地", 90, true},
      {"fee_periods", "费款所属期", 100, true},
      {"personal_pay", "个人实缴", 70, false},
      {"fiscal_sub", "财政补助", 70, false},
      {"national_status", "全国参保状态", 80, false},
      {"status", "收录", 55, false},
      {"note", "摘要", 120, true},
  };
  return columns;
}

void CheckRowsModel::set_rows(QList<const CheckRow*> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int CheckRowsModel::row_of(const QString& id) const {
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_[i]->id == id) return i;
  return -1;
}

QVariant CheckRowsModel::data(const QModelIndex& index, int role) const {
  const CheckRow* r = row_at(index.row());
  if (!r || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  switch (index.column()) {
    case 0:
      return r->name;
    case 1:
      return r->id_card;
    case 2:
      return r->group_name;
    case 3:
      return r->insure_status;
    case 4:
      return r->person_type;
    case 5:
      return r->insure_place;
    case 6:
      return r->fee_periods;
    case 7:
      return r->personal_pay;
    case 8:
      return r->fiscal_sub;
    case 9:
      return r->national_status;
    case 10:
      return r->status;
    case 11:
      return r->note;
    default:
      return {};
  }
}

QVariant CheckRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= check_columns().size())
    return {};
  return QString::fromUtf8(check_columns()[section].header);
}

}  // namespace tamsu::insurance
