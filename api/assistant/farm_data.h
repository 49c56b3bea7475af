// The farm subsidy roll's two tables as the routes read and write them:
// plots (one household's land) and their planting rows (one planter's share
// each), the rules a row must keep, the answers' objects, and the plot
// selection that the list, the bulk fills and the exports share.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/core/http.h"
#include "api/db/connection.h"
#include "api/db/migrations.h"

namespace tamsu::assistant::farm {

using json = nlohmann::json;

inline constexpr const char* kNoPlot = "记录不存在";
inline constexpr const char* kNoPlanting = "种植记录不存在";
inline constexpr std::size_t kListLimit = 800;

// The schema steps of `farm_plots` and `farm_plantings`.
void farm_migrations(db::Migrations& m);
// The embedded database's statements of those steps (the benchmark's data
// generator writes a file before any service has started on it).
const std::vector<std::string>& sqlite_table_statements();

struct Plot {
  std::int64_t id = 0;
  std::string village, group_name, household, id_card;
  double land_area = 0;
  json created_at, updated_at;
};

// One planting row's values: the planter, the row's share of the land and
// the four crops on it.
struct Crops {
  std::string planter_name;
  double area = 0, early = 0, middle = 0, late = 0, ratoon = 0;
  std::string remark;
};

struct Planting : Crops {
  std::int64_t id = 0;
  std::int64_t plot_id = 0;
};

// The crop keys of the group fills, with their labels.
enum class Crop { early, middle, late, ratoon };
std::optional<Crop> crop_of_key(const std::string& key);
const char* crop_key(Crop c);
const char* crop_label(Crop c);

// ---- requests ---------------------------------------------------------------

// The JSON object of a request, `{}` for a blank body. NaN and Infinity,
// which no JSON carries but some writers put there, are a 400 of their own.
json body_of(const http::Request& req);
// A text field trimmed, "" when absent; past `max_chars` characters a 422.
std::string read_text(http::Fields& f, const std::string& name, std::size_t max_chars);

// ---- rules ----------------------------------------------------------------

// A planting body: planter and remark trimmed (the remark cut to 255
// characters), areas by the number rule. Texts of the wrong kind or a
// planter past 120 characters are a 422.
Crops read_planting_body(const json& body);
// The row rules, in order, each a 400: no negative area; a planter unless
// `allow_empty_name`; a row area above 0; the crops that cannot share a row;
// no crop above the row's area (tolerance 0.001).
void check_planting(const Crops& row, bool allow_empty_name);
// The row with its whole area given to `crop` (what must give way cleared),
// checked with an empty planter allowed and with an empty remark unless
// `keep_remark`; nothing when the crop cannot cover the row.
std::optional<Crops> full_crop(const Crops& row, Crop crop, bool keep_remark);
// After a row's area shrank: each crop at most the area, and no middle rice
// beside early rice.
void fit_crops_to_area(Crops& row);

// ---- reading --------------------------------------------------------------

std::optional<Plot> find_plot(db::Connection& c, std::int64_t id);
Plot plot_or_404(db::Connection& c, std::int64_t id);
std::optional<Planting> find_planting(db::Connection& c, std::int64_t id);
// The plot's rows in id order.
std::vector<Planting> plantings_of(db::Connection& c, std::int64_t plot_id);
// The rows of many plots, by plot id, each in id order.
std::map<std::int64_t, std::vector<Planting>> plantings_of(db::Connection& c,
                                                           const std::vector<std::int64_t>& plot_ids);
double split_of(const std::vector<Planting>& rows);

// What narrows a plot selection. `group_name` empty means every group.
struct PlotFilter {
  std::string village, group_name, q;
};
// The first group in group order (of `village`, or of all villages when it
// is empty); "" when there is none.
std::string first_group(db::Connection& c, const std::string& village);
// The group the plot list shows: the filter's, or the first group when
// neither a group nor a text is given.
PlotFilter with_default_group(db::Connection& c, PlotFilter f);
// The WHERE clause (over `farm_plots p`) of a selection, with its values.
std::string plot_where(const PlotFilter& f, db::Params& args);
// ORDER BY text of the plot order over `farm_plots p`: village, group order,
// household, id.
std::string plot_order();
// The plots of a selection in plot order; at most `limit` (0: all).
std::vector<Plot> select_plots(db::Connection& c, const PlotFilter& f, std::size_t limit);

// Distinct non-empty villages in text order; groups in group order (of
// `village` when given).
std::vector<std::string> villages(db::Connection& c);
std::vector<std::string> groups(db::Connection& c, const std::string& village);

// ---- writing --------------------------------------------------------------

std::int64_t insert_planting(db::Connection& c, std::int64_t plot_id, const Crops& row);
void update_planting(db::Connection& c, std::int64_t id, const Crops& row);

// ---- answers --------------------------------------------------------------

json planting_json(const Planting& p);
json plantings_json(const std::vector<Planting>& rows);
// The plot summary object: land, split, left, planters and crop sums.
json summary_json(double land_area, const std::vector<Planting>& rows);
// A plot list item: the plot's columns and its summary fields.
json plot_item(const Plot& p, const std::vector<Planting>& rows);
// The same two objects as JSON text, for the plot list's answer of some
// thousand of them.
void append_planting(std::string& out, const Planting& p);
void append_plot_item(std::string& out, const Plot& p, const std::vector<Planting>& rows);

}  // namespace tamsu::assistant::farm
