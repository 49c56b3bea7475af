/*
 * Stores the plots and the planting rows that point to them by plot_id, on MySQL or SQLite, and
 * turns them into JSON. A planting body should pass through body_of, read_planting_body and
 * check_planting before insert_planting or update_planting, since the two writers apply no row
 * rules themselves. Plots and rows are read through each_row, which hands raw values to plot_of or
 * planting_of by position. Answers come in two forms, json objects and directly appended JSON
 * text, and the plot totals of both are computed by summary_of.
 */
#include "api/assistant/farm_data.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>

#include "api/assistant/farm_numbers.h"
#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/util/clock.h"
#include "api/util/json_text.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::assistant::farm {

namespace {

// IF NOT EXISTS leaves a table that is already there untouched, so a column added here reaches new
// databases only. The SQLite statements below must keep the same column names, because the queries
// are shared by both engines.
constexpr const char* kPlotsMysql =
    "CREATE TABLE IF NOT EXISTS farm_plots ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "village VARCHAR(64) NOT NULL DEFAULT '' COMMENT '村', "
    "group_name VARCHAR(64) NOT NULL DEFAULT '' COMMENT '组', "
    "household VARCHAR(120) NOT NULL DEFAULT '' COMMENT '户', "
    "id_card VARCHAR(32) NOT NULL DEFAULT '', "
    "land_area DECIMAL(16,6) NOT NULL DEFAULT 0 COMMENT '耕地数量（亩）', "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id), "
    "KEY idx_village_group_household (village, group_name, household), "
    "KEY idx_id_card (id_card)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci COMMENT='种田补贴：户耕地'";

// No foreign key ties plot_id to farm_plots, so the database neither refuses a row without a plot
// nor removes the rows along with their plot.
constexpr const char* kPlantingsMysql =
    "CREATE TABLE IF NOT EXISTS farm_plantings ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "plot_id INT UNSIGNED NOT NULL, "
    "planter_name VARCHAR(120) NOT NULL DEFAULT '' COMMENT '种植人', "
    "area DECIMAL(16,6) NOT NULL DEFAULT 0 COMMENT '分解面积', "
    "early_rice DECIMAL(16,6) NOT NULL DEFAULT 0 COMMENT '早稻', "
    "middle_rice DECIMAL(16,6) NOT NULL DEFAULT 0 COMMENT '中稻', "
    "late_rice DECIMAL(16,6) NOT NULL DEFAULT 0 COMMENT '晚稻', "
    "ratoon_rice DECIMAL(16,6) NOT NULL DEFAULT 0 COMMENT '再生稻', "
    "remark VARCHAR(255) NOT NULL DEFAULT '', "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id), "
    "KEY idx_plot_id (plot_id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci COMMENT='种田补贴：种植人与稻作'";

// Times in local time, as the schema bootstrap makes the base tables'.
const std::vector<std::string> kSqliteStatements = {
    "CREATE TABLE IF NOT EXISTS farm_plots ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "village TEXT NOT NULL DEFAULT '', "
    "group_name TEXT NOT NULL DEFAULT '', "
    "household TEXT NOT NULL DEFAULT '', "
    "id_card TEXT NOT NULL DEFAULT '', "
    "land_area REAL NOT NULL DEFAULT 0, "
    "created_at TEXT DEFAULT (datetime('now','localtime')), "
    "updated_at TEXT DEFAULT (datetime('now','localtime')))",
    "CREATE INDEX IF NOT EXISTS farm_plots_idx_village_group_household ON farm_plots (village, group_name, "
    "household)",
    "CREATE INDEX IF NOT EXISTS farm_plots_idx_id_card ON farm_plots (id_card)",
    "CREATE TABLE IF NOT EXISTS farm_plantings ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "plot_id INTEGER NOT NULL, "
    "planter_name TEXT NOT NULL DEFAULT '', "
    "area REAL NOT NULL DEFAULT 0, "
    "early_rice REAL NOT NULL DEFAULT 0, "
    "middle_rice REAL NOT NULL DEFAULT 0, "
    "late_rice REAL NOT NULL DEFAULT 0, "
    "ratoon_rice REAL NOT NULL DEFAULT 0, "
    "remark TEXT NOT NULL DEFAULT '', "
    "created_at TEXT DEFAULT (datetime('now','localtime')), "
    "updated_at TEXT DEFAULT (datetime('now','localtime')))",
    "CREATE INDEX IF NOT EXISTS farm_plantings_idx_plot_id ON farm_plantings (plot_id)",
};

