/*
 * Builds the farm roll's reports, as JSON and as a workbook, from the plots and their planting
 * rows, without changing either. The dashboard and the group summaries start from group_figures,
 * which sums per village and group in one query; by_village then gathers those groups by village.
 * The detail list and the workbook share each_detail_row, which hands over one line at a time, and
 * the planter summary runs a query of its own. Sums are carried as unrounded doubles and rounded
 * or formatted only on output.
 */
#include "api/assistant/farm_reports.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/assistant/farm_data.h"
#include "api/assistant/farm_numbers.h"
#include "api/shared/xlsx_response.h"
#include "api/util/json_values.h"
#include "api/util/text.h"
#include "api/util/xlsx_writer.h"

namespace tamsu::assistant {

using namespace farm;

namespace {

// The sums of a set of plots and their rows.
struct Figures {
  std::int64_t households = 0;
  // `split` is the area given out to planting rows, to be set against `land`, the area of the
  // plots themselves.
  double land = 0, split = 0, early = 0, middle = 0, late = 0, ratoon = 0;

  void add(const Figures& o) {
    households += o.households;
    land += o.land;
    split += o.split;
    early += o.early;
    middle += o.middle;
    late += o.late;
    ratoon += o.ratoon;
  }
};

// The four crop keys shared by the reports; callers merge them into a larger object with update().
json crops_json(double early, double middle, double late, double ratoon) {
  return {{"early_rice", six_decimals(early)},
          {"middle_rice", six_decimals(middle)},
          {"late_rice", six_decimals(late)},
          {"ratoon_rice", six_decimals(ratoon)}};
}

struct GroupFigures {
  std::string village, group_name;
  Figures f;
  // Of the group's totals: the land its rows leave over.
  double left() const { return std::max(0.0, f.land - f.split); }
};

// Sorting by village first puts a village's groups side by side, which by_village depends on.
bool group_row_before(const GroupFigures& a, const GroupFigures& b) {
  if (a.village != b.village) return a.village < b.village;
  return group_before(a.group_name, b.group_name);
}

// Every village and group with its plots and their rows' sums, in village
// then group order.
std::vector<GroupFigures> group_figures(db::Connection& c) {
  std::vector<GroupFigures> out;
  auto cur = c.cursor();
  // Planting rows are summed per plot before the join. Joined directly, a plot of 10 with three
  // planting rows would count as three households and 30 of land. The left join keeps plots
  // without planting rows, whose sums come back null.
  cur->execute(
      "SELECT p.village, p.group_name, COUNT(*) AS households, SUM(p.land_area) AS land, SUM(s.area) AS split, "
      "SUM(s.early) AS early, SUM(s.middle) AS middle, SUM(s.late) AS late, SUM(s.ratoon) AS ratoon "
      "FROM farm_plots p LEFT JOIN (SELECT plot_id, SUM(area) AS area, SUM(early_rice) AS early, "
      "SUM(middle_rice) AS middle, SUM(late_rice) AS late, SUM(ratoon_rice) AS ratoon FROM farm_plantings "
      "GROUP BY plot_id) s ON s.plot_id=p.id GROUP BY p.village, p.group_name");
  std::vector<db::Value> v;
  while (cur->fetch_values(v)) {
    // Values are read by position, so the order of the SELECT list and these indexes must change
    // together.
    GroupFigures g{text_of(v[0]), text_of(v[1]), {}};
    g.f.households = int_of(v[2]).value_or(0);
    g.f.land = stored_area(v[3]);
    g.f.split = stored_area(v[4]);
    g.f.early = stored_area(v[5]);
    g.f.middle = stored_area(v[6]);
    g.f.late = stored_area(v[7]);
    g.f.ratoon = stored_area(v[8]);
    out.push_back(std::move(g));
  }
  // Sorted here rather than in SQL so that the order is exactly that of group_before.
  std::sort(out.begin(), out.end(), group_row_before);
  return out;
}

// The villages of the groups, in text order, each with its groups' sums.
std::vector<std::pair<std::string, std::vector<const GroupFigures*>>> by_village(
    const std::vector<GroupFigures>& groups) {
  // Holds pointers into `groups`, which must outlive the result and stay unchanged.
  std::vector<std::pair<std::string, std::vector<const GroupFigures*>>> out;
  for (const auto& g : groups) {
    // Looks only at the last village, so the input has to be sorted; a village met again later
    // would open a second entry.
    if (out.empty() || out.back().first != g.village) out.push_back({g.village, {}});
    out.back().second.push_back(&g);
  }
  return out;
}

json by_group_json(const std::vector<GroupFigures>& groups) {
  json out = json::array();
  for (const auto& g : groups)
    out.push_back({{"village", g.village},
                   {"group_name", g.group_name},
                   {"households", g.f.households},
                   {"land_area", six_decimals(g.f.land)}});
  return out;
}

// Planters are told apart by name alone, and rows with an empty name are left out.
std::int64_t planter_count(db::Connection& c) {
  auto row =
      c.query_one("SELECT COUNT(DISTINCT planter_name) AS n FROM farm_plantings WHERE planter_name<>''");
  return row ? int_of(row->at("n")).value_or(0) : 0;
}

Response dashboard(Ctx& ctx) {
  return ctx.read([](db::Connection& c) {
    const auto groups = group_figures(c);
    // Totals are added up from the groups already read, so they agree with the lists sent beside
    // them, and no second query over the plots is needed.
    Figures all;
    for (const auto& g : groups) all.add(g.f);
    json villages = json::array(), crops = json::array();
    for (const auto& [village, members] : by_village(groups)) {
      Figures f;
      for (const auto* g : members) f.add(g->f);
      villages.push_back(
          {{"village", village}, {"households", f.households}, {"land_area", six_decimals(f.land)}});
      json crop = crops_json(f.early, f.middle, f.late, f.ratoon);
      crop["village"] = village;
      crops.push_back(std::move(crop));
    }
    // The count of plots is the sum of the groups' household counts, as each plot stands for one
    // household.
    return json{{"plots", all.households},
                {"land", six_decimals(all.land)},
                {"planters", planter_count(c)},
                {"split", six_decimals(all.split)},
                {"unsplit", six_decimals(std::max(0.0, all.land - all.split))},
                {"early", six_decimals(all.early)},
                {"middle", six_decimals(all.middle)},
                {"late", six_decimals(all.late)},
                {"ratoon", six_decimals(all.ratoon)},
                {"by_village", std::move(villages)},
                {"by_group", by_group_json(groups)},
                {"crop_by_village", std::move(crops)}};
  });
}

// A summary entry's figures; `left` as given (a group's own, or the sum of
// its groups' for a village and the total).
json summary_figures(const Figures& f, double left) {
  json o = {{"households", f.households},
            {"land_area", six_decimals(f.land)},
            {"split_area", six_decimals(f.split)},
            {"left_area", six_decimals(left)}};
  // Adds the crop keys to the same object, so an entry stays flat.
  o.update(crops_json(f.early, f.middle, f.late, f.ratoon));
  return o;
}

Response village_group_summary(Ctx& ctx) {
  return ctx.read([](db::Connection& c) {
    const auto groups = group_figures(c);
    json group_items = json::array(), village_items = json::array();
    for (const auto& g : groups) {
      json item = {{"village", g.village}, {"group_name", g.group_name}};
      item.update(summary_figures(g.f, g.left()));
      group_items.push_back(std::move(item));
    }
    Figures all;
    double all_left = 0;
    for (const auto& [village, members] : by_village(groups)) {
      Figures f;
      double left = 0;
      for (const auto* g : members) {
        f.add(g->f);
        // Adds what each group has left, already held at 0 or above. With groups of 10 land and 12
        // split, and 10 land and 5 split, the village has 0 + 5 = 5 left, not 20 - 17 = 3.
        left += g->left();
      }
      all.add(f);
      all_left += left;
      json item = {{"village", village}, {"groups", members.size()}};
      item.update(summary_figures(f, left));
      village_items.push_back(std::move(item));
    }
    // Counts pairs of village and group, so a group name found in two villages counts twice.
    json total = {{"groups", groups.size()}};
    total.update(summary_figures(all, all_left));
    return json{{"villages", std::move(village_items)}, {"groups", std::move(group_items)}, {"total", total}};
  });
}

Response planter_summary(Ctx& ctx) {
  struct Planter {
    // Sets, because a planter may have several rows on one plot, which must count as one plot.
    std::set<std::int64_t> plots;
    std::set<std::string> groups, villages;
    double area = 0, early = 0, middle = 0, late = 0, ratoon = 0;
  };
  return ctx.read([](db::Connection& c) {
    std::unordered_map<std::string, Planter> by_name;
    auto cur = c.cursor();
    cur->execute(
        "SELECT t.planter_name, t.plot_id, p.village, p.group_name, t.area, t.early_rice, t.middle_rice, "
        "t.late_rice, t.ratoon_rice FROM farm_plantings t JOIN farm_plots p ON p.id=t.plot_id "
        "WHERE t.planter_name<>''");
    std::vector<db::Value> v;
    while (cur->fetch_values(v)) {
      // Creates the entry when a name is first met, with empty sets and zero sums.
      Planter& pl = by_name[text_of(v[0])];
      pl.plots.insert(int_of(v[1]).value_or(0));
      pl.villages.insert(text_of(v[2]));
      pl.groups.insert(text_of(v[3]));
      pl.area += stored_area(v[4]);
      pl.early += stored_area(v[5]);
      pl.middle += stored_area(v[6]);
      pl.late += stored_area(v[7]);
      pl.ratoon += stored_area(v[8]);
    }
    // Points at names and figures inside by_name instead of copying the sets; by_name must not
    // change while `order` is in use.
    std::vector<std::pair<const std::string*, const Planter*>> order;
    order.reserve(by_name.size());
    for (const auto& [name, pl] : by_name) order.emplace_back(&name, &pl);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      // Compares the areas as they will be shown. Sums such as 0.1 + 0.2 and 0.3 differ in their
      // last bits, and unrounded they would decide the order where the name should.
      const double x = six_decimals(a.second->area), y = six_decimals(b.second->area);
      if (x != y) return x > y;
      return *a.first < *b.first;
    });
    json rows = json::array();
    // Only the sums of this one are used; its sets stay empty, and plots are counted separately.
    Planter total;
    std::size_t plots = 0;
    for (const auto& [name, pl] : order) {
      std::vector<std::string> groups(pl->groups.begin(), pl->groups.end());
      // The set holds the names in byte order, with "10组" before "2组"; this puts them in group
      // order.
      std::sort(groups.begin(), groups.end(),
                [](const std::string& a, const std::string& b) { return group_before(a, b); });
      std::string names;
      for (const auto& g : groups) names += (names.empty() ? "" : "、") + g;
      json row = {{"planter_name", *name},
                  {"plots", pl->plots.size()},
                  {"groups_cnt", pl->groups.size()},
                  {"villages_cnt", pl->villages.size()},
                  {"group_names", names},
                  {"area", six_decimals(pl->area)}};
      row.update(crops_json(pl->early, pl->middle, pl->late, pl->ratoon));
      rows.push_back(std::move(row));
      // Adds up each planter's own count, so a plot shared by two planters counts twice in the
      // total.
      plots += pl->plots.size();
      total.area += pl->area;
      total.early += pl->early;
      total.middle += pl->middle;
      total.late += pl->late;
      total.ratoon += pl->ratoon;
    }
    json t = {{"planters", order.size()}, {"plots", plots}, {"area", six_decimals(total.area)}};
    t.update(crops_json(total.early, total.middle, total.late, total.ratoon));
    return json{{"rows", std::move(rows)}, {"total", std::move(t)}};
  });
}

