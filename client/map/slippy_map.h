// A small tiled map (Web Mercator, 256-px tiles): wheel zoom around the
// pointer, drag to pan, a click reported as a map position, and markers with
// a short label. Tiles come from memory, then from the tile cache file, then
// from the source's host, at most six requests at a time. A tile that fails
// (anything but an image) stays blank and is not asked for again while the
// map lives, nor, when the host said 404, for a day after (the cache keeps
// the answer). Positions are in the datum of the current source:
// converting is the caller's business.
#pragma once

#include <QCache>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QSet>
#include <QStaticText>
#include <QWidget>
#include <memory>
#include <optional>

#include "client/map/geo_conv.h"
#include "client/map/tile_cache.h"
#include "client/map/tile_source.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace tamsu::client {

class SlippyMap : public QWidget {
  Q_OBJECT
 public:
  enum class MarkerStyle { house, selected, office };
  struct Marker {
    qint64 id = 0;
    LatLng pos;
    QString text;
    MarkerStyle style = MarkerStyle::house;
  };

  static constexpr int kMaxRequests = 6;
  static constexpr int kMinZoom = 3;

  // `cache_path`: the tile cache file (none when empty).
  explicit SlippyMap(const TileSource& source, const QString& cache_path, QWidget* parent = nullptr);
  ~SlippyMap() override;

  // Changes the imagery; the zoom is brought within the new source's range.
  void set_source(const TileSource& source);
  const TileSource& source() const { return source_; }
  void set_view(LatLng center, int zoom);
  LatLng center() const;
  int zoom() const { return zoom_; }
  // Widget point ↔ map position, in the current view.
  QPointF to_screen(LatLng p) const;
  LatLng to_map(QPointF widget_point) const;

  // Adds or replaces the marker with this id.
  void set_marker(const Marker& marker);
  void remove_marker(qint64 id);
  // Removes every marker that `drop` picks.
  void remove_markers(const std::function<bool(const Marker&)>& drop);
  int marker_count() const { return static_cast<int>(markers_.size()); }
  std::optional<Marker> marker(qint64 id) const;
  QList<Marker> markers() const;

  // What the tile loading has done (for tests and benchmarks).
  int tile_requests() const { return requests_sent_; }
  int tiles_in_flight() const { return static_cast<int>(in_flight_.size()); }
  int most_in_flight() const { return most_in_flight_; }
  // Nothing queued, in flight or waiting to be worked out.
  bool tiles_idle() const { return queue_.isEmpty() && in_flight_.isEmpty() && !refresh_pending_; }
  // The tiles of the current view that are drawn from their own image.
  int visible_tiles_drawn() const;
  int visible_tile_count() const;
  // Asks again for the tiles that failed before (the window's "刷新").
  void retry_failed_tiles();

 signals:
  void clicked(tamsu::client::LatLng pos);
  void view_changed();
  void tiles_settled();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  struct Tile {
    int z = 0, x = 0, y = 0;
  };
  struct Placed {
    Marker marker;
    QPointF world;  // at world_zoom
    int world_zoom = -1;
    QStaticText label;
    bool label_ready = false;
  };

  TileSource source_;
  std::unique_ptr<TileCache> cache_;
  QNetworkAccessManager* net_;
  QCache<QString, QPixmap> memory_;
  QSet<QString> failed_;
  QHash<QNetworkReply*, Tile> in_flight_;
  QSet<QString> in_flight_keys_;
  QList<Tile> queue_;
  bool refresh_pending_ = false;
  bool retry_missing_ = false;
  int requests_sent_ = 0;
  int most_in_flight_ = 0;

  int zoom_ = 12;
  QPointF center_px_;  // world pixels at zoom_
  QHash<qint64, Placed> markers_;

  bool pressed_ = false;
  bool dragging_ = false;
  QPointF press_pos_;
  QPointF last_pos_;
  int wheel_rest_ = 0;

  QString key(const Tile& t) const;
  QList<Tile> visible_tiles() const;
  QPointF top_left() const;
  void view_moved();
  void schedule_refresh();
  void refresh_wanted();
  void pump();
  void request(const Tile& t);
  void finished(QNetworkReply* reply);
  bool accept_image(const Tile& t, const QByteArray& bytes, bool store);
  void zoom_at(int new_zoom, QPointF anchor);
  void draw_tile(QPainter& p, const Tile& t, QPointF at) const;
  void draw_markers(QPainter& p);
};

}  // namespace tamsu::client