// plot_of reads these by index, so a column moved or inserted here must move there too. The prefix
// requires the table to be aliased as p in the query.
constexpr const char* kPlotColumns =
    "p.id, p.village, p.group_name, p.household, p.id_card, p.land_area, p.created_at, p.updated_at";
// planting_of depends on this order in the same way. The two time columns are left out, as
// Planting has no fields for them.
constexpr const char* kPlantingColumns =
    "id, plot_id, planter_name, area, early_rice, middle_rice, late_rice, ratoon_rice, remark";

// The planter and household columns' size.
constexpr std::size_t kNameChars = 120;
// SQLite's TEXT columns carry no length, so there the limits hold only through the code that uses
// these constants.
constexpr std::size_t kRemarkChars = 255;

// A plot from the values of kPlotColumns, in order.
Plot plot_of(std::span<const db::Value> v) {
  // Indexes follow kPlotColumns: v[0] is the id and v[7] the update time. An id that gives no
  // integer becomes 0.
  Plot p;
  p.id = int_of(v[0]).value_or(0);
  p.village = text_of(v[1]);
  p.group_name = text_of(v[2]);
  p.household = text_of(v[3]);
  p.id_card = text_of(v[4]);
  p.land_area = stored_area(v[5]);
  p.created_at = text::timestamp_text(v[6]);
  p.updated_at = text::timestamp_text(v[7]);
  return p;
}

// A planting row from the values of kPlantingColumns, in order.
Planting planting_of(std::span<const db::Value> v) {
  // Indexes follow kPlantingColumns, from the id at v[0] to the remark at v[8].
  Planting p;
  p.id = int_of(v[0]).value_or(0);
  p.plot_id = int_of(v[1]).value_or(0);
  p.planter_name = text_of(v[2]);
  p.area = stored_area(v[3]);
  p.early = stored_area(v[4]);
  p.middle = stored_area(v[5]);
  p.late = stored_area(v[6]);
  p.ratoon = stored_area(v[7]);
  p.remark = text_of(v[8]);
  return p;
}

// `fn(values)` for each row of a query, without a record per row (a list
// reads some thousand rows).
template <class Fn>
void each_row(db::Connection& c, std::string_view sql, const db::Params& args, Fn&& fn) {
  // One vector serves the whole result, so `fn` must copy what it keeps; a reference into it does
  // not outlast the row.
  auto cur = c.cursor();
  cur->execute(sql, args);
  std::vector<db::Value> values;
  while (cur->fetch_values(values)) fn(static_cast<const std::vector<db::Value>&>(values));
}

// The order matches the column lists of both INSERT and UPDATE, which add their own values before
// or after these seven. Areas are brought to six decimals here, in line with the DECIMAL(16,6)
// columns.
db::Params crop_values(const Crops& row) {
  return {row.planter_name,
          six_decimals(row.area),
          six_decimals(row.early),
          six_decimals(row.middle),
          six_decimals(row.late),
          six_decimals(row.ratoon),
          row.remark};
}

}  // namespace

void farm_migrations(db::Migrations& m) {
  m.add(db::create_table("farm.tables", kSqliteStatements, {kPlotsMysql, kPlantingsMysql}));
}

// Returns a reference to a vector built during static initialization, so it must not be called
// from another source file's static initializers.
const std::vector<std::string>& sqlite_table_statements() { return kSqliteStatements; }

std::optional<Crop> crop_of_key(const std::string& key) {
  // Compares against crop_key, so the spellings live in one place. "late_rice" gives Crop::late,
  // while "area" or an empty key gives nothing.
  for (Crop c : {Crop::early, Crop::middle, Crop::late, Crop::ratoon})
    if (key == crop_key(c)) return c;
  return std::nullopt;
}

const char* crop_key(Crop c) {
  // These keys are also the column names and the JSON field names of the crops, so a changed
  // spelling has to be carried into the SQL and the answers.
  switch (c) {
    case Crop::early:
      return "early_rice";
    case Crop::middle:
      return "middle_rice";
    case Crop::late:
      return "late_rice";
    case Crop::ratoon:
      return "ratoon_rice";
  }
  // Reached only with a value outside the enumerators.
  return "";
}