// ---- detail rows ----------------------------------------------------------

// One line of the detail list: a planting row with its plot, or a plot
// without rows.
struct DetailRow {
  std::string village, group_name, household, id_card, planter_name;
  // `split` is the sum over the plot and is repeated on each of its lines, while plant_area and
  // the crops belong to the one planting row.
  double land = 0, split = 0, plant_area = 0, early = 0, middle = 0, late = 0, ratoon = 0;
  double left() const { return std::max(0.0, land - split); }
};

// The detail rows of the plots `filter` selects (every plot without one), in
// plot order and then row order.
void each_detail_row(db::Connection& c, const std::optional<PlotFilter>& filter,
                     const std::function<void(const DetailRow&)>& fn) {
  db::Params args;
  // plot_where fills args along with the clause, so both must go to the same execute call. Without
  // a filter both stay empty.
  const std::string where = filter ? plot_where(*filter, args) : "";
  auto cur = c.cursor();
  // The grouping below needs the rows of a plot to follow one another, which this ordering
  // provides; t.id then fixes their order within the plot.
  cur->execute(
      "SELECT p.id, p.village, p.group_name, p.household, p.id_card, p.land_area, t.id AS planting_id, "
      "t.planter_name, t.area, t.early_rice, t.middle_rice, t.late_rice, t.ratoon_rice "
      "FROM farm_plots p LEFT JOIN farm_plantings t ON t.plot_id=p.id" +
          where + plot_order() + ", t.id",
      args);
  // A plot's rows are held until its last one, for their sum.
  std::vector<DetailRow> plot_rows;
  std::int64_t current = -1;
  // Completes the plot held so far. With 10 land and rows of 4 and 3, both lines go out with 7
  // split and 3 left. The buffer is cleared afterwards, so the callback must copy whatever it
  // wants to keep.
  auto flush = [&] {
    double split = 0;
    for (const auto& r : plot_rows) split += r.plant_area;
    for (auto& r : plot_rows) {
      r.split = split;
      fn(r);
    }
    plot_rows.clear();
  };
  std::vector<db::Value> v;
  while (cur->fetch_values(v)) {
    const std::int64_t id = int_of(v[0]).value_or(0);
    // A new id means that the previous plot is complete. The first row also gets here, with
    // nothing held, and that flush does nothing.
    if (id != current) {
      flush();
      current = id;
    }
    DetailRow r;
    r.village = text_of(v[1]);
    r.group_name = text_of(v[2]);
    r.household = text_of(v[3]);
    r.id_card = text_of(v[4]);
    r.land = stored_area(v[5]);
    // A null planting id marks a plot without planting rows. Its line keeps an empty planter and
    // zeros, so all of its land shows as left over.
    if (!v[6].is_null()) {
      r.planter_name = text_of(v[7]);
      r.plant_area = stored_area(v[8]);
      r.early = stored_area(v[9]);
      r.middle = stored_area(v[10]);
      r.late = stored_area(v[11]);
      r.ratoon = stored_area(v[12]);
    }
    plot_rows.push_back(std::move(r));
  }
  // No further row follows the last plot to trigger its flush, so without this call it would be
  // lost.
  flush();
}

