/*
 * Shows the houses on a tile map beside a filterable list, and lets permitted users place or clear
 * a house or the village office. Positions in houses_, org_, pending_ and last_click_ are WGS-84
 * and are converted only where they meet the map, by the current source's datum. Loading draws the
 * placed houses first and then swaps in the full list, while timers make the markers in batches;
 * each process has a generation counter by which a newer run silences an older one. A click on a
 * house's new place stays in pending_ until it is saved.
 */
#include "client/pages/registry/house_map_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/map/slippy_map.h"
#include "client/map/tile_cache.h"

namespace tamsu::client {

namespace {

constexpr int kMarkedListMs = 20000;
constexpr int kOrgMs = 10000;
constexpr int kMarkersPerTick = 40;
// The office shares the map's marker ids with the houses, so this must stay a value that no house
// id takes.
constexpr qint64 kOfficeMarkerId = -1;
constexpr const char* kCapNote = " · 地图仅显示附近200个标点";

// One result of a read: the answer, or a time-out after `ms` (a late
// answer is then dropped).
void get_within(const QString& path, const Params& params, int ms, QObject* context, ApiCallback done) {
  // Timer and answer share this flag: the first to arrive sets it and calls back, the other
  // returns at once, so `done` runs at most once. The callback is shared as well, since both
  // lambdas need it.
  auto delivered = std::make_shared<bool>(false);
  auto cb = std::make_shared<ApiCallback>(std::move(done));
  // The timer is bound to `context` and does not fire once that object is destroyed.
  QTimer::singleShot(ms, context, [delivered, cb] {
    if (*delivered) return;
    *delivered = true;
    ApiResult r;
    r.error = QStringLiteral("请求超时");
    (*cb)(r);
  });
  api().get(path, params, context, [delivered, cb](const ApiResult& r) {
    if (*delivered) return;
    *delivered = true;
    (*cb)(r);
  });
}

QPushButton* panel_button(const QString& text, const QString& name, const QString& style, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(style);
  return b;
}

QString office_button_style() {
  return "QPushButton{background:#C8922A;color:#FFFFFF;font-weight:bold;border:none;border-radius:8px;"
         "padding:6px 14px;}QPushButton:hover{background:#A67820;}";
}

QJsonValue number_or_null(std::optional<double> v) {
  return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// Panel and map are built before load(), whose results go straight into status_, list_ and map_.
// The view set here is provisional: zoom 15 on an office already known from the user's
// organisation, else a fixed place at zoom 12, until the first place_all_markers moves it.
HouseMapWindow::HouseMapWindow(Workspace& ws, QWidget* parent, const QString& tile_cache)
    : QWidget(parent, Qt::Window),
      ws_(ws),
      can_write_(ws.user().can_write()),
      is_admin_(ws.user().is_admin()),
      org_(ws.user().org),
      sources_(tile_sources()) {
  setObjectName("house_map");
  // The window deletes itself on closing, so a pointer returned by open_house_map is valid only
  // until then. Requests and timers below take the window as their context for the same reason.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("房屋卫星地图");
  resize(1100, 720);
  setMinimumSize(900, 560);
  setStyleSheet(QStringLiteral("#house_map{background:%1;}").arg(C("bg")));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);
  row->addWidget(build_panel());

  auto* frame = new QFrame(this);
  frame->setObjectName("map_frame");
  frame->setStyleSheet("#map_frame{background:#111111;border-radius:8px;}");
  auto* frame_col = new QVBoxLayout(frame);
  frame_col->setContentsMargins(2, 2, 2, 2);
  map_ = new SlippyMap(sources_[source_index_], tile_cache.isEmpty() ? tile_cache_path() : tile_cache, frame);
  frame_col->addWidget(map_);
  row->addWidget(frame, 1);

  if (const auto office = office_position(org_))
    map_->set_view(to_map_datum(*office), 15);
  else
    map_->set_view({30.5728, 104.0668}, 12);
  connect(map_, &SlippyMap::clicked, this, [this](LatLng p) { map_clicked(p); });
  load();
}

HouseMapWindow* open_house_map(Workspace& ws) {
  auto* w = new HouseMapWindow(ws, ws.main_widget());
  w->show();
  return w;
}

QWidget* HouseMapWindow::build_panel() {
  auto* panel = new QFrame(this);
  panel->setObjectName("map_panel");
  panel->setFixedWidth(280);
  panel->setStyleSheet(QStringLiteral("#map_panel{background:%1;border:1px solid %2;border-radius:8px;}")
                           .arg(C("panel"), C("line")));
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(10, 10, 10, 10);
  col->setSpacing(6);

  auto* tip =
      new QLabel("默认使用高德卫星（国内更快）。左侧选房屋 → 点地图 → 保存。管理员可「设为村委会」。", panel);
  tip->setObjectName("map_tip");
  tip->setWordWrap(true);
  tip->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  col->addWidget(tip);

  filter_ = new QLineEdit(panel);
  filter_->setObjectName("map_filter");
  filter_->setPlaceholderText("筛选楼栋/门牌");
  filter_->setStyleSheet(entry_style());
  col->addWidget(filter_);
  // Filtering works on the houses already held and sends no request.
  connect(filter_, &QLineEdit::textChanged, this, [this] { fill_list(); });

  list_ = new QListWidget(panel);
  list_->setObjectName("map_houses");
  list_->setStyleSheet(QStringLiteral("QListWidget{background:#FFFFFF;border:1px solid %1;border-radius:6px;}"
                                      "QListWidget::item{padding:3px;color:%2;}"
                                      "QListWidget::item:selected{background:%3;color:#FFFFFF;}")
                           .arg(C("line"), C("ink"), C("accent")));
  col->addWidget(list_, 1);
  // itemClicked comes from the user's clicks alone, so fill_list and choose_house can set the
  // selection without starting another choice.
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { choose_house(item->data(Qt::UserRole).toLongLong()); });

