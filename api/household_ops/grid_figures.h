// Grids reach households only through their houses' buildings: a household
// belongs to every grid that lists its house's building. These are the
// grids' buildings and the figures each grid shows (households, this month's
// visits, disputes), shared by the grid list, the workbench and the
// dashboard.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::household_ops {

struct Buildings {
  std::vector<std::string> names;
  bool from_rows = false;  // the grid's building rows, not its own text
};
using BuildingsByGrid = std::map<std::int64_t, Buildings>;

// A building text split at "," and "，", each part trimmed, empty parts and
// repeats left out.
std::vector<std::string> split_buildings(std::string_view text);

// The building rows of each of `grid_ids`, by building name; grids without
// rows are missing from the answer.
BuildingsByGrid building_rows(db::Connection& c, const std::vector<std::int64_t>& grid_ids);

// The buildings of each grid of `grids` (rows with `id` and `buildings`): its
// building rows, or, for a grid that has none, its own building text.
BuildingsByGrid grid_buildings(db::Connection& c, const std::vector<db::Row>& grids);

struct GridFigures {
  std::int64_t households = 0;  // deletion marks not looked at
  std::int64_t visits_month = 0;
  std::int64_t visited_households = 0;
  std::int64_t disputes_total = 0;
  std::int64_t disputes_open = 0;

  double visit_rate() const;
  nlohmann::json as_json() const;
};

// The figures of every grid of `buildings`, with visits counted from
// `month_start`; a grid without buildings has zeros. Three statements for
// all grids together.
std::map<std::int64_t, GridFigures> grid_figures(db::Connection& c, const BuildingsByGrid& buildings,
                                                 const std::string& month_start);

// For each of `grid_ids`, the live households whose house has one of the
// grid's building rows (the grid's own building text is not read), summed
// over its buildings.
std::map<std::int64_t, std::int64_t> live_households(db::Connection& c,
                                                     const std::vector<std::int64_t>& grid_ids);

}  // namespace tamsu::household_ops
