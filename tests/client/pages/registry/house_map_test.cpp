// The house map window against a real service and a local stand-in for the
// tile services: the datum shift, which houses get markers, the tile
// requests and their cache, placing houses and the office, and who may do
// what.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <cmath>

#include "bench/fake_tile_server.h"
#include "client/core/client_settings.h"
#include "client/map/geo_conv.h"
#include "client/map/slippy_map.h"
#include "client/map/tile_cache.h"
#include "client/pages/registry/house_map_rules.h"
#include "client/pages/registry/house_map_window.h"
#include "tests/client/support/form_harness.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

using client::gcj02_to_wgs84;
using client::HouseMapWindow;
using client::LatLng;
using client::MapHouse;
using client::SlippyMap;
using client::wgs84_to_gcj02;

// ---- the datum shift -------------------------------------------------------

TEST(GeoConv, PointsOutsideChinaAreNeverShifted) {
  // The first four points lie east, north, south and west of the country, so each is out on one
  // coordinate alone, while the last is far off in both. A check that forgot one side would shift
  // one of them.
  const LatLng outside[] = {{35.0, 140.0}, {60.0, 100.0}, {0.5, 110.0}, {30.0, 72.0}, {-33.9, 151.2}};
  for (const LatLng p : outside) {
    const LatLng g = wgs84_to_gcj02(p.lat, p.lng);
    // Compared exactly, not with EXPECT_NEAR: outside the country the input has to come back
    // untouched, and even a tiny remainder of the shift arithmetic would fail.
    EXPECT_EQ(g.lat, p.lat);
    EXPECT_EQ(g.lng, p.lng);
    const LatLng w = gcj02_to_wgs84(p.lat, p.lng);
    EXPECT_EQ(w.lat, p.lat);
    EXPECT_EQ(w.lng, p.lng);
  }
}

TEST(GeoConv, ShiftIsHundredsOfMetresAndTheRoundTripWithinFiveMetres) {
  // The grid runs over 14 latitudes from 18.5 to 51 and 18 longitudes from 74 to 133.5, which
  // makes 252 points.
  for (double lat = 18.5; lat < 53.5; lat += 2.5) {
    for (double lng = 74.0; lng < 135.0; lng += 3.5) {
      const LatLng p{lat, lng};
      const LatLng g = wgs84_to_gcj02(lat, lng);
      const double shift = client::distance_m(p, g);
      // Without the lower bound the test would pass for functions that simply return their input,
      // since the round trip is then perfect.
      EXPECT_GT(shift, 20.0) << lat << "," << lng;
      EXPECT_LT(shift, 1200.0) << lat << "," << lng;
      const LatLng back = gcj02_to_wgs84(g.lat, g.lng);
      EXPECT_LT(client::distance_m(p, back), 5.0) << lat << "," << lng;
    }
  }
  // The default centre (Chengdu): the shift as published maps have it, about
  // 250 m east and 250 m south there.
  const LatLng g = wgs84_to_gcj02(30.5728, 104.0668);
  // Both signs matter: latitude falls and longitude rises. 0.0025 degrees of latitude is about 278
  // m; for longitude the cosine of 30.57 degrees, 0.86, brings it down to some 240 m. The
  // tolerance of 0.0008 degrees is just under 90 m of latitude.
  EXPECT_NEAR(g.lat - 30.5728, -0.0025, 0.0008);
  EXPECT_NEAR(g.lng - 104.0668, 0.0025, 0.0008);
}

// ---- labels and markers ------------------------------------------------------

