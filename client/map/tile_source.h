// The satellite tile services the house map cycles through, in order: the
// AutoNavi imagery drawn in GCJ-02, then Esri's and Google's in WGS-84. Their
// hosts are client settings (`map_tile_hosts` in client_settings.json, one
// address per source id) so that a mirror, or a test's own server, can
// stand in; the paths are fixed.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

namespace tamsu::client {

enum class Datum { wgs84, gcj02 };

struct TileSource {
  QString id;     // the cache's key of the source and the settings' key of its host
  QString label;  // said when switching to it
  Datum datum = Datum::wgs84;
  int max_zoom = 18;
  QString host;  // scheme://host[:port], no trailing slash
  QString path;  // with {x}, {y} and {z}

  QUrl tile_url(int z, int x, int y) const;
};

// The sources in their cycle order, their hosts from `settings` (the client
// settings object) where it names a usable http(s) address.
QList<TileSource> tile_sources(const QJsonObject& settings);
// The same from the stored client settings.
QList<TileSource> tile_sources();

// The settings key holding the hosts.
inline constexpr const char* kTileHostsKey = "map_tile_hosts";

}  // namespace tamsu::client