PlotFilter query_filter(const Request& req) {
  return {text::trim(req.query_text("village")), text::trim(req.query_text("group_name")),
          text::trim(req.query_text("q"))};
}

Response detail_workbook(Ctx& ctx, const std::optional<PlotFilter>& filter) {
  // In this mode rows are to be written from top to bottom. The header goes first, and `line`
  // below only grows.
  xlsx::Writer book(xlsx::Rows::InOrder);
  auto& sheet = book.add_sheet("种田补贴明细");
  sheet.column_width(0, 2, 10);
  sheet.column_width(3, 3, 22);
  sheet.column_width(4, 12, 10);
  sheet.row(0,
            {"村", "组", "户", "身份证", "耕地", "已分解", "未分解", "种植人", "种植面积", "早稻", "中稻",
             "晚稻", "再生稻"},
            xlsx::Style{.bold = true});
  // Row 0 is the header; the counter is raised before use, so details start on row 1.
  std::uint32_t line = 0;
  ctx.read([&](db::Connection& c) {
    each_detail_row(c, filter, [&](const DetailRow& r) {
      ++line;
      sheet.text(line, 0, r.village);
      sheet.text(line, 1, r.group_name);
      sheet.text(line, 2, r.household);
      // Written as text: a spreadsheet keeps 15 significant digits of a number, so an 18-digit
      // identity number would lose its last ones.
      sheet.text(line, 3, r.id_card);
      sheet.text(line, 4, fmt_num(r.land));
      sheet.text(line, 5, fmt_num(r.split));
      sheet.text(line, 6, fmt_num(r.left()));
      sheet.text(line, 7, r.planter_name);
      sheet.text(line, 8, fmt_num(r.plant_area));
      sheet.text(line, 9, fmt_num(r.early));
      sheet.text(line, 10, fmt_num(r.middle));
      sheet.text(line, 11, fmt_num(r.late));
      sheet.text(line, 12, fmt_num(r.ratoon));
    });
  });
  return xlsx::response(book.finish(), "种田补贴明细.xlsx");
}