TEST(HouseMapRules, LabelsAndMarkerTexts) {
  struct Case {
    QJsonObject item;
    QString list, marker;
  };
  // The filled dot needs both coordinates: a null longitude gives the open one, while numbers sent
  // as strings count. The label joins building, unit and room without the empty parts, and falls
  // back to the address and then to the id. The last house has a label of 22 characters, and its
  // marker is cut to 18.
  const Case cases[] = {
      {{{"id", 7}, {"building", "3栋"}, {"unit", "2单元"}, {"room_no", "101"}, {"lat", 30.1}, {"lng", 104.2}},
       "● 3栋-2单元-101",
       "3栋-2单元-101"},
      {{{"id", 8}, {"building", "A"}, {"unit", ""}, {"room_no", "9"}, {"lat", 30.1}, {"lng", QJsonValue()}},
       "○ A-9",
       "A-9"},
      {{{"id", 9}, {"address", "村东头老宅"}, {"lat", "30.5"}, {"lng", "104.1"}},
       "● 村东头老宅",
       "村东头老宅"},
      {{{"id", 10}}, "○ 房屋#10", "#10"},
      {{{"id", 11}, {"building", "一二三四五六七八九十"}, {"unit", "一二三四五"}, {"room_no", "一二三四五"}},
       "○ 一二三四五六七八九十-一二三四五-一二三四五",
       "一二三四五六七八九十-一二三四五-一"},
  };
  for (const Case& c : cases) {
    const MapHouse h = MapHouse::from_json(c.item);
    EXPECT_EQ(client::house_list_label(h), c.list);
    EXPECT_EQ(client::house_marker_text(h), c.marker);
  }
  // The search text is trimmed and its case ignored. "a-9" stands in no single field, so it has to
  // match the joined label "A-9".
  EXPECT_TRUE(client::house_matches(MapHouse::from_json(cases[0].item), " 2单元 "));
  EXPECT_TRUE(client::house_matches(MapHouse::from_json(cases[1].item), "a-9"));
  EXPECT_FALSE(client::house_matches(MapHouse::from_json(cases[1].item), "B"));

  EXPECT_EQ(client::office_marker_text({{"office_label", "村委会"}, {"village_name", "塔穗村"}}),
            "村委会·塔穗村");
  // An empty village name takes the "·" with it, and without an office_label the text is 村委会.
  EXPECT_EQ(client::office_marker_text({{"village_name", ""}}), "村委会");
  // 村委会· has four characters and the name twenty, so the full text of 24 is cut to 20.
  EXPECT_EQ(client::office_marker_text({{"village_name", "一二三四五六七八九十一二三四五六七八九十"}}).size(),
            20);
  EXPECT_EQ(client::position_text({30.5, 104.0668}), "30.500000, 104.066800");
}

TEST(HouseMapRules, BeyondTwoHundredTheNearestToTheOfficeAreDrawn) {
  QList<MapHouse> houses;
  // House i lies i thousandths of a degree north of the office, in an
  // order that is not the distance order.
  for (int i = 0; i < 350; ++i) {
    MapHouse h;
    h.id = i + 1;
    // The steps run 0, 7, 14 up to 343 and start again every 50 houses, so seven houses share each
    // distance.
    const int step = (i * 7) % 350;
    h.pos = LatLng{30.0 + step * 0.001, 104.0};
    houses << h;
  }
  MapHouse unplaced;
  unplaced.id = 999;
  houses << unplaced;

  const auto near = client::houses_to_mark(houses, LatLng{30.0, 104.0});
  EXPECT_TRUE(near.capped);
  ASSERT_EQ(near.indices.size(), 200);
  // The 28 steps from 0 to 189 give 196 houses and step 196 gives the other four, so the farthest
  // one chosen lies at 30.196, below the limit of 30.2. The 1e-9 keeps rounding from letting a
  // house on the limit itself through.
  for (int i : near.indices) EXPECT_LT(houses[i].pos->lat, 30.0 + 200 * 0.001 - 1e-9);

  // With no office there is no distance to go by, and the first 200 houses are taken in list
  // order.
  const auto first = client::houses_to_mark(houses, std::nullopt);
  EXPECT_TRUE(first.capped);
  ASSERT_EQ(first.indices.size(), 200);
  EXPECT_EQ(first.indices.first(), 0);
  EXPECT_EQ(first.indices.last(), 199);

  const auto few = client::houses_to_mark(houses.mid(340), LatLng{30.0, 104.0});
  EXPECT_FALSE(few.capped);
  EXPECT_EQ(few.indices.size(), 10);  // the unplaced one is left out
}