const char* crop_label(Crop c) {
  // check_planting puts the label in front of its message, as in "早稻面积不能超过该种植人分解面积".
  switch (c) {
    case Crop::early:
      return "早稻";
    case Crop::middle:
      return "中稻";
    case Crop::late:
      return "晚稻";
    case Crop::ratoon:
      return "再生稻";
  }
  return "";
}

// ---- requests ---------------------------------------------------------------

namespace {

// Whether a bare NaN or Infinity stands outside the strings of `text`.
bool has_special_number(std::string_view text) {
  // Tracks whether the scan is inside a quoted string: {"area": NaN} is found, {"remark": "NaN"}
  // is not. -Infinity is found at its I.
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string early and expose the text
      // after it to the word search.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    // Near the end of the text compare() sees only the characters that remain, so a cut-off word
    // does not match and nothing past the end is read.
    for (std::string_view word : {std::string_view("NaN"), std::string_view("Infinity")})
      if (text.compare(i, word.size(), word) == 0) return true;
  }
  return false;
}

}  // namespace

json body_of(const http::Request& req) {
  if (text::trim(req.body).empty()) return json::object();
  try {
    // The scan runs only once parsing has failed, so a valid body costs nothing extra. Failures
    // with another cause are rethrown with their own status and message.
    return req.json_object();
  } catch (const http::ApiError&) {
    if (has_special_number(req.body))
      throw http::ApiError(400, "数值必须是有限的数字（不接受 NaN、Infinity）");
    throw;
  }
}

std::string read_text(http::Fields& f, const std::string& name, std::size_t max_chars) {
  // The length is taken after trimming and in characters, not bytes: 120 Chinese characters pass a
  // limit of 120 although they fill 360 bytes in UTF-8.
  const std::string value = text::trim(f.str_or(name, ""));
  if (text::char_count(value) > max_chars)
    f.fail(name, "不能超过 " + std::to_string(max_chars) + " 个字符", "value_error.any_str.max_length");
  return value;
}

// ---- rules ----------------------------------------------------------------

Crops read_planting_body(const json& body) {
  http::Fields f(body);
  Crops row;
  row.planter_name = read_text(f, "planter_name", kNameChars);
  // An overlong remark is shortened, where an overlong planter name is refused.
  row.remark = text::cut(text::trim(f.str_or("remark", "")), kRemarkChars);
  // Settles the text fields before an area is read, so a faulty name is reported ahead of a faulty
  // number.
  f.check();
  // Areas are only converted here. How they relate to each other is left to check_planting.
  row.area = area_from_json(f.raw("area"), "分解面积");
  row.early = area_from_json(f.raw("early_rice"), "早稻面积");
  row.middle = area_from_json(f.raw("middle_rice"), "中稻面积");
  row.late = area_from_json(f.raw("late_rice"), "晚稻面积");
  row.ratoon = area_from_json(f.raw("ratoon_rice"), "再生稻面积");
  return row;
}

void check_planting(const Crops& r, bool allow_empty_name) {
  // Comes first so that the tests below can take "not above 0" to mean that a crop is absent.
  if (r.area < 0 || r.early < 0 || r.middle < 0 || r.late < 0 || r.ratoon < 0)
    throw http::ApiError(400, "面积不能为负数");
  if (r.planter_name.empty() && !allow_empty_name) throw http::ApiError(400, "请填写种植人");
  if (r.area <= 0) throw http::ApiError(400, "分解面积须大于 0");
  // Together the three tests leave these combinations: early with late, early with ratoon, middle
  // with ratoon, and late with ratoon, besides single crops and none at all.
  if (r.early > 0 && r.middle > 0) throw http::ApiError(400, "种了早稻就不能再计中稻");
  if (r.middle > 0 && r.late > 0) throw http::ApiError(400, "种了中稻就不能再计晚稻");
  if (r.early > 0 && r.late > 0 && r.ratoon > 0) throw http::ApiError(400, "早稻+晚稻时不能再计再生稻");
  // Each crop is held against the row's area by itself, not the sum, since crops of one year can
  // follow each other on the same land. With area 2, early 2 and late 2 pass although they add up
  // to 4.
  const std::pair<Crop, double> crops[] = {
      {Crop::early, r.early}, {Crop::middle, r.middle}, {Crop::late, r.late}, {Crop::ratoon, r.ratoon}};
  for (const auto& [crop, value] : crops)
    if (exceeds(value, r.area))
      throw http::ApiError(400, std::string(crop_label(crop)) + "面积不能超过该种植人分解面积");
}

