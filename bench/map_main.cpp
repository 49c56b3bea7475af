// The house map's own figures: how long one frame with 350 labelled markers
// takes to paint (over tiles already in memory), how many tile requests run
// at once, and how many requests reopening a seen view sends (served from
// the tile cache file), against the local tile stand-in.
// Usage: tamsu-map-bench [FRAMES]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/fake_tile_server.h"
#include "client/map/slippy_map.h"
#include "client/map/tile_source.h"

using namespace tamsu::client;

namespace {

bool wait_for(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
  tamsu::testing::FakeTileServer tiles;
  tiles.delay_ms = 20;
  tiles.missing = [](const QString&, int, int x, int y) { return (x * 7 + y) % 11 == 0; };
  QTemporaryDir dir;
  const QString cache = dir.filePath("map_tiles.db");
  const TileSource source = tile_sources(tiles.settings()).first();
  const LatLng centre{30.5728, 104.0668};
  constexpr int kZoom = 16;

  SlippyMap map(source, cache);
  map.resize(820, 700);
  map.show();
  map.set_view(centre, kZoom);
  // 350 houses over the view, each with a label of a building and a room.
  for (int i = 0; i < 350; ++i) {
    const QPointF at(20 + (i % 25) * 31.0, 20 + (i / 25) * 47.0);
    SlippyMap::Marker m;
    m.id = i + 1;
    m.pos = map.to_map(at);
    m.text = QStringLiteral("%1栋-%2单元-%3").arg(1 + i / 40).arg(1 + i % 3).arg(101 + i);
    m.style = i == 7 ? SlippyMap::MarkerStyle::selected : SlippyMap::MarkerStyle::house;
    map.set_marker(m);
  }
  QElapsedTimer load;
  load.start();
  if (!wait_for([&] { return map.tiles_idle(); }, 30000)) {
    std::fprintf(stderr, "tiles did not come\n");
    return 1;
  }
  const qint64 load_ms = load.elapsed();
  const int first_requests = map.tile_requests();

  QImage frame(map.size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    QElapsedTimer t;
    t.start();
    map.render(&frame);
    ms.push_back(t.nsecsElapsed() / 1e6);
  }

  // Reopening: a new map on the same view, the same cache file.
  SlippyMap again(source, cache);
  again.resize(820, 700);
  again.show();
  again.set_view(centre, kZoom);
  wait_for([&] { return again.tiles_idle(); }, 30000);
  QCoreApplication::processEvents();

  std::printf("markers painted per frame: %d (all in view)\n", map.marker_count());
  std::printf("first frame (labels laid out): %.2f ms\n", ms.front());
  std::printf("frame paint time over %d frames: median %.2f ms, p95 %.2f ms, max %.2f ms (target <= 16 ms)\n",
              frames, percentile(ms, 0.5), percentile(ms, 0.95), percentile(ms, 1.0));
  std::printf("first view: %d tiles in view, %d requests (%d answered 404), %lld ms until settled\n",
              map.visible_tile_count(), first_requests,
              static_cast<int>(std::count_if(tiles.hits.begin(), tiles.hits.end(),
                                             [](const auto& h) { return h.status == 404; })),
              static_cast<long long>(load_ms));
  std::printf("tile requests at once: at most %d (limit %d)\n",
              std::max(map.most_in_flight(), tiles.most_open), SlippyMap::kMaxRequests);
  std::printf("reopening the seen view: %d tile requests, %d of %d tiles drawn from the cache\n",
              again.tile_requests(), again.visible_tiles_drawn(), again.visible_tile_count());
  return 0;
}