TEST(TileCache, KeepsTilesBySourceAndPositionAndMissingTilesForADay) {
  QTemporaryDir dir;
  const QString path = dir.filePath("sub/map_tiles.db");
  {
    // The folder "sub" does not exist yet, so ok() also shows that the cache creates it. The
    // braces close this cache before the file is opened again, so the reads further down come from
    // the file and not from memory.
    client::TileCache cache(path);
    ASSERT_TRUE(cache.ok());
    EXPECT_TRUE(cache.put("esri", 12, 5, 6, "png-bytes"));
    EXPECT_TRUE(cache.put_missing("esri", 12, 5, 7));
  }
  client::TileCache cache(path);
  // Three answers are kept apart: tile brings an image, missing says the host is known to have
  // none, and none says nothing is known yet. Source and zoom belong to the key, so the same
  // position under google or at zoom 13 is unknown.
  EXPECT_EQ(cache.get("esri", 12, 5, 6).kind, client::TileCache::Found::tile);
  EXPECT_EQ(cache.get("esri", 12, 5, 6).image, "png-bytes");
  EXPECT_EQ(cache.get("google", 12, 5, 6).kind, client::TileCache::Found::none);
  EXPECT_EQ(cache.get("esri", 13, 5, 6).kind, client::TileCache::Found::none);
  EXPECT_EQ(cache.get("esri", 12, 5, 7).kind, client::TileCache::Found::missing);
  // A tile that came after all replaces the mark.
  EXPECT_TRUE(cache.put("esri", 12, 5, 7, "later"));
  EXPECT_EQ(cache.get("esri", 12, 5, 7).image, "later");
  // A file that is no database leaves the map without a cache, not broken.
  QFile junk(dir.filePath("junk.db"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write(QByteArray(4096, 'x'));
  junk.close();
  EXPECT_FALSE(client::TileCache(dir.filePath("junk.db")).ok());
}

TEST(SlippyMapWidget, ZoomStaysWithinTheSourceAndTheWheelAndDragMoveTheView) {
  FakeTileServer tiles;
  QTemporaryDir dir;
  // The indices used below rely on the order of this list: 0 is AutoNavi and 2 is Google.
  const auto sources = client::tile_sources(tiles.settings());
  SlippyMap map(sources[0], dir.filePath("map_tiles.db"));
  map.resize(640, 480);
  map.show();
  map.set_view({30.5, 104.0}, 25);
  EXPECT_EQ(map.zoom(), 18);  // AutoNavi's deepest
  map.set_source(sources[2]);
  // The depth limit belongs to the source, so the same request for zoom 25 now ends at 20 and no
  // longer at 18.
  map.set_view(map.center(), 25);
  EXPECT_EQ(map.zoom(), 20);  // Google's
  map.set_view({30.5, 104.0}, 0);
  EXPECT_EQ(map.zoom(), SlippyMap::kMinZoom);

  // The wheel zooms around the pointer: the point under it stays there.
  map.set_view({30.5, 104.0}, 14);
  // The pointer is well away from the middle of the view at (320, 240). There, a zoom around the
  // centre would look just like a zoom around the pointer.
  const QPointF at(500, 120);
  const LatLng under = map.to_map(at);
  // An angle delta of 120 is one notch of an ordinary wheel and has to give one zoom level, from
  // 14 to 15.
  QWheelEvent wheel(at, map.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&map, &wheel);
  EXPECT_EQ(map.zoom(), 15);
  EXPECT_LT(client::distance_m(map.to_map(at), under), 0.5);

  // A drag moves the map with the pointer and is no click.
  int clicks = 0;
  QObject::connect(&map, &SlippyMap::clicked, [&](LatLng) { ++clicks; });
  const LatLng before = map.to_map(QPointF(100, 100));
  // Qt reports the buttons held after the event, so a release carries none. sendEvent delivers at
  // once, so the outcome can be read on the next line.
  auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, map.mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&map, &e);
  };
  send(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton);
  send(QEvent::MouseMove, QPointF(140, 130), Qt::LeftButton);
  send(QEvent::MouseMove, QPointF(180, 160), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPointF(180, 160), Qt::NoButton);
  EXPECT_EQ(clicks, 0);
  // The pointer went 80 pixels right and 60 down, so the place picked up at (100, 100) must now
  // lie under (180, 160).
  EXPECT_LT(client::distance_m(map.to_map(QPointF(180, 160)), before), 0.5);
  // One pixel of movement between press and release still makes a click, since a hand is seldom
  // quite still.
  send(QEvent::MouseButtonPress, QPointF(200, 200), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPointF(201, 201), Qt::NoButton);
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(wait_until([&] { return map.tiles_idle(); }));
  // Requests went out side by side, never more than six.
  EXPECT_EQ(map.most_in_flight(), SlippyMap::kMaxRequests);
}

