// What the house map window shows, as plain functions: a house's label in the
// list and on its marker, the office marker's text, which houses get a
// marker when there are too many, and how a position is written.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "client/map/geo_conv.h"

namespace tamsu::client {

// At most this many house markers, the ones nearest the office first.
inline constexpr int kMaxHouseMarkers = 200;

struct MapHouse {
  qint64 id = 0;
  QString building, unit, room_no, address;
  std::optional<LatLng> pos;  // WGS-84; none unless both coordinates are set

  static MapHouse from_json(const QJsonObject& item);
};

// A coordinate of an answer: a number, or a text holding one; none otherwise.
std::optional<double> coordinate_value(const QJsonValue& v);

// Building, unit and room joined by "-" (empty parts left out), else the
// address; "" when the house has neither.
QString house_core(const MapHouse& h);
// The core, else "房屋#" + id.
QString house_title(const MapHouse& h);
// "●" (placed) or "○", a blank, then the title.
QString house_list_label(const MapHouse& h);
// The core (else "#" + id), cut to 18 characters.
QString house_marker_text(const MapHouse& h);
// Whether the house's label or address holds the trimmed filter (any case).
bool house_matches(const MapHouse& h, const QString& filter);

// The office position of an organisation answer, when it has one.
std::optional<LatLng> office_position(const QJsonObject& org);
// `office_label` (or "村委会"), then "·" + the village name when there is
// one, cut to 20 characters.
QString office_marker_text(const QJsonObject& org);

struct MarkerChoice {
  QList<int> indices;   // into the houses, in drawing order
  bool capped = false;  // more houses had a position than were chosen
};
// The placed houses to draw: all of them up to `cap`; beyond it the `cap`
// nearest the office (squared difference in degrees), or the first `cap`
// without an office.
MarkerChoice houses_to_mark(const QList<MapHouse>& houses, std::optional<LatLng> office,
                            int cap = kMaxHouseMarkers);

// "lat, lng" with six decimals.
QString position_text(LatLng p);

}  // namespace tamsu::client