Response export_details(Ctx& ctx) {
  // With scope=all the village, group and search parameters are ignored and the whole roll is
  // exported.
  if (text::trim(ctx.req.query_text("scope")) == "all") return detail_workbook(ctx, std::nullopt);
  return detail_workbook(ctx, query_filter(ctx.req));
}

// ---- the older routes -----------------------------------------------------

Response legacy_list(Ctx& ctx) {
  const PlotFilter filter = query_filter(ctx.req);
  return ctx.read([&](db::Connection& c) {
    json items = json::array();
    each_detail_row(c, filter, [&](const DetailRow& r) {
      json item = {{"village", r.village},
                   {"group_name", r.group_name},
                   {"household", r.household},
                   {"id_card", r.id_card},
                   {"land_area", six_decimals(r.land)},
                   {"split_area", six_decimals(r.split)},
                   {"left_area", six_decimals(r.left())},
                   {"planter_name", r.planter_name},
                   {"plant_area", six_decimals(r.plant_area)}};
      item.update(crops_json(r.early, r.middle, r.late, r.ratoon));
      items.push_back(std::move(item));
    });
    // Read before `items` is moved into the answer, after which its size could no longer be relied
    // on.
    const std::size_t total = items.size();
    // The years list is always empty; the key is there for the shape of the answer.
    return json{
        {"total", total},
        {"items", std::move(items)},
        {"filters", {{"villages", villages(c)}, {"groups", groups(c, "")}, {"years", json::array()}}}};
  });
}

