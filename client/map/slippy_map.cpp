/*
 * Draws the map from tiles in memory and loads the others in the background. Moves of the view end
 * in view_moved(), which brings the centre into range and schedules refresh_wanted(); that looks
 * in memory and the cache file and queues the rest. pump() starts requests up to the limit, and
 * finished() files each answer and pumps again. The view is a centre in world pixels at zoom_, so
 * a change of zoom has to recompute center_px_ too. Painting reads memory_ and starts no loading.
 */
#include "client/map/slippy_map.h"

#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "client/map/web_mercator.h"

namespace tamsu::client {

namespace {

// Decoded tiles kept in memory: a few screens' worth (256 KiB each).
constexpr int kMemoryTiles = 192;
constexpr int kTransferTimeoutMs = 15000;
// A press that moves less than this is a click, not a drag.
constexpr double kClickSlop = 4.0;

int tiles_across(int z) { return 1 << z; }

QColor pin_color(SlippyMap::MarkerStyle s) {
  switch (s) {
    case SlippyMap::MarkerStyle::selected:
      return QColor("#12B886");
    case SlippyMap::MarkerStyle::office:
      return QColor("#C8922A");
    case SlippyMap::MarkerStyle::house:
      break;
  }
  return QColor("#E5484D");
}

}  // namespace

// Entries go into memory_ at the default cost of 1, so its limit counts tiles, not bytes.
SlippyMap::SlippyMap(const TileSource& source, const QString& cache_path, QWidget* parent)
    : QWidget(parent), source_(source), net_(new QNetworkAccessManager(this)), memory_(kMemoryTiles) {
  setObjectName("slippy_map");
  setMouseTracking(false);
  setMinimumSize(200, 200);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::OpenHandCursor);
  if (!cache_path.isEmpty()) {
    cache_ = std::make_unique<TileCache>(cache_path);
    // A cache that did not open is dropped here, so the rest of the class tests cache_ alone and
    // need not ask ok() again.
    if (!cache_->ok()) cache_.reset();
  }
  // Loading is merely scheduled by this call: no request starts before the event loop runs.
  set_view({30.5728, 104.0668}, 12);
}

SlippyMap::~SlippyMap() {
  // Answers that arrive while the widget goes are not ours to handle.
  for (QNetworkReply* r : in_flight_.keys()) {
    // abort() can emit finished() at once. Disconnecting first keeps our handler from changing
    // in_flight_ and starting new requests while the map is being destroyed.
    r->disconnect(this);
    r->abort();
    r->deleteLater();
  }
}

// ---- view -------------------------------------------------------------------

QString SlippyMap::key(const Tile& t) const {
  // Tile x 3232, y 1682 at zoom 12 of source esri gives "esri/12/3232/1682". Callers wrap x first,
  // so that copies of the world share one entry; the source id keeps the images and failures of
  // different sources apart.
  return QStringLiteral("%1/%2/%3/%4").arg(source_.id).arg(t.z).arg(t.x).arg(t.y);
}

// Queued tiles carry no source, so any left here would be requested from the new one. Requests
// already under way go on, and finished() sorts them by the id stored on the reply. Markers keep
// their coordinates as they are.
void SlippyMap::set_source(const TileSource& source) {
  const LatLng c = center();
  source_ = source;
  queue_.clear();
  set_view(c, zoom_);
}

void SlippyMap::set_view(LatLng c, int zoom) {
  // The inner max keeps the upper bound from falling below kMinZoom, which std::clamp requires.
  // With a source that ends at 18, a wish for 20 becomes 18.
  zoom_ = std::clamp(zoom, kMinZoom, std::max(kMinZoom, source_.max_zoom));
  center_px_ = to_world(c, zoom_);
  view_moved();
}

LatLng SlippyMap::center() const { return from_world(center_px_, zoom_); }

QPointF SlippyMap::top_left() const { return center_px_ - QPointF(width() / 2.0, height() / 2.0); }

