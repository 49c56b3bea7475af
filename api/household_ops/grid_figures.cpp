#include "api/household_ops/grid_figures.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/db/sql_lists.h"
#include "api/household_ops/office_shared.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

using json = nlohmann::json;

namespace {

// Building rows with an empty name would take in every house without a
// building; such houses belong to no grid.
constexpr const char* kNamedRow = "gb.building <> ''";

std::string_view next_part(std::string_view& rest) {
  static constexpr std::string_view kWide = "，";
  for (std::size_t i = 0; i < rest.size(); ++i) {
    std::size_t len = 0;
    if (rest[i] == ',')
      len = 1;
    else if (rest.substr(i, kWide.size()) == kWide)
      len = kWide.size();
    if (len) {
      std::string_view part = rest.substr(0, i);
      rest.remove_prefix(i + len);
      return part;
    }
  }
  std::string_view part = rest;
  rest = {};
  return part;
}

// Where the figures' households are: the houses of the grids' building rows
// at once (keyed by grid), or the houses of one grid's building text.
struct Scope {
  std::string key;     // the grid id column, or "" for one grid
  std::string houses;  // the houses (as ho) with their grid rows
  std::string rows;    // what joins the grid rows to a house already read
  std::string where;
  db::Params args;
};

Scope rows_scope(const std::vector<std::int64_t>& grid_ids) {
  Scope s;
  s.key = "gb.grid_id";
  s.houses = "grid_buildings gb JOIN houses ho ON ho.building = gb.building";
  s.rows = " CROSS JOIN grid_buildings gb ON gb.building = ho.building";
  s.where = "gb.grid_id IN " + db::in_list(grid_ids, s.args) + " AND " + kNamedRow;
  return s;
}

Scope text_scope(const std::vector<std::string>& buildings) {
  Scope s;
  s.houses = "houses ho";
  s.where = "ho.building IN (" + db::markers(buildings.size()) + ")";
  for (const auto& b : buildings) s.args.push_back(b);
  return s;
}

std::vector<db::Row> figure_rows(db::Connection& c, const Scope& s, const std::string& counts,
                                 const std::string& from, const db::Params& first_args) {
  std::string sql = "SELECT " + (s.key.empty() ? std::string("0") : s.key) + " AS gid, " + counts + " FROM " +
                    from + " WHERE " + s.where;
  if (!s.key.empty()) sql += " GROUP BY " + s.key;
  db::Params args = first_args;
  for (const auto& a : s.args) args.push_back(a);
  return c.query(sql, args);
}

// Visits and disputes are few beside the households: they are read first and
// led to their houses (CROSS JOIN keeps SQLite to that order), instead of
// every household of the grids being looked up among them.
std::string led_from(const char* table, const char* alias, const Scope& s, const std::string& condition) {
  return std::string(table) + " " + alias + " CROSS JOIN households h ON h.id = " + alias +
         ".household_id CROSS JOIN houses ho ON ho.id = h.house_id" + s.rows + condition;
}

// Fills the figures of the grids in `s` (or of `single` for a one-grid scope).
void add_figures(db::Connection& c, const Scope& s, std::optional<std::int64_t> single,
                 const std::string& month_start, std::map<std::int64_t, GridFigures>& out) {
  auto figures = [&](const db::Row& row) -> GridFigures& {
    return out[single ? *single : int_of(row, "gid").value_or(0)];
  };
  // A household's house has one building, but a grid may name one building
  // in two spellings the database compares alike: count households once.
  for (const auto& row : figure_rows(c, s, "COUNT(DISTINCT h.id) AS n",
                                     s.houses + " JOIN households h ON h.house_id = ho.id", {}))
    figures(row).households = count_at(row, "n");
  for (const auto& row :
       figure_rows(c, s, "COUNT(DISTINCT v.id) AS n, COUNT(DISTINCT v.household_id) AS visited",
                   led_from("visit_records", "v", s, " AND v.visit_date >= %s"), {month_start})) {
    figures(row).visits_month = count_at(row, "n");
    figures(row).visited_households = count_at(row, "visited");
  }
  for (const auto& row :
       figure_rows(c, s,
                   std::string("COUNT(DISTINCT d.id) AS n, COUNT(DISTINCT CASE WHEN d.status IN ") +
                       kOpenDisputeStatuses + " THEN d.id END) AS open",
                   led_from("disputes", "d", s, ""), {})) {
    figures(row).disputes_total = count_at(row, "n");
    figures(row).disputes_open = count_at(row, "open");
  }
}

}  // namespace