// ---- the window ----------------------------------------------------------------

// A service, the tile stand-in, and a settings folder of the test's own that
// points the tile hosts at it.
class HouseMapTest : public ClientTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    // Both variables are set, the one for Windows and the one for Linux, so the test works in its
    // own folder on either. The old values are kept for TearDown.
    for (const char* var : {"APPDATA", "XDG_CONFIG_HOME"}) {
      saved_[var] = qgetenv(var);
      qputenv(var, home_.path().toUtf8());
    }
    // Has to follow the loop: the variables decide where the settings lie, and an earlier call
    // would write the test's tile hosts into the user's own settings.
    client::save_settings(tiles.settings());
  }
  void TearDown() override {
    // The windows opened here have no parent to delete them, and they were built on ws_, so they
    // have to go before the fixture's members do. topLevelWidgets returns a list of its own, which
    // deleting inside the loop does not disturb.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "house_map") delete w;
    for (const auto& [var, value] : saved_) qputenv(var.c_str(), value);
    ClientTest::TearDown();
  }

  std::string token_of(const std::string& role) {
    // Has to run before open_map, which dereferences ws_. The returned token is for requests that
    // a test sends to the service itself, beside the window.
    user_ = sign_in_as(service, role);
    ws_ = std::make_unique<StubWorkspace>(user_);
    return client::api().token.toStdString();
  }

  // Opens a window and waits until its lists, markers and tiles are in.
  HouseMapWindow* open_map() {
    auto* w = new HouseMapWindow(*ws_, nullptr);
    w->show();
    // A status that starts with "共 " is the summary of a finished load. EXPECT is used because
    // gtest's ASSERT macros cannot stand in a function that returns a value, so the window is
    // returned even after a timeout.
    EXPECT_TRUE(wait_until([&] { return w->settled() && w->status().startsWith("共 "); }))
        << w->status().toStdString();
    EXPECT_TRUE(wait_until([&] { return w->map()->tiles_idle(); }));
    return w;
  }

  void add_houses(int n, double lat0, double lng0, double step) {
    auto c = service.db()();
    c->begin(true);
    // The rows go straight into the database in one transaction. With n = 350 the factor 37 shares
    // no divisor with n, so each step from 0 to 349 comes up once but out of order: house 0 lies
    // at step 0, house 1 at 37, house 10 at 20.
    for (int i = 0; i < n; ++i)
      c->exec(
          "INSERT INTO houses (building, unit, room_no, address, remark, lat, lng) VALUES (%s, %s, %s, '', "
          "'', %s, %s)",
          {std::to_string(1 + i / 50) + "栋", "1单元", std::to_string(100 + i), lat0 + ((i * 37) % n) * step,
           lng0});
    c->commit();
  }

  json org() { return service.get("/api/org").body; }

  void click_map(SlippyMap* map, QPointF at) {
    // Press and release share one point, so the map takes them for a click and not a drag. Both
    // are handled before the method returns.
    QMouseEvent press(QEvent::MouseButtonPress, at, map->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, map->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(map, &press);
    QApplication::sendEvent(map, &release);
  }

  FakeTileServer tiles;
  QTemporaryDir home_;
  std::map<std::string, QByteArray> saved_;
  client::SignedInUser user_;
  std::unique_ptr<StubWorkspace> ws_;
};