QPointF SlippyMap::to_screen(LatLng p) const { return to_world(p, zoom_) - top_left(); }

LatLng SlippyMap::to_map(QPointF widget_point) const { return from_world(top_left() + widget_point, zoom_); }

void SlippyMap::view_moved() {
  // The world is one strip across: keep the centre within it.
  const double size = world_size(zoom_);
  // fmod keeps the sign of its first argument, hence the correction below: at zoom 3 the world is
  // 2048 px wide, and a centre at -10 becomes 2038. Latitude has no such wrap and is clamped.
  double x = std::fmod(center_px_.x(), size);
  if (x < 0) x += size;
  center_px_ = QPointF(x, std::clamp(center_px_.y(), 0.0, size));
  schedule_refresh();
  update();
  emit view_changed();
}

void SlippyMap::zoom_at(int new_zoom, QPointF anchor) {
  new_zoom = std::clamp(new_zoom, kMinZoom, std::max(kMinZoom, source_.max_zoom));
  if (new_zoom == zoom_) return;
  // The point under the pointer stays under it.
  const LatLng under = to_map(anchor);
  // to_map() above depends on the old zoom_ and centre, so it has to run before this assignment.
  zoom_ = new_zoom;
  const QPointF world = to_world(under, zoom_);
  // Solves to_screen(under) == anchor for the centre. Near the top or bottom of the world
  // view_moved() may still clamp the result, and the point then slides.
  center_px_ = world - anchor + QPointF(width() / 2.0, height() / 2.0);
  view_moved();
}

