// The tiles downloaded before, kept between runs in one SQLite file
// (`map_tiles.db` in the client's roaming folder), keyed by source, zoom and
// tile position. A cache that cannot be opened is simply absent: the map
// then downloads what it shows.
#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace tamsu::client {

class TileCache {
 public:
  // Opens (creating when missing) the file; ok() says whether it worked.
  explicit TileCache(const QString& path);
  ~TileCache();
  TileCache(const TileCache&) = delete;
  TileCache& operator=(const TileCache&) = delete;

  bool ok() const { return db_ != nullptr; }

  struct Found {
    enum Kind { none, tile, missing } kind = none;
    QByteArray image;
  };
  // A tile the host said it has not (404) counts as missing for a day.
  Found get(const QString& source, int z, int x, int y);
  // False when it could not be stored (the map goes on without it).
  bool put(const QString& source, int z, int x, int y, const QByteArray& image);
  bool put_missing(const QString& source, int z, int x, int y);

  static constexpr qint64 kMissingForSeconds = 24 * 3600;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  void close();
  bool store(const QString& source, int z, int x, int y, const QByteArray& image);
};

// map_tiles.db in the client's roaming folder.
QString tile_cache_path();

}  // namespace tamsu::client