TEST_F(HouseMapTest, ManyMarkedHousesDrawTheTwoHundredNearestTheOffice) {
  const std::string admin = token_of("admin");
  ASSERT_EQ(
      service
          .put("/api/org", {{"village_name", "塔穗村"}, {"office_lat", 30.0}, {"office_lng", 104.0}}, admin)
          .status,
      200);
  add_houses(350, 30.0, 104.0, 0.0005);

  HouseMapWindow* w = open_map();
  EXPECT_EQ(w->status(), "共 350 套 · 已标注 350 · 高德快瓦片 · 地图仅显示附近200个标点");
  SlippyMap* map = w->map();
  ASSERT_EQ(map->marker_count(), 201);  // and the office
  // The id -1 stands for the office, which is how the loop below tells it from the houses.
  ASSERT_TRUE(map->marker(-1));
  EXPECT_EQ(map->marker(-1)->text, "村委会·塔穗村");
  // Every marker is among the 200 nearest: within 200 steps of the office.
  for (const SlippyMap::Marker& m : map->markers()) {
    if (m.id < 0) continue;
    // Markers are placed in the coordinates of the imagery, so they are taken back to WGS-84
    // before the comparison. The farthest house drawn is step 199, at 30.0995. The 0.0005 degrees
    // left to the limit are about 55 m, ample for the small error of the round trip.
    const LatLng wgs = gcj02_to_wgs84(m.pos.lat, m.pos.lng);
    EXPECT_LT(wgs.lat, 30.0 + 200 * 0.0005) << m.id;
  }
  // The map went to the office, on the GCJ-02 imagery.
  const LatLng office = wgs84_to_gcj02(30.0, 104.0);
  EXPECT_EQ(map->zoom(), 16);
  EXPECT_LT(client::distance_m(map->center(), office), 1.0);
  // The limit of 200 holds for markers alone; the list shows all 350 houses.
  EXPECT_EQ(w->findChild<QListWidget*>("map_houses")->count(), 350);
}

TEST_F(HouseMapTest, TilesComeAtMostSixAtATimeAndASeenViewIsServedFromTheCache) {
  token_of("staff");
  // Some tiles the host has not got.
  tiles.missing = [](const QString&, int, int x, int y) { return (x + y) % 5 == 0; };
  HouseMapWindow* w = open_map();
  SlippyMap* map = w->map();
  const int first = tiles.hits.size();
  // The view has to need more tiles than may load at once, or the limits checked next would hold
  // without being put to the test.
  ASSERT_GT(first, 8);
  EXPECT_LE(tiles.most_open, SlippyMap::kMaxRequests);
  EXPECT_LE(map->most_in_flight(), SlippyMap::kMaxRequests);
  EXPECT_EQ(tiles.count("autonavi"), first);
  // Each tile was asked for once, the missing ones included.
  QSet<QString> asked;
  int missing = 0;
  for (const auto& h : tiles.hits) {
    EXPECT_FALSE(asked.contains(QStringLiteral("%1/%2/%3").arg(h.z).arg(h.x).arg(h.y)));
    asked.insert(QStringLiteral("%1/%2/%3").arg(h.z).arg(h.x).arg(h.y));
    missing += h.status == 404;
  }
  EXPECT_GT(missing, 0);
  // A missing tile leaves nothing to draw, so the drawn and the missing ones together have to make
  // up the view.
  EXPECT_EQ(map->visible_tiles_drawn() + missing, map->visible_tile_count());

  // Away and back: nothing is asked for twice, the missing tiles neither.
  const LatLng home = map->center();
  // One level in brings new tiles, and one level out returns to the first view. An unchanged count
  // after that shows that images and gaps were both remembered.
  map->set_view(home, map->zoom() + 1);
  ASSERT_TRUE(wait_until([&] { return map->tiles_idle(); }));
  const int after_zoom = tiles.hits.size();
  EXPECT_GT(after_zoom, first);
  map->set_view(home, map->zoom() - 1);
  ASSERT_TRUE(wait_until([&] { return map->tiles_idle(); }));
  EXPECT_EQ(tiles.hits.size(), after_zoom);

  // A new window on the same view: all from the tile cache file.
  const LatLng center = map->center();
  const int zoom = map->zoom();
  w->close();
  pump();
  // Opened by hand because open_map would run the event loop before the view could be set.
  auto* again = new HouseMapWindow(*ws_, nullptr);
  again->show();
  again->map()->set_view(center, zoom);
  ASSERT_TRUE(wait_until([&] { return again->settled() && again->map()->tiles_idle(); }));
  // A late request gets a little more time to show itself before the counts are compared.
  pump(100);
  EXPECT_EQ(tiles.hits.size(), after_zoom);
  EXPECT_EQ(again->map()->tile_requests(), 0);
  EXPECT_EQ(again->map()->visible_tiles_drawn() + missing, again->map()->visible_tile_count());
}

