/*
 * Converts coordinates in degrees between WGS-84 and GCJ-02 and measures distances on a sphere.
 * Both conversions test the same box first and hand back points outside it untouched. The forward
 * one works out two offsets around 105°E, 35°N and scales them from metres to degrees; the
 * backward one is built on the forward one.
 */
#include "client/map/geo_conv.h"

#include <algorithm>
#include <cmath>

namespace tamsu::client {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kA = 6378245.0;
constexpr double kEe = 0.006693421622965943;

double shift_lat(double x, double y) {
  double d = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
  d += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
  d += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
  d += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
  return d;
}

double shift_lng(double x, double y) {
  double d = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
  d += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
  d += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
  d += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
  return d;
}

}  // namespace

// The negated test makes a NaN coordinate count as outside, so it comes back unshifted.
bool outside_china(double lat, double lng) {
  return !(lng >= 72.004 && lng <= 137.8347 && lat >= 0.8293 && lat <= 55.8271);
}

LatLng wgs84_to_gcj02(double lat, double lng) {
  if (outside_china(lat, lng)) return {lat, lng};
  double d_lat = shift_lat(lng - 105.0, lat - 35.0);
  double d_lng = shift_lng(lng - 105.0, lat - 35.0);
  const double rad = lat / 180.0 * kPi;
  const double s = std::sin(rad);
  const double m = 1 - kEe * s * s;
  const double sq = std::sqrt(m);
  // Metres become degrees over the ellipsoid's radius of curvature along the meridian; the next
  // line uses the radius of the parallel, which shrinks with cos(lat).
  d_lat = (d_lat * 180.0) / ((kA * (1 - kEe)) / (m * sq) * kPi);
  d_lng = (d_lng * 180.0) / (kA / sq * std::cos(rad) * kPi);
  return {lat + d_lat, lng + d_lng};
}

LatLng gcj02_to_wgs84(double lat, double lng) {
  if (outside_china(lat, lng)) return {lat, lng};
  const LatLng g = wgs84_to_gcj02(lat, lng);
  // Takes off the offset found at the input itself: if 30.000 shifts to 30.002, the answer is
  // 29.998.
  return {2 * lat - g.lat, 2 * lng - g.lng};
}

double distance_m(LatLng a, LatLng b) {
  constexpr double kEarth = 6371008.8;
  const double p1 = a.lat * kPi / 180, p2 = b.lat * kPi / 180;
  const double dp = p2 - p1, dl = (b.lng - a.lng) * kPi / 180;
  const double h =
      std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // Rounding can lift the root just above 1 for opposite points, where asin would give NaN.
  return 2 * kEarth * std::asin(std::min(1.0, std::sqrt(h)));
}

}  // namespace tamsu::client
