// "房屋卫星地图": the houses beside a satellite map, where writers place
// each house at its real position and administrators mark the village
// committee office, the map's home. Positions travel in WGS-84; on the
// AutoNavi imagery (GCJ-02) every position is shifted on its way to the map
// and back.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QWidget>
#include <optional>

#include "client/map/geo_conv.h"
#include "client/map/tile_source.h"
#include "client/pages/registry/house_map_rules.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tamsu::client {

class SlippyMap;
class Workspace;

class HouseMapWindow : public QWidget {
  Q_OBJECT
 public:
  // `tile_cache`: the tile cache file (the client's own when empty).
  HouseMapWindow(Workspace& ws, QWidget* parent, const QString& tile_cache = QString());

  // For tests and pictures.
  SlippyMap* map() const { return map_; }
  QString status() const;
  const QList<MapHouse>& houses() const { return houses_; }
  const QJsonObject& org() const { return org_; }
  const TileSource& source() const { return sources_[source_index_]; }
  qint64 selected_id() const { return selected_id_; }
  std::optional<LatLng> pending() const { return pending_; }
  // Every house marker has been made and no load is running.
  bool settled() const;
  // Selects the house as a click on its list row does.
  void choose_house(qint64 id);
  // Handles a click on the map at this position of the map's own datum.
  void map_clicked(LatLng map_pos);
  // The position of the map for a WGS-84 point, and back, on the current imagery.
  LatLng to_map_datum(LatLng wgs) const;
  LatLng from_map_datum(LatLng shown) const;

 signals:
  // The first and the full list have both been handled (or the load failed).
  void loaded();

 private:
  Workspace& ws_;
  bool can_write_;
  bool is_admin_;
  QJsonObject org_;
  QList<MapHouse> houses_;
  QList<TileSource> sources_;
  int source_index_ = 0;
  qint64 selected_id_ = 0;
  std::optional<LatLng> pending_;     // of the selected house
  std::optional<LatLng> last_click_;  // anywhere
  bool initial_view_set_ = false;
  bool capped_ = false;  // fewer markers drawn than houses placed
  int load_generation_ = 0;
  int marker_generation_ = 0;
  bool loading_ = false;
  bool placing_ = false;

  QLineEdit* filter_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* status_ = nullptr;
  SlippyMap* map_ = nullptr;
  QPushButton* save_btn_ = nullptr;
  QPushButton* clear_btn_ = nullptr;
  QPushButton* office_btn_ = nullptr;
  QPushButton* clear_office_btn_ = nullptr;

  QWidget* build_panel();
  void set_status(const QString& text);
  void load();
  void first_list_done(int generation, bool ok, const QJsonObject& answer, const QString& error,
                       bool was_full);
  void full_list_done(const QJsonObject& answer);
  void fill_list();
  void place_all_markers(bool keep_view);
  void place_batch(int generation, QList<MapHouse> chosen, int from);
  void draw_office_marker();
  void show_house_marker(const MapHouse& h);
  const MapHouse* house(qint64 id) const;
  MapHouse* house(qint64 id);

  void save_house();
  void clear_house();
  void set_office();
  void clear_office();
  void go_office();
  void switch_tiles();
  void put_office(std::optional<LatLng> pos, QPushButton* held, std::function<void()> after);
};

// Opens a new map window over the main window.
HouseMapWindow* open_house_map(Workspace& ws);

}  // namespace tamsu::client
