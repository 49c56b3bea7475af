// What the farm page shows of the service's plot list, as plain functions:
// the number format, the table rows of the plots and their planting rows
// (a split plot's later rows in ditto form), the filters sent, and the line
// above the table.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace tamsu::client {

// An area as the farm page writes it: "0" when unreadable or below 1e-12 in
// magnitude, else with at most six decimals and no trailing zeros or point.
QString farm_fmt(const QJsonValue& v);
QString farm_fmt(double v);

// The choices' texts that filter nothing.
inline constexpr const char* kAllVillages = "全部村";
inline constexpr const char* kChooseGroup = "请选择组别";
inline constexpr const char* kAllGroups = "全部组别";

// One table row: a planting row with its plot, or a plot without rows.
struct FarmRow {
  qint64 plot_id = 0;
  qint64 planting_id = 0;  // 0 for a plot without rows
  QString household;
  bool multi = false;  // the plot has several rows
  double land_area = 0;
  QStringList cells;  // the 13 columns of the table
};

// The rows of a /api/farm/plots answer, plot by plot, each plot's planting
// rows in their order.
QList<FarmRow> farm_rows(const QJsonObject& answer);

// The group a choice's text names for the service ("" for none).
QString farm_group_param(const QString& choice);
QString farm_village_param(const QString& choice);

// "1组 · 12 户 · 耕地 35.5 亩　｜　双击编辑；…": the group the service used
// (or "当前"), the plots and their land.
QString farm_summary_line(const QJsonObject& answer);

}  // namespace tamsu::client