TEST_F(HouseMapTest, AClickIsStoredRawOnWgs84ImageryAndShiftedBackOnGcj02) {
  const std::string staff = token_of("staff");
  const auto id = service.post("/api/houses", {{"building", "5栋"}, {"room_no", "201"}}, staff).body["id"];
  HouseMapWindow* w = open_map();
  w->choose_house(id.get<qint64>());
  EXPECT_EQ(w->status(), "已选：5栋-201  — 点击地图放置标注");
  SlippyMap* map = w->map();
  const QPointF at(map->width() / 3.0, map->height() / 4.0);

  // On the AutoNavi imagery the click goes back to WGS-84.
  ASSERT_EQ(w->source().id, "autonavi");
  const LatLng shown = map->to_map(at);
  click_map(map, at);
  ASSERT_TRUE(w->pending());
  // expect_gcj holds the WGS-84 position worked out from the GCJ-02 point on the screen.
  const LatLng expect_gcj = gcj02_to_wgs84(shown.lat, shown.lng);
  EXPECT_NEAR(w->pending()->lat, expect_gcj.lat, 1e-12);
  EXPECT_NEAR(w->pending()->lng, expect_gcj.lng, 1e-12);
  EXPECT_EQ(w->status(), "待保存房屋标注：" + client::position_text(*w->pending()));
  // The distance proves that the pending position is the converted one and not the point as shown.
  EXPECT_GT(client::distance_m(shown, *w->pending()), 100.0);

  // Esri is WGS-84: the click is stored as it is.
  press(*w, "map_switch_tiles");
  ASSERT_EQ(w->source().id, "esri");
  EXPECT_EQ(w->status(), "已切换：ESRI");
  // Read again after the switch, because the map now works in Esri's WGS-84 coordinates. The new
  // click replaces the position left pending from the AutoNavi imagery.
  const LatLng raw = map->to_map(at);
  click_map(map, at);
  press(*w, "map_save_house");
  ASSERT_TRUE(wait_until([&] { return w->status() == "已保存标注"; })) << w->status().toStdString();
  const json stored = service.get("/api/houses/map", staff).body["items"][0];
  EXPECT_NEAR(stored["lat"].get<double>(), raw.lat, 1e-9);
  EXPECT_NEAR(stored["lng"].get<double>(), raw.lng, 1e-9);
  ASSERT_TRUE(map->marker(id.get<qint64>()));
  EXPECT_NEAR(map->marker(id.get<qint64>())->pos.lat, raw.lat, 1e-9);

  // Back on AutoNavi the same house is drawn shifted onto its imagery.
  press(*w, "map_switch_tiles");
  press(*w, "map_switch_tiles");
  ASSERT_EQ(w->source().id, "autonavi");
  ASSERT_TRUE(wait_until([&] { return w->settled(); }));
  const LatLng drawn = map->marker(id.get<qint64>())->pos;
  const LatLng expect = wgs84_to_gcj02(raw.lat, raw.lng);
  EXPECT_NEAR(drawn.lat, expect.lat, 1e-9);
  EXPECT_NEAR(drawn.lng, expect.lng, 1e-9);
  EXPECT_GT(tiles.count("esri"), 0);
  EXPECT_GT(tiles.count("autonavi"), 0);
}