Response legacy_summary(Ctx& ctx) {
  return ctx.read([](db::Connection& c) {
    const auto groups = group_figures(c);
    Figures all;
    for (const auto& g : groups) all.add(g.f);
    // Both rows_n and households carry the number of plots, and plant_area is the same sum that
    // other reports call split_area.
    json totals = {{"rows_n", all.households},
                   {"households", all.households},
                   {"land_area", six_decimals(all.land)},
                   {"plant_area", six_decimals(all.split)}};
    totals.update(crops_json(all.early, all.middle, all.late, all.ratoon));
    return json{{"totals", std::move(totals)}, {"by_group", by_group_json(groups)}};
  });
}

// Takes no scope parameter; the filter from the query applies each time.
Response legacy_export(Ctx& ctx) { return detail_workbook(ctx, query_filter(ctx.req)); }

}  // namespace

// These routes are all GET and behind the same gate. The older paths draw on the same readers as
// the newer ones, so a change to group_figures or each_detail_row shows in both.
void farm_report_routes(Routes& r) {
  r.get("/api/farm/dashboard", Gate::User, dashboard);
  r.get("/api/farm/summary/village-group", Gate::User, village_group_summary);
  r.get("/api/farm/summary/planters", Gate::User, planter_summary);
  r.get("/api/farm/export", Gate::User, export_details);
  r.get("/api/farm-subsidies", Gate::User, legacy_list);
  r.get("/api/farm-subsidies/summary", Gate::User, legacy_summary);
  r.get("/api/farm-subsidies/export", Gate::User, legacy_export);
}

}  // namespace tamsu::assistant
