/*
 * Converts between degrees and world pixels with the spherical Mercator formulas; both directions
 * need the same zoom to undo each other.
 */
#include "client/map/web_mercator.h"

#include <algorithm>
#include <cmath>

namespace tamsu::client {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double world_size(int z) { return kTileSize * std::ldexp(1.0, z); }

QPointF to_world(LatLng p, int z) {
  const double size = world_size(z);
  // Mercator's y grows without bound towards the poles; the clamp keeps it within 0 to the world
  // size.
  const double lat = std::clamp(p.lat, -kMaxMercatorLat, kMaxMercatorLat) * kPi / 180.0;
  const double x = (p.lng + 180.0) / 360.0 * size;
  const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / kPi) / 2.0 * size;
  return {x, y};
}

LatLng from_world(QPointF px, int z) {
  const double size = world_size(z);
  const double lng = px.x() / size * 360.0 - 180.0;
  const double n = kPi - 2.0 * kPi * px.y() / size;
  const double lat = 180.0 / kPi * std::atan(std::sinh(n));
  return {lat, lng};
}

}  // namespace tamsu::client