TEST_F(HouseMapTest, SavingAndClearingAHousePosition) {
  const std::string staff = token_of("staff");
  const auto id =
      service.post("/api/houses", {{"building", "2栋"}, {"room_no", "8"}}, staff).body["id"].get<qint64>();
  HouseMapWindow* w = open_map();
  // Staff may place houses but not the office. The office buttons are not created at all, so
  // findChild returns null instead of a disabled button.
  EXPECT_EQ(w->findChild<QPushButton*>("map_set_office"), nullptr);
  EXPECT_EQ(w->findChild<QPushButton*>("map_clear_office"), nullptr);

  // The two missing inputs are reported one at a time, the house first and then the position.
  press(*w, "map_save_house");
  EXPECT_EQ(ui.last("info"), "请先选择房屋");
  w->choose_house(id);
  press(*w, "map_save_house");
  EXPECT_EQ(ui.last("info"), "请先在地图上点击位置");

  click_map(w->map(), QPointF(100, 100));
  press(*w, "map_save_house");
  ASSERT_TRUE(wait_until([&] { return w->status() == "已保存标注"; }));
  auto* list = w->findChild<QListWidget*>("map_houses");
  EXPECT_EQ(list->item(0)->text(), "● 2栋-8");
  EXPECT_FALSE(service.get("/api/houses/map", staff).body["items"][0]["lat"].is_null());

  press(*w, "map_clear_house");
  ASSERT_TRUE(wait_until([&] { return w->status() == "已清除"; }));
  EXPECT_TRUE(ui.has_title("清除标注"));
  EXPECT_EQ(ui.messages.back().text, "清除「2栋-8」的地图标注？");
  EXPECT_TRUE(service.get("/api/houses/map", staff).body["items"][0]["lat"].is_null());
  EXPECT_EQ(list->item(0)->text(), "○ 2栋-8");
  EXPECT_FALSE(w->map()->marker(id));

  // The filter: label or address, any case.
  service.post("/api/houses", {{"address", "Riverside 老宅"}}, staff);
  press(*w, "map_refresh");
  // The second house was added past the window and appears after a refresh. Asking for two rows as
  // well as settled() ties the wait to the new list.
  ASSERT_TRUE(wait_until([&] { return w->settled() && list->count() == 2; }));
  w->findChild<QLineEdit*>("map_filter")->setText(" riverside ");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "○ Riverside 老宅");
}

TEST_F(HouseMapTest, AViewerBrowsesAndClicksButHasNoEditButtons) {
  // The house is made with an admin token taken from the service, and token_of then signs the
  // client in as the viewer.
  const std::string admin = service.admin_token();
  service.post("/api/houses", {{"building", "1栋"}, {"lat", 30.1}, {"lng", 104.1}}, admin);
  token_of("viewer");
  HouseMapWindow* w = open_map();
  for (const char* name : {"map_save_house", "map_clear_house", "map_set_office", "map_clear_office"})
    EXPECT_EQ(w->findChild<QPushButton*>(name), nullptr) << name;
  for (const char* name : {"map_go_office", "map_switch_tiles", "map_refresh"})
    EXPECT_NE(w->findChild<QPushButton*>(name), nullptr) << name;
  // Even with a house chosen, a viewer's click reports the position and leaves nothing pending.
  w->choose_house(w->houses().first().id);
  click_map(w->map(), QPointF(50, 60));
  EXPECT_TRUE(w->status().startsWith("点击：")) << w->status().toStdString();
  EXPECT_TRUE(w->status().endsWith("（只读）"));
  EXPECT_FALSE(w->pending());
  // The map went to the first placed house: there is no office.
  press(*w, "map_go_office");
  EXPECT_EQ(w->status(), "尚未设置村委会坐标（管理员可在地图点击后「设为村委会」）");
}