  status_ = new QLabel("加载中…", panel);
  status_->setObjectName("map_status");
  status_->setWordWrap(true);
  status_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
  col->addWidget(status_);

  auto* home = panel_button("回到村委会", "map_go_office", light_button_style(), panel);
  col->addWidget(home);
  connect(home, &QPushButton::clicked, this, [this] { go_office(); });
  // Both buttons exist only for users who may write; save_house and clear_house use the pointers
  // unchecked and so depend on that.
  if (can_write_) {
    save_btn_ = panel_button("保存房屋标注", "map_save_house", primary_button_style(), panel);
    clear_btn_ = panel_button("清除房屋标注", "map_clear_house", destructive_button_style(), panel);
    col->addWidget(save_btn_);
    col->addWidget(clear_btn_);
    connect(save_btn_, &QPushButton::clicked, this, [this] { save_house(); });
    connect(clear_btn_, &QPushButton::clicked, this, [this] { clear_house(); });
  }
  if (is_admin_) {
    office_btn_ = panel_button("设为村委会", "map_set_office", office_button_style(), panel);
    clear_office_btn_ = panel_button("清除村委会点", "map_clear_office", light_button_style(), panel);
    col->addWidget(office_btn_);
    col->addWidget(clear_office_btn_);
    connect(office_btn_, &QPushButton::clicked, this, [this] { set_office(); });
    connect(clear_office_btn_, &QPushButton::clicked, this, [this] { clear_office(); });
  }
  auto* tiles = panel_button("切换底图", "map_switch_tiles", dark_button_style(), panel);
  auto* refresh = panel_button("刷新", "map_refresh", light_button_style(), panel);
  col->addWidget(tiles);
  col->addWidget(refresh);
  connect(tiles, &QPushButton::clicked, this, [this] { switch_tiles(); });
  connect(refresh, &QPushButton::clicked, this, [this] {
    map_->retry_failed_tiles();
    load();
  });
  return panel;
}

QString HouseMapWindow::status() const { return status_->text(); }
void HouseMapWindow::set_status(const QString& text) { status_->setText(text); }
// True when neither a load nor a run of marker batches is under way. The first list may already be
// visible while this is still false.
bool HouseMapWindow::settled() const { return !loading_ && !placing_; }

LatLng HouseMapWindow::to_map_datum(LatLng wgs) const {
  return source().datum == Datum::gcj02 ? wgs84_to_gcj02(wgs.lat, wgs.lng) : wgs;
}

LatLng HouseMapWindow::from_map_datum(LatLng shown) const {
  return source().datum == Datum::gcj02 ? gcj02_to_wgs84(shown.lat, shown.lng) : shown;
}

// The pointer leads into houses_ and holds only until that list is replaced, so the request
// callbacks keep the id and look the house up again.
const MapHouse* HouseMapWindow::house(qint64 id) const {
  for (const MapHouse& h : houses_)
    if (h.id == id) return &h;
  return nullptr;
}

MapHouse* HouseMapWindow::house(qint64 id) {
  for (MapHouse& h : houses_)
    if (h.id == id) return &h;
  return nullptr;
}

// ---- loading ----------------------------------------------------------------

void HouseMapWindow::load() {
  // Each load takes a new number and the callbacks compare theirs with the latest. After a second
  // press of refresh, answers for load 1 find the counter at 2 and do not touch the houses, and
  // loading_ stays true until load 2 ends.
  const int generation = ++load_generation_;
  loading_ = true;
  // The placed houses first, so that the map fills quickly; the organisation
  // beside them.
  struct Both {
    std::optional<ApiResult> houses;
    bool org_done = false;
  };
  auto both = std::make_shared<Both>();
  // Both answers call this, and whichever comes second goes on. Waiting for the organisation
  // matters because the office decides the first view and which markers survive the cap.
  auto step = [this, generation, both] {
    if (generation != load_generation_ || !both->houses || !both->org_done) return;
    const ApiResult& r = *both->houses;
    if (r.ok) {
      first_list_done(generation, true, r.object(), QString(), false);
      return;
    }
    // Without the short list, the whole one stands in for it.
    api().get("/api/houses/map", {}, this, [this, generation](const ApiResult& full) {
      if (generation != load_generation_) return;
      first_list_done(generation, full.ok, full.object(), full.error, true);
    });
  };
  get_within("/api/houses/map", {{"marked_only", "1"}}, kMarkedListMs, this,
             [both, step](const ApiResult& r) {
               both->houses = r;
               step();
             });
  get_within("/api/org", {}, kOrgMs, this, [this, both, step](const ApiResult& r) {
    // On failure the organisation known so far stays in use.
    if (r.ok && r.json.isObject()) org_ = r.object();
    // Set on failure too, otherwise the houses would wait for an organisation that never comes.
    both->org_done = true;
    step();
  });
}

// Takes the first usable list, short or full, and draws it. A short list is followed by a request
// for the full one, and `loaded` is emitted only after that has ended; when the first answer was
// already full, or failed, the load ends here.
void HouseMapWindow::first_list_done(int generation, bool ok, const QJsonObject& answer, const QString& error,
                                     bool was_full) {
  if (!ok) {
    set_status("加载失败：" + error);
    loading_ = false;
    emit loaded();
    return;
  }
  houses_.clear();
  for (const QJsonValue& v : answer.value("items").toArray()) houses_ << MapHouse::from_json(v.toObject());
  // The status is written before place_all_markers, which may append the cap note to it.
  set_status(QStringLiteral("已标注 %1/%2 · 高德快瓦片+本地缓存")
                 .arg(answer.value("marked").toInteger())
                 .arg(answer.value("total").toInteger()));
  fill_list();
  place_all_markers(false);
  // From now on a refresh redraws the markers but leaves the view where the user has moved it.
  initial_view_set_ = true;
  if (was_full) {
    loading_ = false;
    emit loaded();
    return;
  }
  api().get("/api/houses/map", {}, this, [this, generation](const ApiResult& full) {
    if (generation != load_generation_) return;
    // The full list is a refinement: without it the short one stays.
    if (full.ok) full_list_done(full.object());
    loading_ = false;
    emit loaded();
  });
}

// Swaps in the houses without a position, so that they can be found and chosen in the list. The
// markers are not redrawn, since the placed houses were handed to the batches already.
void HouseMapWindow::full_list_done(const QJsonObject& answer) {
  QList<MapHouse> all;
  for (const QJsonValue& v : answer.value("items").toArray()) all << MapHouse::from_json(v.toObject());
  // A position chosen meanwhile for the selected house stays pending.
  houses_ = all;
  // The note about the markers left out stays while it holds: the map
  // still shows only the nearest ones.
  set_status(QStringLiteral("共 %1 套 · 已标注 %2 · 高德快瓦片%3")
                 .arg(answer.value("total").toInteger())
                 .arg(answer.value("marked").toInteger())
                 .arg(capped_ && office_position(org_) ? kCapNote : ""));
  fill_list();
}

// Rebuilds the rows from houses_ and the filter. Updates are held back meanwhile so the list
// repaints once, and the selected house is marked again because clear() drops the selection.
void HouseMapWindow::fill_list() {
  const QString filter = filter_->text();
  list_->setUpdatesEnabled(false);
  list_->clear();
  for (const MapHouse& h : houses_) {
    if (!house_matches(h, filter)) continue;
    auto* item = new QListWidgetItem(house_list_label(h), list_);
    item->setData(Qt::UserRole, h.id);
    if (h.id == selected_id_) item->setSelected(true);
  }
  list_->setUpdatesEnabled(true);
}

// ---- markers ----------------------------------------------------------------

void HouseMapWindow::draw_office_marker() {
  // Removing first covers the case where the office has lost its position; nothing is then put
  // back.
  map_->remove_marker(kOfficeMarkerId);
  if (const auto office = office_position(org_))
    map_->set_marker(
        {kOfficeMarkerId, to_map_datum(*office), office_marker_text(org_), SlippyMap::MarkerStyle::office});
}

void HouseMapWindow::show_house_marker(const MapHouse& h) {
  const bool selected = h.id == selected_id_;
  // Only the selected house can have a pending place, and it wins over the stored one. With
  // neither, an old marker is removed, which is how an unsaved place vanishes when another house
  // is chosen.
  const std::optional<LatLng> pos = selected && pending_ ? pending_ : h.pos;
  if (!pos) {
    map_->remove_marker(h.id);
    return;
  }
  map_->set_marker({h.id, to_map_datum(*pos), house_marker_text(h),
                    selected ? SlippyMap::MarkerStyle::selected : SlippyMap::MarkerStyle::house});
}

// Redraws everything from houses_ and org_. The new generation stops batches of an earlier run,
// which would otherwise add markers after the clearing below. `keep_view` is for redraws after a
// save, a clearing or a change of tiles, where the user's view must not jump.
void HouseMapWindow::place_all_markers(bool keep_view) {
  const int generation = ++marker_generation_;
  map_->remove_markers([](const SlippyMap::Marker& m) { return m.id != kOfficeMarkerId; });
  draw_office_marker();
  const auto office = office_position(org_);
  MarkerChoice choice = houses_to_mark(houses_, office);
  capped_ = choice.capped;
  // The note speaks of nearby markers, which holds only when an office has ordered them. The check
  // for an existing note avoids appending it twice.
  if (choice.capped && office && !status().endsWith(kCapNote)) set_status(status() + kCapNote);
  // The selected house is drawn wherever its marker is (it may be pending).
  if (const MapHouse* h = house(selected_id_); h && (pending_ || h->pos)) {
    // The difference between the two pointers is the house's index. With 200 nearest houses chosen
    // and the selected one farther off, 201 are drawn.
    const int at = static_cast<int>(h - houses_.constData());
    if (!choice.indices.contains(at)) choice.indices << at;
  }
  if (!keep_view && !initial_view_set_) {
    if (office)
      map_->set_view(to_map_datum(*office), 16);
    else if (!choice.indices.isEmpty() && houses_[choice.indices.first()].pos)
      map_->set_view(to_map_datum(*houses_[choice.indices.first()].pos), 16);
  }
  // The houses themselves, not their places in the list: the full list may
  // replace it while the batches are still being made.
  QList<MapHouse> chosen;
  chosen.reserve(choice.indices.size());
  for (int i : choice.indices) chosen << houses_[i];
  placing_ = true;
  place_batch(generation, chosen, 0);
}

// Draws up to 40 markers and schedules the rest: 90 houses take three runs, starting at 0, 40 and
// 80. An outdated run leaves without touching placing_, which by then belongs to its successor.
// The copies in `chosen` keep their old positions, so a change to a stored place must be followed
// by a new place_all_markers.
void HouseMapWindow::place_batch(int generation, QList<MapHouse> chosen, int from) {
  if (generation != marker_generation_) return;
  const int to = std::min<int>(from + kMarkersPerTick, chosen.size());
  for (int i = from; i < to; ++i) show_house_marker(chosen[i]);
  if (to >= chosen.size()) {
    placing_ = false;
    return;
  }
  // A batch per tick keeps the window answering while many are made.
  QTimer::singleShot(1, this, [this, generation, chosen, to] { place_batch(generation, chosen, to); });
}

// ---- choosing and clicking ----------------------------------------------------

void HouseMapWindow::choose_house(qint64 id) {
  const MapHouse* h = house(id);
  if (!h) return;
  const qint64 previous = selected_id_;
  selected_id_ = id;
  // The pending place is dropped before either marker is redrawn, so that the newly chosen house
  // does not inherit a place clicked for the previous one.
  pending_.reset();
  if (const MapHouse* p = house(previous); p && previous != id) {
    // The previous house's marker goes back to its stored place, if it had one on the map.
    if (map_->marker(previous)) show_house_marker(*p);
  }
  show_house_marker(*h);
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    const bool chosen = item->data(Qt::UserRole).toLongLong() == id;
    item->setSelected(chosen);
    if (chosen) list_->scrollToItem(item);
  }
  // The stored place is centred; a house without one leaves the view as it is, ready for a click.
  if (h->pos) map_->set_view(to_map_datum(*h->pos), 18);
  set_status("已选：" + house_title(*h) + "  — 点击地图放置标注");
}

