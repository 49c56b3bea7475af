/*
 * Turns house and organisation JSON into the positions, labels and marker choices of the map. The
 * functions keep no state, and the labels build on one another: house_core supplies the title and
 * the marker text, and the title supplies the list label that the filter searches.
 */
#include "client/pages/registry/house_map_rules.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tamsu::client {

std::optional<double> coordinate_value(const QJsonValue& v) {
  double d = 0;
  if (v.isDouble()) {
    d = v.toDouble();
  } else if (v.isString()) {
    bool ok = false;
    // The text " 30.5 " gives 30.5, while an empty text fails the conversion and gives none.
    d = v.toString().trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // The text conversion also accepts "nan" and "inf", which must not reach the map's arithmetic.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

MapHouse MapHouse::from_json(const QJsonObject& item) {
  MapHouse h;
  h.id = item.value("id").toInteger();
  h.building = item.value("building").toString();
  h.unit = item.value("unit").toString();
  h.room_no = item.value("room_no").toString();
  h.address = item.value("address").toString();
  const auto lat = coordinate_value(item.value("lat"));
  const auto lng = coordinate_value(item.value("lng"));
  // One coordinate alone leaves the house unplaced, so code that sees `pos` can rely on both.
  if (lat && lng) h.pos = LatLng{*lat, *lng};
  return h;
}

QString house_core(const MapHouse& h) {
  QStringList parts;
  // Building "3栋", a blank unit and room "201" give "3栋-201", with no doubled dash for the gap.
  for (const QString& p : {h.building, h.unit, h.room_no})
    if (!p.trimmed().isEmpty()) parts << p.trimmed();
  if (!parts.isEmpty()) return parts.join('-');
  return h.address.trimmed();
}

QString house_title(const MapHouse& h) {
  const QString core = house_core(h);
  return core.isEmpty() ? QStringLiteral("房屋#%1").arg(h.id) : core;
}

QString house_list_label(const MapHouse& h) {
  return (h.pos ? QStringLiteral("● ") : QStringLiteral("○ ")) + house_title(h);
}

QString house_marker_text(const MapHouse& h) {
  const QString core = house_core(h);
  return (core.isEmpty() ? QStringLiteral("#%1").arg(h.id) : core).left(18);
}

bool house_matches(const MapHouse& h, const QString& filter) {
  const QString f = filter.trimmed();
  if (f.isEmpty()) return true;
  // The address is searched separately because the label shows it only when building, unit and
  // room are all blank.
  return house_list_label(h).contains(f, Qt::CaseInsensitive) || h.address.contains(f, Qt::CaseInsensitive);
}

std::optional<LatLng> office_position(const QJsonObject& org) {
  const auto lat = coordinate_value(org.value("office_lat"));
  const auto lng = coordinate_value(org.value("office_lng"));
  if (!lat || !lng) return std::nullopt;
  return LatLng{*lat, *lng};
}

QString office_marker_text(const QJsonObject& org) {
  QString label = org.value("office_label").toString().trimmed();
  if (label.isEmpty()) label = QStringLiteral("村委会");
  const QString village = org.value("village_name").toString().trimmed();
  if (!village.isEmpty()) label += QStringLiteral("·") + village;
  return label.left(20);
}

MarkerChoice houses_to_mark(const QList<MapHouse>& houses, std::optional<LatLng> office, int cap) {
  MarkerChoice c;
  for (int i = 0; i < houses.size(); ++i)
    if (houses[i].pos) c.indices << i;
  // Up to the cap the indices keep the list's order and no distance is computed.
  if (c.indices.size() <= cap) return c;
  c.capped = true;
  if (office) {
    const auto d2 = [&](int i) {
      // Only placed houses were indexed, so `pos` can be dereferenced. An offset of 0.003 and
      // 0.004 degrees gives 0.000025; the root is not needed for comparing.
      const LatLng p = *houses[i].pos;
      return (p.lat - office->lat) * (p.lat - office->lat) + (p.lng - office->lng) * (p.lng - office->lng);
    };
    // Houses at equal distance keep their list order, so the same input yields the same choice at
    // the cut.
    std::stable_sort(c.indices.begin(), c.indices.end(), [&](int a, int b) { return d2(a) < d2(b); });
  }
  c.indices.resize(cap);
  return c;
}

QString position_text(LatLng p) {
  return QString::number(p.lat, 'f', 6) + ", " + QString::number(p.lng, 'f', 6);
}

}  // namespace tamsu::client
