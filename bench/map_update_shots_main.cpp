// Pictures of the house map window (on the local tile stand-in, with houses
// placed around the office) and of the update dialog, for the README.
// Usage: tamsu-map-update-shots BASE_URL ADMIN_PASSWORD OUT_DIR
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QListWidget>
#include <QPixmap>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "bench/client_bench_support.h"
#include "bench/fake_tile_server.h"
#include "client/app/main_page.h"
#include "client/core/client_settings.h"
#include "client/core/palette.h"
#include "client/core/themes.h"
#include "client/map/slippy_map.h"
#include "client/pages/registry/house_map_window.h"
#include "client/update/release_notes.h"
#include "client/update/update_dialog.h"
#include "client/update/update_flow.h"

using namespace tamsu::client;

namespace {

bool save(QWidget* w, const QString& path) {
  const bool ok = w->grab().save(path);
  std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
  return ok;
}

// Waits for one answer of the service.
ApiResult call(const std::function<void(ApiCallback)>& send) {
  ApiResult out;
  bool done = false;
  send([&](const ApiResult& r) {
    out = r;
    done = true;
  });
  wait_for([&] { return done; }, 30000);
  return out;
}

// Puts the office and 120 houses around it, as a village's clerks would
// have placed them.
bool place_houses(const LatLng office) {
  const ApiResult org = call([](ApiCallback cb) { api().get("/api/org", {}, nullptr, cb); });
  QJsonObject body{{"village_name", org.object().value("village_name").toString()},
                   {"village_code", org.object().value("village_code").toString()},
                   {"village_intro", org.object().value("village_intro").toString()},
                   {"office_lat", office.lat},
                   {"office_lng", office.lng}};
  if (body.value("village_name").toString().isEmpty()) body.insert("village_name", "塔穗村");
  if (!call([&](ApiCallback cb) { api().put("/api/org", body, nullptr, cb); }).ok) return false;
  const ApiResult houses = call([](ApiCallback cb) {
    api().get("/api/houses", {{"page_size", "120"}}, nullptr, cb);
  });
  const QJsonArray items = houses.items();
  for (int i = 0; i < items.size(); ++i) {
    // Rows of houses along lanes east and west of the office.
    const double row = (i / 12) - 4.5, col = (i % 12) - 5.5;
    const QJsonObject at{{"lat", office.lat + row * 0.00062 + std::sin(i * 1.7) * 0.00008},
                         {"lng", office.lng + col * 0.00071 + std::cos(i * 2.3) * 0.00008}};
    const qint64 id = items[i].toObject().value("id").toInteger();
    if (!call([&](ApiCallback cb) {
           api().put(QStringLiteral("/api/houses/%1/location").arg(id), at, nullptr, cb);
         }).ok)
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!client_bench_args(argc, argv) || argc < 4) {
    std::fprintf(stderr, "usage: %s BASE_URL ADMIN_PASSWORD OUT_DIR\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  PrintingUi printing;
  apply_theme_to(palette(), "yinxin");
  setvbuf(stdout, nullptr, _IONBF, 0);
  const QDir out(argv[3]);
  QDir().mkpath(out.path());

  // A settings folder of its own, pointing the tiles at the stand-in.
  QTemporaryDir home;
  qputenv("APPDATA", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  tamsu::testing::FakeTileServer tiles;
  tiles.delay_ms = 5;
  save_settings(tiles.settings());

  const auto login = sign_in_admin(argv[1], argv[2]);
  if (!login) return 1;
  const LatLng office{28.1940, 112.9720};
  if (!place_houses(office)) {
    std::fprintf(stderr, "placing the houses failed\n");
    return 1;
  }
  MainPage::Options options;
  options.quiet_update_ms = -1;
  options.quiet_backup_ms = 3600000;
  MainPage main(SignedInUser::from_login_answer(*login), options);
  main.resize(1280, 780);

  HouseMapWindow* map = open_house_map(main);
  bool ok = wait_for([&] { return map->settled() && map->status().startsWith("共 "); }, 30000);
  // A placed house near the office chosen in the list, and a click beside
  // it: the position waiting to be saved.
  const MapHouse* near = nullptr;
  for (const MapHouse& h : map->houses())
    if (h.pos &&
        (!near || std::hypot(h.pos->lat - office.lat - 0.001, h.pos->lng - office.lng - 0.0015) <
                      std::hypot(near->pos->lat - office.lat - 0.001, near->pos->lng - office.lng - 0.0015)))
      near = &h;
  if (ok && near) {
    const qint64 id = near->id;
    const LatLng pos = *near->pos;
    map->choose_house(id);
    map->map()->set_view(map->to_map_datum(office), 17);
    map->map_clicked(map->to_map_datum({pos.lat + 0.00018, pos.lng + 0.00025}));
  }
  ok = ok && wait_for([&] { return map->map()->tiles_idle(); }, 30000);
  pump(300);
  ok = ok && save(map, out.filePath("house_map.png"));

  // The update dialog as a Windows computer shows a newer release.
  update_environment().can_run_installer = true;
  UpdateCheck check;
  check.local = app_version();
  check.remote = "0.2.0";
  check.newer = true;
  check.updated_at = "2027-01-20 09:30";
  check.message = "房屋地图支持按网格筛选；修复打印页眉。";
  const QJsonArray items = {
      QJsonObject{{"id", "setup"},
                  {"name", "塔穗系统安装包 0.2.0"},
                  {"url", "https://download.example/tamsu-setup-0.2.0.exe"}},
      QJsonObject{
          {"id", "green"}, {"name", "绿色版（免安装）"}, {"url", "https://download.example/tamsu-0.2.0.zip"}},
      QJsonObject{{"id", "win7_setup"},
                  {"name", "Win7 安装包"},
                  {"url", "https://download.example/tamsu-win7-0.2.0.exe"}}};
  check.items = items;
  check.preferred = items[0].toObject();
  check.portal = "https://download.example/site/?k=tamsu";
  UpdateDialog* dialog = open_update_dialog(main, check);
  pump(300);
  ok = save(dialog, out.filePath("update_dialog.png")) && ok;
  return ok ? 0 : 1;
}