void HouseMapWindow::map_clicked(LatLng map_pos) {
  const LatLng p = from_map_datum(map_pos);
  // Remembered before the checks below, so set_office can use a click that was made with no house
  // chosen.
  last_click_ = p;
  if (!can_write_) {
    set_status("点击：" + position_text(p) + "（只读）");
    return;
  }
  const MapHouse* h = house(selected_id_);
  if (!h) {
    set_status("已点选：" + position_text(p) + " — 可「设为村委会」或先选房屋");
    return;
  }
  // Replaces an earlier unsaved place of the same house and moves its marker; nothing is sent yet.
  pending_ = p;
  show_house_marker(*h);
  set_status("待保存房屋标注：" + position_text(p));
}

// ---- saving -----------------------------------------------------------------

void HouseMapWindow::save_house() {
  const MapHouse* h = house(selected_id_);
  if (!h) {
    ui().info(this, "提示", "请先选择房屋");
    return;
  }
  // Without a new click the stored place is sent again. The value is copied into the callback, so
  // later clicks do not change what is recorded as saved.
  const std::optional<LatLng> pos = pending_ ? pending_ : h->pos;
  if (!pos) {
    ui().info(this, "提示", "请先在地图上点击位置");
    return;
  }
  const qint64 id = h->id;
  save_btn_->setEnabled(false);
  api().put(QStringLiteral("/api/houses/%1/location").arg(id), {{"lat", pos->lat}, {"lng", pos->lng}}, this,
            [this, id, pos](const ApiResult& r) {
              save_btn_->setEnabled(true);
              if (!r.ok) {
                ui().error(this, "保存失败", r.error);
                return;
              }
              // A refresh may have replaced houses_ during the request, so the house is looked up
              // anew and may be absent.
              if (MapHouse* saved = house(id)) saved->pos = pos;
              // If another house was chosen meanwhile, pending_ belongs to that one and must stay.
              if (selected_id_ == id) pending_.reset();
              set_status("已保存标注");
              fill_list();
              place_all_markers(true);
            });
}