std::vector<std::string> split_buildings(std::string_view text) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string part = text::trim(next_part(rest));
    if (!part.empty() && seen.insert(part).second) out.push_back(std::move(part));
  }
  return out;
}

BuildingsByGrid building_rows(db::Connection& c, const std::vector<std::int64_t>& grid_ids) {
  BuildingsByGrid out;
  if (grid_ids.empty()) return out;
  db::Params args;
  const std::string list = db::in_list(grid_ids, args);
  for (const auto& row :
       c.query("SELECT gb.grid_id, gb.building FROM grid_buildings gb WHERE gb.grid_id IN " + list + " AND " +
                   kNamedRow + " ORDER BY gb.grid_id, gb.building",
               args)) {
    Buildings& b = out[int_of(row, "grid_id").value_or(0)];
    b.names.push_back(text_of(row, "building"));
    b.from_rows = true;
  }
  return out;
}

BuildingsByGrid grid_buildings(db::Connection& c, const std::vector<db::Row>& grids) {
  std::vector<std::int64_t> ids;
  for (const auto& g : grids) ids.push_back(int_of(g, "id").value_or(0));
  BuildingsByGrid out = building_rows(c, ids);
  for (const auto& g : grids) {
    const std::int64_t id = int_of(g, "id").value_or(0);
    if (!out.count(id)) out[id].names = split_buildings(text_of(g, "buildings"));
  }
  return out;
}

double GridFigures::visit_rate() const { return percent_of(visited_households, households); }

json GridFigures::as_json() const {
  return {{"households", households},
          {"visits_month", visits_month},
          {"visited_households", visited_households},
          {"visit_rate", visit_rate()},
          {"disputes_total", disputes_total},
          {"disputes_open", disputes_open}};
}

std::map<std::int64_t, GridFigures> grid_figures(db::Connection& c, const BuildingsByGrid& buildings,
                                                 const std::string& month_start) {
  std::map<std::int64_t, GridFigures> out;
  // Grids with building rows are read together; a grid known only by its
  // own building text (written before the rows existed) on its own.
  std::vector<std::int64_t> with_rows;
  for (const auto& [id, b] : buildings) {
    out[id];
    if (b.from_rows && !b.names.empty()) with_rows.push_back(id);
  }
  if (!with_rows.empty()) add_figures(c, rows_scope(with_rows), std::nullopt, month_start, out);
  for (const auto& [id, b] : buildings)
    if (!b.from_rows && !b.names.empty()) add_figures(c, text_scope(b.names), id, month_start, out);
  return out;
}

std::map<std::int64_t, std::int64_t> live_households(db::Connection& c,
                                                     const std::vector<std::int64_t>& grid_ids) {
  std::map<std::int64_t, std::int64_t> out;
  if (grid_ids.empty()) return out;
  db::Params args;
  const std::string list = db::in_list(grid_ids, args);
  for (const auto& row : c.query("SELECT gb.grid_id, COUNT(*) AS n FROM grid_buildings gb "
                                 "JOIN houses ho ON ho.building = gb.building "
                                 "JOIN households h ON h.house_id = ho.id AND h.deleted_at IS NULL "
                                 "WHERE gb.grid_id IN " +
                                     list + " AND " + kNamedRow + " GROUP BY gb.grid_id",
                                 args))
    out[int_of(row, "grid_id").value_or(0)] = count_at(row, "n");
  return out;
}

}  // namespace tamsu::household_ops
