/*
 * Lists the tile services and builds the address of a tile. tile_sources() starts from a built-in
 * table and replaces a source's host where the settings hold a usable one under its id; tile_url()
 * later joins host and path and fills in the numbers.
 */
#include "client/map/tile_source.h"

#include "client/core/client_settings.h"

namespace tamsu::client {

QUrl TileSource::tile_url(int z, int x, int y) const {
  QString p = path;
  // The order of the placeholders is free: "{z}/{y}/{x}" with z 12, x 3232, y 1682 gives
  // "12/1682/3232".
  p.replace("{x}", QString::number(x)).replace("{y}", QString::number(y)).replace("{z}", QString::number(z));
  return QUrl(host + p);
}

namespace {

// An address a tile can come from: http(s) with a host and nothing but the
// host and port (the path is the source's own).
QString usable_host(const QJsonValue& v) {
  // A value that is not a string becomes empty here and is refused below for want of a host.
  QString text = v.toString().trimmed();
  while (text.endsWith('/')) text.chop(1);
  const QUrl u(text, QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty() || (u.scheme() != "https" && u.scheme() != "http")) return {};
  if (!u.path().isEmpty() || u.hasQuery() || u.hasFragment() || !u.userInfo().isEmpty()) return {};
  return text;
}

}  // namespace

QList<TileSource> tile_sources(const QJsonObject& settings) {
  // Renaming an id would cut a source off from its stored tiles and its host setting.
  QList<TileSource> sources = {
      {"autonavi", "高德卫星（快）", Datum::gcj02, 18, "https://webst01.is.autonavi.com",
       "/appmaptile?style=6&x={x}&y={y}&z={z}"},
      {"esri", "ESRI", Datum::wgs84, 19, "https://server.arcgisonline.com",
       "/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}"},
      {"google", "Google", Datum::wgs84, 20, "https://mt1.google.com",
       "/vt/lyrs=s&hl=zh-CN&x={x}&y={y}&z={z}&s=Ga"},
  };
  const QJsonObject hosts = settings.value(kTileHostsKey).toObject();
  for (TileSource& s : sources)
    if (const QString h = usable_host(hosts.value(s.id)); !h.isEmpty()) s.host = h;
  return sources;
}

QList<TileSource> tile_sources() { return tile_sources(load_settings()); }

}  // namespace tamsu::client