std::optional<Crops> full_crop(const Crops& row, Crop crop, bool keep_remark) {
  // Works on a copy, so the caller's row stays as it was when the fill is turned down.
  Crops r = row;
  const double a = row.area;
  switch (crop) {
    case Crop::early:
      // Late rice may stay beside early rice, but then ratoon has to go. A row of area 3 with late
      // 2 and ratoon 1 becomes early 3, late 2, ratoon 0.
      r.early = a;
      r.middle = 0;
      if (r.late > 0) r.ratoon = 0;
      break;
    case Crop::middle:
      // Middle rice excludes both early and late rice; ratoon may stay beside it.
      r.middle = a;
      r.early = 0;
      r.late = 0;
      break;
    case Crop::late:
      // The mirror of the early case: middle is cleared, and ratoon too if early rice is present.
      r.late = a;
      r.middle = 0;
      if (r.early > 0) r.ratoon = 0;
      break;
    case Crop::ratoon:
      // Ratoon displaces nothing. With early and late both planted the row is refused instead of
      // losing one of them.
      if (r.early > 0 && r.late > 0) return std::nullopt;
      r.ratoon = a;
      break;
  }
  if (!keep_remark) r.remark.clear();
  // Catches what the fill itself did not settle, such as a row area of 0 or another crop larger
  // than the area. The exception becomes an empty result, so a caller going through many rows can
  // pass over this one.
  try {
    check_planting(r, true);
  } catch (const http::ApiError&) {
    return std::nullopt;
  }
  return r;
}

void fit_crops_to_area(Crops& r) {
  // Crops are only lowered, not raised: when the area goes from 5 to 3, early 5 becomes 3 and late
  // 2 stays 2.
  r.early = std::min(r.early, r.area);
  r.middle = std::min(r.middle, r.area);
  r.late = std::min(r.late, r.area);
  r.ratoon = std::min(r.ratoon, r.area);
  // Early rice wins when both are present, which keeps the pair check_planting rejects out of the
  // row.
  if (r.early > 0 && r.middle > 0) r.middle = 0;
}

// ---- reading --------------------------------------------------------------

std::optional<Plot> find_plot(db::Connection& c, std::int64_t id) {
  // The id is the primary key, so the callback runs at most once, and `found` stays empty when
  // there is no such plot.
  std::optional<Plot> found;
  each_row(c, std::string("SELECT ") + kPlotColumns + " FROM farm_plots p WHERE p.id=%s", {id},
           [&](const std::vector<db::Value>& v) { found = plot_of(v); });
  return found;
}

Plot plot_or_404(db::Connection& c, std::int64_t id) {
  auto p = find_plot(c, id);
  if (!p) throw http::ApiError(404, kNoPlot);
  return *p;
}

std::optional<Planting> find_planting(db::Connection& c, std::int64_t id) {
  std::optional<Planting> found;
  each_row(c, std::string("SELECT ") + kPlantingColumns + " FROM farm_plantings WHERE id=%s", {id},
           [&](const std::vector<db::Value>& v) { found = planting_of(v); });
  return found;
}

std::vector<Planting> plantings_of(db::Connection& c, std::int64_t plot_id) {
  // The id order shows in the answers: summary_of takes the first row's planter as planter_name
  // and joins the names in this order.
  std::vector<Planting> out;
  each_row(c, std::string("SELECT ") + kPlantingColumns + " FROM farm_plantings WHERE plot_id=%s ORDER BY id",
           {plot_id}, [&](const std::vector<db::Value>& v) { out.push_back(planting_of(v)); });
  return out;
}