void HouseMapWindow::clear_house() {
  const MapHouse* h = house(selected_id_);
  if (!h) return;
  const qint64 id = h->id;
  ui().confirm(this, "清除标注", "清除「" + house_title(*h) + "」的地图标注？", [this, id](bool yes) {
    if (!yes) return;
    clear_btn_->setEnabled(false);
    api().put(QStringLiteral("/api/houses/%1/location").arg(id),
              {{"lat", QJsonValue::Null}, {"lng", QJsonValue::Null}}, this, [this, id](const ApiResult& r) {
                clear_btn_->setEnabled(true);
                if (!r.ok) {
                  ui().error(this, "失败", r.error);
                  return;
                }
                if (MapHouse* cleared = house(id)) cleared->pos.reset();
                if (selected_id_ == id) pending_.reset();
                map_->remove_marker(id);
                set_status("已清除");
                fill_list();
                place_all_markers(true);
              });
  });
}

// Saves or, with no position, clears the office. It reads the organisation, sends it back with the
// new coordinates, then merges the answer into org_. `held` stays disabled across both requests
// and is enabled again whether the save succeeds or fails; `after` runs only on success.
void HouseMapWindow::put_office(std::optional<LatLng> pos, QPushButton* held, std::function<void()> after) {
  held->setEnabled(false);
  // The organisation as it stands now, so that its name, code and
  // introduction survive the change of the office alone.
  get_within("/api/org", {}, kOrgMs, this, [this, pos, held, after](const ApiResult& fresh) {
    if (fresh.ok && fresh.json.isObject()) org_ = fresh.object();
    QString name = org_.value("village_name").toString().trimmed();
    // The body carries a name in every case, with 本村 standing in for a blank one.
    if (name.isEmpty()) name = QStringLiteral("本村");
    const QJsonObject body{{"village_name", name},
                           {"village_code", org_.value("village_code").toString()},
                           {"village_intro", org_.value("village_intro").toString()},
                           {"office_lat", number_or_null(pos ? std::optional(pos->lat) : std::nullopt)},
                           {"office_lng", number_or_null(pos ? std::optional(pos->lng) : std::nullopt)}};
    api().put("/api/org", body, this, [this, held, after](const ApiResult& r) {
      held->setEnabled(true);
      if (!r.ok) {
        ui().error(this, "失败", r.error);
        return;
      }
      const QJsonObject answer = r.object();
      // The new office reaches org_ only through this merge, which therefore has to precede the
      // drawing and `after`, both of which read it. "ok" belongs to the reply and not to the
      // organisation.
      for (auto it = answer.begin(); it != answer.end(); ++it)
        if (it.key() != "ok") org_.insert(it.key(), it.value());
      draw_office_marker();
      after();
    });
  });
}

