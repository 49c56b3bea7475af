// Web Mercator as the tile services cut it: 256-px tiles, 2^z of them across
// at zoom z, the world between latitudes of about ±85.0511°.
#pragma once

#include <QPointF>

#include "client/map/geo_conv.h"

namespace tamsu::client {

inline constexpr int kTileSize = 256;
inline constexpr double kMaxMercatorLat = 85.05112878;

// The width of the world in pixels at zoom z.
double world_size(int z);
// Pixel coordinates of a point at zoom z (x grows east, y grows south).
QPointF to_world(LatLng p, int z);
LatLng from_world(QPointF px, int z);

}  // namespace tamsu::client