TEST_F(HouseMapTest, TheOfficeWithoutAVillageNameIsSavedUnderThisVillageAndKeepsTheIntroduction) {
  const std::string admin = token_of("admin");
  {
    auto c = service.db()();
    c->begin(true);
    // The introduction is deleted too, so that the insert below cannot meet an existing key.
    c->exec("DELETE FROM app_settings WHERE k IN ('village_name', 'village_intro')");
    c->exec("INSERT INTO app_settings (k, v) VALUES ('village_intro', '三面环山，一条河')");
    c->commit();
  }
  ASSERT_EQ(org()["village_name"], "");
  HouseMapWindow* w = open_map();

  press(*w, "map_set_office");
  EXPECT_EQ(ui.last("info"), "请先在地图上点击村委会位置");
  const QPointF at(w->map()->width() / 2.0 + 40, w->map()->height() / 2.0 - 30);
  click_map(w->map(), at);
  EXPECT_TRUE(w->status().startsWith("已点选："));
  EXPECT_TRUE(w->status().endsWith(" — 可「设为村委会」或先选房屋"));
  // Read before saving, because the save takes the map to zoom 17, after which the same pixel
  // stands for another place.
  const LatLng shown = w->map()->to_map(at);
  const LatLng expect = gcj02_to_wgs84(shown.lat, shown.lng);
  press(*w, "map_set_office");
  ASSERT_TRUE(wait_until([&] { return w->status() == "村委会位置已保存，下次打开地图将定位到此"; }))
      << w->status().toStdString();
  EXPECT_EQ(ui.messages.back().title, "设为村委会");
  EXPECT_EQ(ui.messages.back().text, "将此处设为村委会？\n" + client::position_text(expect));
  json o = org();
  // An empty name is stored as 本村 along with the office, and the introduction has to survive that
  // save.
  EXPECT_EQ(o["village_name"], "本村");
  EXPECT_EQ(o["village_intro"], "三面环山，一条河");
  EXPECT_NEAR(o["office_lat"].get<double>(), expect.lat, 1e-7);
  EXPECT_NEAR(o["office_lng"].get<double>(), expect.lng, 1e-7);
  ASSERT_TRUE(w->map()->marker(-1));
  EXPECT_EQ(w->map()->marker(-1)->text, "村委会·本村");
  EXPECT_EQ(w->map()->zoom(), 17);

  press(*w, "map_go_office");
  EXPECT_EQ(w->status(), "已定位到村委会：" + client::position_text({o["office_lat"].get<double>(),
                                                                     o["office_lng"].get<double>()}));

  press(*w, "map_clear_office");
  ASSERT_TRUE(wait_until([&] { return w->status() == "已清除村委会坐标"; }));
  o = org();
  // Clearing removes the coordinates alone; the name stored with the office stays.
  EXPECT_TRUE(o["office_lat"].is_null());
  EXPECT_EQ(o["village_name"], "本村");
  EXPECT_EQ(o["village_intro"], "三面环山，一条河");
  EXPECT_FALSE(w->map()->marker(-1));

  // Clearing needs a village name.
  {
    auto c = service.db()();
    c->begin(true);
    c->exec("DELETE FROM app_settings WHERE k = 'village_name'");
    c->commit();
  }
  // The name was deleted behind the window's back, so the window has to load the village data
  // again before it can notice that the name is gone.
  press(*w, "map_refresh");
  ASSERT_TRUE(
      wait_until([&] { return w->settled() && w->org().value("village_name").toString().isEmpty(); }));
  press(*w, "map_clear_office");
  EXPECT_EQ(ui.last("info"), "请先在「村名设置」填写村名");
}

TEST_F(HouseMapTest, TheHousesListOpensTheMap) {
  token_of("viewer");
  auto tab = list_tab_of(*ws_, "houses");
  ASSERT_TRUE(load_and_wait(*tab));
  press(*tab, "house_map");
  HouseMapWindow* w = nullptr;
  // The button hands back no window, so the top-level widgets are searched until a visible map
  // turns up.
  ASSERT_TRUE(wait_until([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<HouseMapWindow*>(top); m && m->isVisible()) w = m;
    return w != nullptr;
  }));
  EXPECT_EQ(w->windowTitle(), "房屋卫星地图");
  EXPECT_EQ(w->minimumSize(), QSize(900, 560));
  ASSERT_TRUE(wait_until([&] { return w->settled(); }));
}

}  // namespace
}  // namespace tamsu::testing