QList<SlippyMap::Tile> SlippyMap::visible_tiles() const {
  QList<Tile> tiles;
  if (width() <= 0 || height() <= 0) return tiles;
  const QPointF tl = top_left();
  const int n = tiles_across(zoom_);
  const int x0 = static_cast<int>(std::floor(tl.x() / kTileSize));
  // The -1 asks for the last pixel shown, not the one after it: a 512-px view starting at 0 needs
  // columns 0 and 1, since 511 / 256 gives 1.
  const int x1 = static_cast<int>(std::floor((tl.x() + width() - 1) / kTileSize));
  // Rows stop at the edges of the world, while columns run on past them because the world repeats
  // sideways.
  const int y0 = std::max(0, static_cast<int>(std::floor(tl.y() / kTileSize)));
  const int y1 = std::min(n - 1, static_cast<int>(std::floor((tl.y() + height() - 1) / kTileSize)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) tiles.push_back({zoom_, x, y});
  // The middle of the view first.
  const QPointF mid = center_px_ / kTileSize - QPointF(0.5, 0.5);
  // The half tile taken off mid makes up for indexes naming a tile's corner: a view centred on
  // tile 5 has its middle at 5.5, so mid is 5.0 and that tile sorts first. The order carries over
  // to the request queue.
  std::sort(tiles.begin(), tiles.end(), [&](const Tile& a, const Tile& b) {
    const double da = std::hypot(a.x - mid.x(), a.y - mid.y());
    const double db = std::hypot(b.x - mid.x(), b.y - mid.y());
    return da < db;
  });
  return tiles;  // x may lie outside 0..n-1: drawn there, fetched wrapped
}

int SlippyMap::visible_tile_count() const { return static_cast<int>(visible_tiles().size()); }

int SlippyMap::visible_tiles_drawn() const {
  const int n = tiles_across(zoom_);
  int drawn = 0;
  for (const Tile& t : visible_tiles())
    if (memory_.contains(key({t.z, ((t.x % n) + n) % n, t.y}))) ++drawn;
  return drawn;
}

// ---- tiles ------------------------------------------------------------------

void SlippyMap::schedule_refresh() {
  if (refresh_pending_) return;
  refresh_pending_ = true;
  // Coalesces the many moves of a drag into one look at the view.
  QTimer::singleShot(0, this, [this] {
    // Has to be cleared before the call below, since tiles_idle() is false while it is set and
    // tiles_settled could not be emitted from there.
    refresh_pending_ = false;
    refresh_wanted();
  });
}

void SlippyMap::refresh_wanted() {
  const int n = tiles_across(zoom_);
  QList<Tile> wanted;
  QSet<QString> seen;
  bool drew_new = false;
  for (Tile t : visible_tiles()) {
    // In C++ the remainder of a negative number is negative, so n is added before the second %:
    // with n = 8, column -1 becomes 7.
    t.x = ((t.x % n) + n) % n;
    const QString k = key(t);
    // A widget wider than the world shows the same tile more than once, and after wrapping those
    // copies share a key.
    if (seen.contains(k)) continue;
    seen.insert(k);
    if (memory_.contains(k) || failed_.contains(k) || in_flight_keys_.contains(k)) continue;
    if (cache_) {
      const TileCache::Found found = cache_->get(source_.id, t.z, t.x, t.y);
      // A remembered 404 is treated like a failure of this run and costs no request, unless a
      // retry was asked for.
      if (found.kind == TileCache::Found::missing && !retry_missing_) {
        failed_.insert(k);
        continue;
      }
      // The bytes came from the cache, so they are not stored again. If they do not decode, the
      // tile falls through and is requested from the host.
      if (found.kind == TileCache::Found::tile && accept_image(t, found.image, false)) {
        drew_new = true;
        continue;
      }
    }
    wanted.push_back(t);
  }
  // A retry looks past remembered 404s for this one pass; tiles out of view now are not covered by
  // it.
  retry_missing_ = false;
  // What left the view is no longer asked for; what is on its way may land.
  queue_ = wanted;
  if (drew_new) update();
  pump();
  if (tiles_idle()) emit tiles_settled();
}

void SlippyMap::pump() {
  while (in_flight_.size() < kMaxRequests && !queue_.isEmpty()) request(queue_.takeFirst());
}

void SlippyMap::request(const Tile& t) {
  QNetworkRequest req(source_.tile_url(t.z, t.x, t.y));
  req.setHeader(QNetworkRequest::UserAgentHeader, "TamsuClient/1.0");
  // Without a limit, a stalled request would hold one of the kMaxRequests places. A timeout ends
  // in finished() as an error and frees it.
  req.setTransferTimeout(kTransferTimeoutMs);
  QNetworkReply* reply = net_->get(req);
  // The source of the request, in case the user switches before it lands.
  reply->setProperty("tile_source", source_.id);
  in_flight_.insert(reply, t);
  in_flight_keys_.insert(key(t));
  ++requests_sent_;
  most_in_flight_ = std::max(most_in_flight_, static_cast<int>(in_flight_.size()));
  connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void SlippyMap::finished(QNetworkReply* reply) {
  reply->deleteLater();
  // Taking the entry out frees its place before pump() runs below.
  const Tile t = in_flight_.take(reply);
  const QString source = reply->property("tile_source").toString();
  // Built from the id stored on the reply, not by key(), which would use the current source and
  // miss the entry after a switch.
  const QString k = QStringLiteral("%1/%2/%3/%4").arg(source).arg(t.z).arg(t.x).arg(t.y);
  in_flight_keys_.remove(k);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray bytes =
      reply->error() == QNetworkReply::NoError && status == 200 ? reply->readAll() : QByteArray();
  // The host has no such tile: it stays blank, and is not asked for again
  // for a while, here or in the next window.
  if (status == 404 && cache_) cache_->put_missing(source, t.z, t.x, t.y);
  if (source == source_.id) {
    // A reply with status 200 that is not an image, such as an HTML page, ends up here too,
    // because it does not decode.
    if (bytes.isEmpty() || !accept_image(t, bytes, true)) failed_.insert(k);
    update();
  } else if (!bytes.isEmpty() && cache_) {
    // Switched away meanwhile: the tile is still worth keeping on disk.
    cache_->put(source, t.z, t.x, t.y, bytes);
  }
  pump();
  if (tiles_idle()) emit tiles_settled();
}

// Works under the current source's id, so a tile of another source must not come here; finished()
// checks that first. The bytes go to disk as received, after decoding has shown them to be an
// image.
bool SlippyMap::accept_image(const Tile& t, const QByteArray& bytes, bool store) {
  auto pix = std::make_unique<QPixmap>();
  if (!pix->loadFromData(bytes) || pix->isNull()) return false;
  if (store && cache_) cache_->put(source_.id, t.z, t.x, t.y, bytes);
  // The cache takes over the pixmap and deletes it when it is pushed out, so pointers from
  // memory_.object() must not be kept across an insert.
  memory_.insert(key(t), pix.release());
  return true;
}

// Clearing failed_ alone would not bring back tiles with a stored 404: the next pass would read it
// and mark them failed again.
void SlippyMap::retry_failed_tiles() {
  failed_.clear();
  retry_missing_ = true;
  schedule_refresh();
}

// ---- markers ----------------------------------------------------------------

void SlippyMap::set_marker(const Marker& marker) {
  // A fresh Placed also discards the cached pixel position and label, so a changed position or
  // text is worked out anew at the next paint.
  Placed p;
  p.marker = marker;
  markers_.insert(marker.id, p);
  update();
}

void SlippyMap::remove_marker(qint64 id) {
  if (markers_.remove(id)) update();
}

void SlippyMap::remove_markers(const std::function<bool(const Marker&)>& drop) {
  for (auto it = markers_.begin(); it != markers_.end();)
    it = drop(it->marker) ? markers_.erase(it) : std::next(it);
  update();
}

std::optional<SlippyMap::Marker> SlippyMap::marker(qint64 id) const {
  auto it = markers_.constFind(id);
  if (it == markers_.constEnd()) return std::nullopt;
  return it->marker;
}

QList<SlippyMap::Marker> SlippyMap::markers() const {
  QList<Marker> all;
  // The order is that of the hash, so callers can't rely on it.
  for (const Placed& p : markers_) all.push_back(p.marker);
  return all;
}

// ---- painting ---------------------------------------------------------------

void SlippyMap::draw_tile(QPainter& p, const Tile& t, QPointF at) const {
  const int n = tiles_across(t.z);
  const int wx = ((t.x % n) + n) % n;
  const QRectF target(at, QSizeF(kTileSize, kTileSize));
  if (const QPixmap* pix = memory_.object(key({t.z, wx, t.y}))) {
    p.drawPixmap(target, *pix, QRectF(pix->rect()));
    return;
  }
  // Until it comes, a coarser tile already in memory stands in, enlarged.
  for (int up = 1; up <= 4 && t.z - up >= 0; ++up) {
    // Tile x 13, y 6 seen from two levels up: scale is 4, the parent is 3, 1 and a 256-px image
    // gives parts of 64 px, so the piece starts at 64, 128.
    const int scale = 1 << up;
    const Tile parent{t.z - up, wx / scale, t.y / scale};
    if (const QPixmap* pix = memory_.object(key(parent))) {
      const double part = static_cast<double>(pix->width()) / scale;
      const QRectF src((wx % scale) * part, (t.y % scale) * part, part, part);
      p.drawPixmap(target, *pix, src);
      return;
    }
  }
}

void SlippyMap::draw_markers(QPainter& p) {
  const QPointF tl = top_left();
  const double size = world_size(zoom_);
  // The margin is widest on the left because labels extend to the right of the dot: a dot just off
  // that edge can still have its text in view.
  const QRectF bounds = QRectF(rect()).adjusted(-160, -40, 40, 40);
  QFont f = font();
  f.setPointSizeF(9);
  p.setFont(f);
  // The office last, so that it stays on top.
  QList<Placed*> order;
  order.reserve(markers_.size());
  Placed* office = nullptr;
  for (Placed& m : markers_) {
    if (m.marker.style == MarkerStyle::office)
      office = &m;
    else if (m.marker.style == MarkerStyle::selected)
      order.push_back(&m);
    else
      order.push_front(&m);
  }
  if (office) order.push_back(office);
  for (Placed* m : order) {
    // World pixels depend on the zoom but not on panning, so during a drag the projection is not
    // repeated.
    if (m->world_zoom != zoom_) {
      m->world = to_world(m->marker.pos, zoom_);
      m->world_zoom = zoom_;
    }
    // With the centre at x = 10 in a 2048-px world and a widget 800 px wide, a marker at 2040
    // first lands at 2430; taking off one world puts it at 382, just left of the middle.
    QPointF at = m->world - tl;
    // The copy of the world nearest the view.
    if (at.x() < -size / 2) at.rx() += size;
    if (at.x() > width() + size / 2) at.rx() -= size;
    if (!bounds.contains(at)) continue;
    // The layout is done once per marker, with the painter's own font, so that size() fits the
    // text drawn. As plain text, a label holding "<b>" is shown literally.
    if (!m->label_ready) {
      m->label.setText(m->marker.text);
      m->label.setTextFormat(Qt::PlainText);
      m->label.prepare(QTransform(), f);
      m->label_ready = true;
    }
    const QColor c = pin_color(m->marker.style);
    const double r = m->marker.style == MarkerStyle::house ? 5 : 7;
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(c);
    p.drawEllipse(at, r, r);
    if (!m->marker.text.isEmpty()) {
      const QSizeF s = m->label.size();
      const QRectF box(at.x() + r + 3, at.y() - s.height() / 2 - 1, s.width() + 6, s.height() + 2);
      p.fillRect(box, QColor(0, 0, 0, 150));
      p.setPen(m->marker.style == MarkerStyle::house ? QColor("#FFFFFF") : c.lighter(150));
      p.drawStaticText(box.topLeft() + QPointF(3, 1), m->label);
    }
  }
}

void SlippyMap::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // WA_OpaquePaintEvent means Qt does not erase the widget first, so each pixel has to be painted
  // here, including those without a tile.
  p.fillRect(rect(), QColor("#111111"));
  const QPointF tl = top_left();
  for (const Tile& t : visible_tiles()) draw_tile(p, t, QPointF(t.x * kTileSize, t.y * kTileSize) - tl);
  p.setRenderHint(QPainter::Antialiasing, true);
  draw_markers(p);
}

// The centre stays put when the size changes, so view_changed is not emitted; newly uncovered
// tiles still have to be fetched.
void SlippyMap::resizeEvent(QResizeEvent*) { schedule_refresh(); }

// ---- input ------------------------------------------------------------------

void SlippyMap::wheelEvent(QWheelEvent* e) {
  // One notch of a common wheel is 120, and finer devices send less at a time. The remainder is
  // kept: three events of 50 make 150, which zooms one step and leaves 30.
  wheel_rest_ += e->angleDelta().y();
  int steps = wheel_rest_ / 120;
  if (steps == 0) return;
  wheel_rest_ -= steps * 120;
  zoom_at(zoom_ + steps, e->position());
  e->accept();
}

void SlippyMap::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  dragging_ = false;
  press_pos_ = last_pos_ = e->position();
}

void SlippyMap::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  // Once a drag has begun this test is passed over, so moving back near the start does not turn it
  // into a click.
  if (!dragging_ && (e->position() - press_pos_).manhattanLength() < kClickSlop) return;
  if (!dragging_) setCursor(Qt::ClosedHandCursor);
  dragging_ = true;
  // The centre moves against the pointer, so the map follows it. last_pos_ still holds the press
  // position at first, so the distance within the slop is not lost.
  center_px_ -= e->position() - last_pos_;
  last_pos_ = e->position();
  view_moved();
}

void SlippyMap::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (dragging_) {
    setCursor(Qt::OpenHandCursor);
    dragging_ = false;
    return;
  }
  emit clicked(to_map(e->position()));
}

}  // namespace tamsu::client