void HouseMapWindow::set_office() {
  if (!is_admin_) {
    ui().info(this, "提示", "仅管理员可设置村委会位置");
    return;
  }
  // The latest click comes first, since it is recorded even when no house is selected and nothing
  // is pending.
  const std::optional<LatLng> pos = last_click_ ? last_click_ : pending_;
  if (!pos) {
    ui().info(this, "提示", "请先在地图上点击村委会位置");
    return;
  }
  ui().confirm(this, "设为村委会", "将此处设为村委会？\n" + position_text(*pos), [this, pos](bool yes) {
    if (!yes) return;
    put_office(pos, office_btn_, [this] {
      if (const auto office = office_position(org_)) map_->set_view(to_map_datum(*office), 17);
      set_status("村委会位置已保存，下次打开地图将定位到此");
    });
  });
}

void HouseMapWindow::clear_office() {
  // Stops before put_office, which would fill in 本村 for the blank name and store it along with the
  // clearing.
  if (org_.value("village_name").toString().trimmed().isEmpty()) {
    ui().info(this, "提示", "请先在「村名设置」填写村名");
    return;
  }
  ui().confirm(this, "清除村委会点", "清除预设的村委会地图位置？", [this](bool yes) {
    if (!yes) return;
    put_office(std::nullopt, clear_office_btn_, [this] {
      map_->remove_marker(kOfficeMarkerId);
      set_status("已清除村委会坐标");
    });
  });
}

void HouseMapWindow::go_office() {
  const auto office = office_position(org_);
  if (!office) {
    set_status("尚未设置村委会坐标（管理员可在地图点击后「设为村委会」）");
    return;
  }
  map_->set_view(to_map_datum(*office), 17);
  set_status("已定位到村委会：" + position_text(*office));
}

void HouseMapWindow::switch_tiles() {
  // The same ground stays in the middle across a change of datum.
  const LatLng ground = from_map_datum(map_->center());
  source_index_ = (source_index_ + 1) % static_cast<int>(sources_.size());
  map_->set_source(source());
  map_->set_view(to_map_datum(ground), map_->zoom());
  // Markers sit on the map in the datum of the source they were drawn for, so all are placed again
  // after a switch.
  place_all_markers(true);
  set_status("已切换：" + source().label);
}

}  // namespace tamsu::client