std::map<std::int64_t, std::vector<Planting>> plantings_of(db::Connection& c,
                                                           const std::vector<std::int64_t>& plot_ids) {
  // A plot without rows gets no entry, so look ids up with find() and treat a missing one as an
  // empty list. The ids should be distinct, because one repeated in two pieces would have its rows
  // added twice.
  std::map<std::int64_t, std::vector<Planting>> out;
  // In pieces, so that a fill over a whole village stays within the
  // engines' limits on bound values.
  constexpr std::size_t kPiece = 512;
  // 1200 ids make three queries, of 512, 512 and 176. An empty list runs none, so no empty IN list
  // is formed.
  for (std::size_t from = 0; from < plot_ids.size(); from += kPiece) {
    const std::vector<std::int64_t> piece(
        plot_ids.begin() + static_cast<std::ptrdiff_t>(from),
        plot_ids.begin() + static_cast<std::ptrdiff_t>(std::min(plot_ids.size(), from + kPiece)));
    // Fresh for each piece, since the bound values must match that piece's placeholders.
    db::Params args;
    const std::string in = db::in_list(piece, args);
    each_row(c,
             std::string("SELECT ") + kPlantingColumns + " FROM farm_plantings WHERE plot_id IN " + in +
                 " ORDER BY id",
             args, [&](const std::vector<db::Value>& v) {
               // A plot's rows all come from the same query, so ORDER BY id keeps each list in id
               // order even though plots are mixed in the result.
               Planting p = planting_of(v);
               out[p.plot_id].push_back(std::move(p));
             });
  }
  return out;
}

double split_of(const std::vector<Planting>& rows) {
  double s = 0;
  for (const auto& r : rows) s += r.area;
  return s;
}

std::vector<std::string> villages(db::Connection& c) {
  std::vector<std::string> out;
  for (const auto& r : c.query("SELECT DISTINCT village FROM farm_plots WHERE village<>''"))
    out.push_back(text_of(r, "village"));
  // Sorted here by bytes, so the order does not hang on either engine's collation.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> groups(db::Connection& c, const std::string& village) {
  std::vector<std::string> out;
  db::Params args;
  std::string sql = "SELECT DISTINCT group_name FROM farm_plots WHERE group_name<>''";
  if (!village.empty()) {
    sql += " AND village=%s";
    args.push_back(village);
  }
  for (const auto& r : c.query(sql, args)) out.push_back(text_of(r, "group_name"));
  // first_group takes the front of this list, while plot_order sorts groups in SQL through
  // group_order_sql. The two orders need to agree, or the default group is not the one the plot
  // order puts first.
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return group_before(a, b); });
  return out;
}

std::string first_group(db::Connection& c, const std::string& village) {
  const auto g = groups(c, village);
  return g.empty() ? std::string() : g.front();
}

PlotFilter with_default_group(db::Connection& c, PlotFilter f) {
  // A text search keeps the group empty and so looks through all groups. When no group is named at
  // all, first_group returns "" and the selection stays unrestricted too.
  if (f.q.empty() && f.group_name.empty()) f.group_name = first_group(c, f.village);
  return f;
}

std::string plot_where(const PlotFilter& f, db::Params& args) {
  // Each condition is pushed together with its values, because placeholders are bound by position.
  // A caller with placeholders ahead of this clause must add their values to `args` first.
  std::vector<std::string> conditions;
  if (!f.village.empty()) {
    conditions.push_back("p.village=%s");
    args.push_back(f.village);
  }
  if (!f.group_name.empty()) {
    conditions.push_back("p.group_name=%s");
    args.push_back(f.group_name);
  }
  if (!f.q.empty()) {
    const std::string like = text::like_contains(f.q);
    // The outer parentheses keep the ORs from escaping the AND with village and group. The
    // subquery, unlike a join, lists a plot once even when several of its planters match.
    conditions.push_back(std::string("(p.household LIKE %s") + text::kLikeEscape + " OR p.id_card LIKE %s" +
                         text::kLikeEscape +
                         " OR p.id IN (SELECT plot_id FROM farm_plantings WHERE planter_name LIKE %s" +
                         text::kLikeEscape + "))");
    args.insert(args.end(), {like, like, like});
  }
  std::string sql;
  // With no conditions the result is empty text, which selects all plots.
  for (const auto& c : conditions) sql += (sql.empty() ? " WHERE " : " AND ") + c;
  return sql;
}

std::string plot_order() {
  // The id at the end makes the order total, so plots equal in all else do not trade places
  // between queries and a LIMIT cuts at the same point.
  return " ORDER BY p.village, " + group_order_sql("p.group_name") + ", p.group_name, p.household, p.id";
}

