/*
 * Turns the plot list the service sends into display text for the farm page. Each plot becomes one
 * table row, or one row per planting when it has any, and the areas pass through one tolerant
 * reader and one formatter. Two small helpers turn the filter texts into query values, with an
 * empty string meaning no filter. Nothing here keeps state, so the functions can be called in any
 * order.
 */
#include "client/pages/assistant/farm_rows.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

#include "client/core/json_values.h"

namespace tamsu::client {

namespace {

// Accepts a JSON number or a numeric string with spaces around it. Anything else, and also NaN or
// infinity, gives 0 with `ok` false, which lets a caller tell an unreadable value from a real
// zero.
double number_of(const QJsonValue& v, bool* ok = nullptr) {
  bool read = true;
  double d = 0;
  if (v.isDouble()) {
    d = v.toDouble();
  } else if (v.isString()) {
    d = v.toString().trimmed().toDouble(&read);
  } else {
    read = false;
  }
  if (!std::isfinite(d)) read = false;
  if (ok) *ok = read;
  return read ? d : 0;
}

}  // namespace

QString farm_fmt(double v) {
  if (!std::isfinite(v) || std::fabs(v) < 1e-12) return "0";
  QString s = QString::number(v, 'f', 6);
  // Zeros are cut only behind a decimal point, so "35.500000" becomes "35.5" and "10.000000"
  // becomes "10" rather than "1".
  if (s.contains('.')) {
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
  }
  // A tiny negative such as -0.0000001 passes the check above, rounds to "-0.000000" and is cut
  // down to "-0".
  return s == "-0" ? "0" : s;
}

QString farm_fmt(const QJsonValue& v) { return farm_fmt(number_of(v)); }

QList<FarmRow> farm_rows(const QJsonObject& answer) {
  const QJsonArray items = answer.value("items").toArray();
  const QJsonObject plantings = answer.value("plantings").toObject();
  QList<FarmRow> out;
  out.reserve(items.size() * 3);
  for (const QJsonValue& value : items) {
    const QJsonObject plot = value.toObject();
    const qint64 pid = id_of(plot, "id");
    // The planting rows sit in an object keyed by the plot id written in decimal.
    const QJsonArray rows = plantings.value(QString::number(pid)).toArray();
    const double land = number_of(plot.value("land_area"));
    const double split = number_of(plot.value("split_area"));
    bool has_left = false;
    double left = number_of(plot.value("left_area"), &has_left);
    // A readable `left_area` of 0 is kept; only an absent or unreadable one is computed, and land
    // 5 with split 6 then gives 0, not -1.
    if (!has_left) left = std::max(0.0, land - split);
    const QString group = plot.value("group_name").toString();
    const QString household = plot.value("household").toString();
    const QString id_card = plot.value("id_card").toString();
    FarmRow base;
    base.plot_id = pid;
    base.household = household;
    base.multi = rows.size() > 1;
    base.land_area = land;
    if (rows.isEmpty()) {
      FarmRow r = base;
      r.cells = {QString::number(pid),
                 group,
                 household,
                 id_card,
                 farm_fmt(land),
                 farm_fmt(split),
                 farm_fmt(left),
                 QString(),
                 QString(),
                 "0",
                 "0",
                 "0",
                 "0"};
      out.append(r);
      continue;
    }
    for (qsizetype k = 0; k < rows.size(); ++k) {
      const QJsonObject p = rows.at(k).toObject();
      FarmRow r = base;
      r.planting_id = id_of(p, "id");
      const QString area = farm_fmt(p.value("area"));
      const QStringList crops = {farm_fmt(p.value("early_rice")), farm_fmt(p.value("middle_rice")),
                                 farm_fmt(p.value("late_rice")), farm_fmt(p.value("ratoon_rice"))};
      // Both branches give seven cells; the planter, the area and four crops bring them to the 13
      // columns.
      if (k == 0)
        r.cells = {QString::number(pid), group, household, id_card, farm_fmt(land), area, farm_fmt(left)};
      else
        r.cells = {QString(), "〃", household + " 拆", "〃", "〃", area, "—"};
      r.cells << p.value("planter_name").toString() << area << crops;
      out.append(r);
    }
  }
  return out;
}

QString farm_group_param(const QString& choice) {
  const QString c = choice.trimmed();
  if (c.isEmpty() || c == kChooseGroup || c == kAllGroups) return {};
  return c;
}

QString farm_village_param(const QString& choice) {
  const QString c = choice.trimmed();
  return c == kAllVillages ? QString() : c;
}

QString farm_summary_line(const QJsonObject& answer) {
  const QJsonArray items = answer.value("items").toArray();
  double land = 0;
  for (const QJsonValue& v : items) land += number_of(v.toObject().value("land_area"));
  QString group = answer.value("filters").toObject().value("group_name").toString();
  if (group.isEmpty()) group = "当前";
  return group + " · " + QString::number(items.size()) + " 户 · 耕地 " + farm_fmt(land) + " 亩" +
         "　｜　双击编辑；+拆分耕地；表头全种按组一键填稻作";
}

}  // namespace tamsu::client
