/*
 * Stores tile images in an SQLite table through two statements, prepared once and reused for each
 * lookup and store. The constructor ends either with the database and both statements ready or
 * with everything closed and db_ null, which get() and store() test first. A row with an empty
 * image records a tile the host does not have. The connection is opened without SQLite's own
 * locking, so one object must not be used by two threads at once.
 */
#include "client/map/tile_cache.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>

#include "client/core/client_settings.h"

namespace tamsu::client {

QString tile_cache_path() { return QDir(client_data_dir()).filePath("map_tiles.db"); }

TileCache::TileCache(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (sqlite3_open_v2(path.toUtf8().constData(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed as well.
    close();
    return;
  }
  // Several map windows may share the file.
  sqlite3_busy_timeout(db_, 2000);
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=NORMAL;"
      "CREATE TABLE IF NOT EXISTS tiles ("
      " source TEXT NOT NULL, z INTEGER NOT NULL, x INTEGER NOT NULL, y INTEGER NOT NULL,"
      " data BLOB NOT NULL, fetched_at INTEGER NOT NULL,"
      " PRIMARY KEY (source, z, x, y)) WITHOUT ROWID;";
  // The setup has to run before the prepares, which fail while the table does not exist.
  if (sqlite3_exec(db_, setup, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "SELECT data, fetched_at FROM tiles WHERE source=?1 AND z=?2 AND x=?3 AND y=?4",
                         -1, &get_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_,
                         "INSERT OR REPLACE INTO tiles (source, z, x, y, data, fetched_at) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         -1, &put_, nullptr) != SQLITE_OK)
    close();
}

TileCache::~TileCache() { close(); }

// Statements go first, because sqlite3_close() refuses while any are open. Finalizing null does
// nothing, so this also serves a half-opened cache.
void TileCache::close() {
  sqlite3_finalize(get_);
  sqlite3_finalize(put_);
  get_ = put_ = nullptr;
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

namespace {
void bind_key(sqlite3_stmt* s, const QByteArray& source, int z, int x, int y) {
  // SQLITE_TRANSIENT makes SQLite copy the text: the callers pass a temporary that is gone before
  // the statement is stepped.
  sqlite3_bind_text(s, 1, source.constData(), static_cast<int>(source.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(s, 2, z);
  sqlite3_bind_int(s, 3, x);
  sqlite3_bind_int(s, 4, y);
}
}  // namespace

TileCache::Found TileCache::get(const QString& source, int z, int x, int y) {
  Found found;
  if (!db_) return found;
  bind_key(get_, source.toUtf8(), z, x, y);
  if (sqlite3_step(get_) == SQLITE_ROW) {
    const void* data = sqlite3_column_blob(get_, 0);
    const int n = sqlite3_column_bytes(get_, 0);
    // Images do not expire here. An empty row older than the limit leaves the kind at none, so the
    // tile is asked for again.
    if (data && n > 0) {
      found.kind = Found::tile;
      found.image = QByteArray(static_cast<const char*>(data), n);
    } else if (QDateTime::currentSecsSinceEpoch() - sqlite3_column_int64(get_, 1) < kMissingForSeconds) {
      found.kind = Found::missing;
    }
  }
  // The copy above has to be made before this reset, which invalidates the column pointer.
  sqlite3_reset(get_);
  sqlite3_clear_bindings(get_);
  return found;
}

bool TileCache::put(const QString& source, int z, int x, int y, const QByteArray& image) {
  // An empty image would read back as a missing tile.
  if (image.isEmpty()) return false;
  return store(source, z, x, y, image);
}

// A missing tile is stored as an empty image.
bool TileCache::put_missing(const QString& source, int z, int x, int y) { return store(source, z, x, y, {}); }

bool TileCache::store(const QString& source, int z, int x, int y, const QByteArray& image) {
  if (!db_) return false;
  bind_key(put_, source.toUtf8(), z, x, y);
  // A zero-length blob, never NULL, for a missing tile.
  sqlite3_bind_blob(put_, 5, image.isEmpty() ? "" : image.constData(), static_cast<int>(image.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int64(put_, 6, QDateTime::currentSecsSinceEpoch());
  const bool done = sqlite3_step(put_) == SQLITE_DONE;
  sqlite3_reset(put_);
  sqlite3_clear_bindings(put_);
  return done;
}

}  // namespace tamsu::client