std::vector<Plot> select_plots(db::Connection& c, const PlotFilter& f, std::size_t limit) {
  db::Params args;
  // Building the text also fills `args` through plot_where, so `args` is complete only after this
  // statement.
  std::string sql =
      std::string("SELECT ") + kPlotColumns + " FROM farm_plots p" + plot_where(f, args) + plot_order();
  if (limit > 0) sql += " LIMIT " + std::to_string(limit);
  std::vector<Plot> out;
  each_row(c, sql, args, [&](const std::vector<db::Value>& v) { out.push_back(plot_of(v)); });
  return out;
}

// ---- writing --------------------------------------------------------------

std::int64_t insert_planting(db::Connection& c, std::int64_t plot_id, const Crops& row) {
  // Ten values for ten placeholders: the plot id, the seven of crop_values, then the two times.
  db::Params args = {plot_id};
  const db::Params values = crop_values(row);
  args.insert(args.end(), values.begin(), values.end());
  // Read once, so a new row carries the same creation and update time.
  const std::string now = clock::now_text();
  args.push_back(now);
  args.push_back(now);
  return c
      .exec(
          "INSERT INTO farm_plantings (plot_id, planter_name, area, early_rice, middle_rice, late_rice, "
          "ratoon_rice, remark, created_at, updated_at) VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
          args)
      .lastrowid;
}

void update_planting(db::Connection& c, std::int64_t id, const Crops& row) {
  db::Params args = crop_values(row);
  // Set explicitly because the SQLite table has no counterpart to MySQL's ON UPDATE. The id
  // follows last, for the WHERE clause.
  args.push_back(clock::now_text());
  args.push_back(id);
  c.exec(
      "UPDATE farm_plantings SET planter_name=%s, area=%s, early_rice=%s, middle_rice=%s, late_rice=%s, "
      "ratoon_rice=%s, remark=%s, updated_at=%s WHERE id=%s",
      args);
}

// ---- answers --------------------------------------------------------------

json planting_json(const Planting& p) {
  json o = {{"id", p.id}, {"plot_id", p.plot_id}, {"planter_name", p.planter_name}, {"remark", p.remark}};
  const std::pair<const char*, double> areas[] = {{"area", p.area},
                                                  {"early_rice", p.early},
                                                  {"middle_rice", p.middle},
                                                  {"late_rice", p.late},
                                                  {"ratoon_rice", p.ratoon}};
  // Each area goes out twice, as a number under its name and as display text under name_text, for
  // example area and area_text.
  for (const auto& [name, value] : areas) {
    o[name] = six_decimals(value);
    o[std::string(name) + "_text"] = fmt_num(value);
  }
  return o;
}

json plantings_json(const std::vector<Planting>& rows) {
  // Starts as an array, so that no rows give [] and not null.
  json out = json::array();
  for (const auto& r : rows) out.push_back(planting_json(r));
  return out;
}

namespace {

struct Summary {
  double land = 0, split = 0, early = 0, middle = 0, late = 0, ratoon = 0;
  std::size_t count = 0;
  std::string names, first;
  // Stops at 0 when the rows claim more than the plot has: land 5 with split 6 leaves 0, not -1.
  double left() const { return std::max(0.0, land - split); }
};

Summary summary_of(double land_area, const std::vector<Planting>& rows) {
  // Rows 甲 with 2 and 乙 with 1.5 on land 5 give split 3.5, left 1.5, count 2, names "甲、乙" and
  // first "甲". The count is of rows, so a planter with two rows counts twice, and an empty name
  // still takes its place between separators.
  Summary s;
  s.land = land_area;
  s.count = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    s.split += r.area;
    s.early += r.early;
    s.middle += r.middle;
    s.late += r.late;
    s.ratoon += r.ratoon;
    if (i > 0) s.names += "、";
    s.names += r.planter_name;
  }
  if (!rows.empty()) s.first = rows.front().planter_name;
  return s;
}

