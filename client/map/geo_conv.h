// The datum shift between WGS-84 (what GPS and the service store) and GCJ-02
// (what maps published in mainland China are drawn in), by the published
// formula on the Krasovsky ellipsoid. Points outside China are never shifted.
#pragma once

namespace tamsu::client {

struct LatLng {
  double lat = 0;
  double lng = 0;
};

// Whether the point lies outside the box the shift applies to.
bool outside_china(double lat, double lng);

LatLng wgs84_to_gcj02(double lat, double lng);
// The one-step inverse: within a few metres of the true inverse.
LatLng gcj02_to_wgs84(double lat, double lng);

// Great-circle distance in metres (for checks and tests).
double distance_m(LatLng a, LatLng b);

}  // namespace tamsu::client