// A number as JSON text, kept to the six decimals areas have.
void append_number(std::string& out, double v) {
  char buf[64];
  // to_chars gives the shortest text that reads back as the same double, with a point whatever the
  // locale.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, six_decimals(v));
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // Whole values keep a fraction, 3 becoming 3.0, as the json library prints doubles. Text with a
  // point or an exponent is left alone.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// The key is written without escaping, so it must be a plain name with no quotes or backslashes.
void append_key(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

void append_text_field(std::string& out, const char* key, std::string_view value) {
  append_key(out, key);
  json_text::append_string(out, value);
  // The field helpers each leave a comma behind, so fields can be added in any order and
  // close_object drops the last one.
  out += ',';
}

void append_number_field(std::string& out, const char* key, double value) {
  append_key(out, key);
  append_number(out, value);
  out += ',';
}

void append_time_field(std::string& out, const char* key, const json& value) {
  append_key(out, key);
  // Anything but a string is written as null, so a missing time stays valid JSON.
  if (value.is_string())
    json_text::append_string(out, value.get_ref<const std::string&>());
  else
    out += "null";
  out += ',';
}

// Ends an object whose last field left a comma.
void close_object(std::string& out) {
  if (!out.empty() && out.back() == ',') out.pop_back();
  out += '}';
}

}  // namespace

json summary_json(double land_area, const std::vector<Planting>& rows) {
  // Rounding comes after the summing, which clears the residue of binary addition: 0.1 + 0.2 is
  // reported as 0.3.
  const Summary s = summary_of(land_area, rows);
  return {{"land_area", six_decimals(s.land)},
          {"split_area", six_decimals(s.split)},
          {"left_area", six_decimals(s.left())},
          {"planter_count", s.count},
          {"planter_names", s.names},
          {"planter_name", s.first},
          {"early_sum", six_decimals(s.early)},
          {"middle_sum", six_decimals(s.middle)},
          {"late_sum", six_decimals(s.late)},
          {"ratoon_sum", six_decimals(s.ratoon)}};
}

json plot_item(const Plot& p, const std::vector<Planting>& rows) {
  json item = {{"id", p.id},
               {"village", p.village},
               {"group_name", p.group_name},
               {"household", p.household},
               {"id_card", p.id_card},
               {"created_at", p.created_at},
               {"updated_at", p.updated_at}};
  // Merges the summary into the same flat object. Fields changed here or in summary_json must be
  // changed in append_plot_item as well.
  item.update(summary_json(p.land_area, rows));
  return item;
}

void append_planting(std::string& out, const Planting& p) {
  // Has the same fields as planting_json, though in writing order, where the json library sorts
  // its keys. Appends to `out` without a separator, so commas between objects are up to the
  // caller.
  out += "{\"id\":" + std::to_string(p.id) + ",\"plot_id\":" + std::to_string(p.plot_id) + ',';
  append_text_field(out, "planter_name", p.planter_name);
  append_text_field(out, "remark", p.remark);
  const std::pair<const char*, double> areas[] = {{"area", p.area},
                                                  {"early_rice", p.early},
                                                  {"middle_rice", p.middle},
                                                  {"late_rice", p.late},
                                                  {"ratoon_rice", p.ratoon}};
  for (const auto& [name, value] : areas) {
    append_number_field(out, name, value);
    out += '"';
    out += name;
    // fmt_num's text goes between the quotes unescaped, so it must not contain a quote or
    // backslash.
    out += "_text\":\"" + fmt_num(value) + "\",";
  }
  close_object(out);
}

void append_plot_item(std::string& out, const Plot& p, const std::vector<Planting>& rows) {
  // `rows` must be this plot's own rows, as their plot_id is not compared with p.id.
  const Summary s = summary_of(p.land_area, rows);
  out += "{\"id\":" + std::to_string(p.id) + ',';
  append_text_field(out, "village", p.village);
  append_text_field(out, "group_name", p.group_name);
  append_text_field(out, "household", p.household);
  append_text_field(out, "id_card", p.id_card);
  append_time_field(out, "created_at", p.created_at);
  append_time_field(out, "updated_at", p.updated_at);
  append_number_field(out, "land_area", s.land);
  append_number_field(out, "split_area", s.split);
  append_number_field(out, "left_area", s.left());
  // Written as an integer, without the .0 that append_number would add, to match the count in
  // summary_json.
  out += "\"planter_count\":" + std::to_string(s.count) + ',';
  append_text_field(out, "planter_names", s.names);
  append_text_field(out, "planter_name", s.first);
  append_number_field(out, "early_sum", s.early);
  append_number_field(out, "middle_sum", s.middle);
  append_number_field(out, "late_sum", s.late);
  append_number_field(out, "ratoon_sum", s.ratoon);
  close_object(out);
}

}  // namespace tamsu::assistant::farm
