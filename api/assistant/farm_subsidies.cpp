/*
 * Answers the HTTP routes that list plots, edit a plot or its planting rows, and fill a whole
 * group at once. An editing handler reads the request body first, then does its lookups, checks
 * and writes inside one ctx.write callback, and logs after that callback has returned. The rule
 * running through the edits is that the areas of a plot's rows together stay within its land,
 * within a tolerance. Planter and crop edits made on the plot itself work while it has at most one
 * row; after a split, the rows are edited one by one.
 */
#include "api/assistant/farm_subsidies.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/assistant/farm_data.h"
#include "api/assistant/farm_numbers.h"
#include "api/core/fields.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::assistant {

using namespace farm;

namespace {

// Sent by the planter and crops edits of a plot with more than one row, since such a request does
// not say which row it means.
constexpr const char* kSplitPlot = "该户已拆分多行，请在各行分别修改";
// A plot without land still gets a row of this much when it is named.
constexpr double kMinimalRow = 0.01;
// A remainder or a row this small counts as none.
constexpr double kNoArea = 0.000001;

PlotFilter query_filter(const Request& req) {
  return {text::trim(req.query_text("village")), text::trim(req.query_text("group_name")),
          text::trim(req.query_text("q"))};
}

// Lets the rows of many plots be fetched with one plantings_of call instead of one call per plot.
std::vector<std::int64_t> ids_of(const std::vector<Plot>& plots) {
  std::vector<std::int64_t> ids;
  ids.reserve(plots.size());
  for (const auto& p : plots) ids.push_back(p.id);
  return ids;
}

// The answer of a row edit: the plot's rows and its summary.
json rows_answer(db::Connection& c, std::int64_t plot_id, double land, json answer = json::object()) {
  // Read again after the edit, so the answer and its summary show what is now stored rather than
  // what the caller sent.
  const auto rows = plantings_of(c, plot_id);
  answer["ok"] = true;
  answer["plantings"] = plantings_json(rows);
  answer["summary"] = summary_json(land, rows);
  return answer;
}

Planting planting_or_404(db::Connection& c, std::int64_t id) {
  auto p = find_planting(c, id);
  if (!p) throw ApiError(404, kNoPlanting);
  return *p;
}

// The rows would hold more than the land (the tolerance allowed).
void refuse_over_land(double others, double added, double land) {
  // With 10 of land and 7 in the other rows, adding 4 compares 11 with 10 and is refused, naming 3
  // as what remains. The max keeps that figure at 0 when the other rows alone already pass the
  // land.
  if (exceeds(others + added, land))
    throw ApiError(
        400, "分解合计将超过耕地（剩余 " + fmt_num(std::max(0.0, land - others)) + "，户耕地总数不变）");
}

// Changes the name alone; the row's area, crops and remark stay as they are.
void set_planter(db::Connection& c, std::int64_t planting_id, const std::string& name) {
  c.exec("UPDATE farm_plantings SET planter_name=%s, updated_at=%s WHERE id=%s",
         {name, clock::now_text(), planting_id});
}

// A named row over a plot's whole land (or a token area when it has none).
Crops whole_plot_row(const Plot& p, const std::string& name) {
  Crops row;
  row.planter_name = name;
  row.area = p.land_area > 0 ? p.land_area : kMinimalRow;
  return row;
}

// ---- reading --------------------------------------------------------------

Response farm_filters(Ctx& ctx) {
  const std::string village = text::trim(ctx.req.query_text("village"));
  return ctx.read([&](db::Connection& c) {
    return json{{"villages", villages(c)}, {"groups", groups(c, village)}};
  });
}

// Some thousand objects: written as text rather than built as JSON values.
Response list_plots(Ctx& ctx) {
  const PlotFilter asked = query_filter(ctx.req);
  std::string out = ctx.read([&](db::Connection& c) {
    // The filter used may carry a group the caller did not ask for. The answer's filters report
    // that group, so the client can show which one was listed, while village and q go back as
    // asked.
    const PlotFilter used = with_default_group(c, asked);
    const auto plots = select_plots(c, used, kListLimit);
    const auto rows = plantings_of(c, ids_of(plots));
    // rows_of returns references, so the answer for a plot missing from the map must be a vector
    // that outlives the call.
    const std::vector<Planting> none;
    auto rows_of = [&](std::int64_t id) -> const std::vector<Planting>& {
      auto it = rows.find(id);
      return it == rows.end() ? none : it->second;
    };
    std::string text = "{\"items\":[";
    for (std::size_t i = 0; i < plots.size(); ++i) {
      if (i > 0) text += ',';
      append_plot_item(text, plots[i], rows_of(plots[i].id));
    }
    // Rows are keyed by plot id, as in {"12":[...],"15":[...]}. A plot without rows gets no key,
    // so a reader must take a missing key as an empty list.
    text += "],\"plantings\":{";
    // Plots without rows are skipped below, so the loop position cannot tell whether a comma is
    // due; this flag can.
    bool first = true;
    for (const auto& p : plots) {
      const auto& own = rows_of(p.id);
      if (own.empty()) continue;
      text += first ? "\"" : ",\"";
      first = false;
      text += std::to_string(p.id) + "\":[";
      for (std::size_t k = 0; k < own.size(); ++k) {
        if (k > 0) text += ',';
        append_planting(text, own[k]);
      }
      text += ']';
    }
    const json filters = {{"village", asked.village},
                          {"group_name", used.group_name},
                          {"q", asked.q},
                          {"villages", villages(c)},
                          {"groups", groups(c, asked.village)}};
    // With the replace handler, bytes that are not valid UTF-8 in a name or search text become
    // replacement characters; the default handler would throw and lose the whole list.
    text += "},\"filters\":" + filters.dump(-1, ' ', false, json::error_handler_t::replace) + "}";
    return text;
  });
  return Response::bytes(std::move(out), "application/json");
}

Response plot_plantings(Ctx& ctx) {
  const std::int64_t plot_id = ctx.req.path_int("plot_id");
  return ctx.read([&](db::Connection& c) {
    const Plot p = plot_or_404(c, plot_id);
    const auto rows = plantings_of(c, plot_id);
    return json{{"plot",
                 {{"id", p.id},
                  {"household", p.household},
                  {"id_card", p.id_card},
                  {"group_name", p.group_name},
                  {"village", p.village},
                  {"land_area", six_decimals(p.land_area)}}},
                {"plantings", plantings_json(rows)},
                {"summary", summary_json(p.land_area, rows)}};
  });
}

// ---- one plot -------------------------------------------------------------

Response save_plot(Ctx& ctx) {
  const std::int64_t plot_id = ctx.req.path_int("plot_id");
  const json body = body_of(ctx.req);
  http::Fields f(body);
  const std::string village = read_text(f, "village", 64);
  const std::string group_name = read_text(f, "group_name", 64);
  const std::string household = read_text(f, "household", 120);
  f.check();
  const double land = six_decimals(area_from_json(f.raw("land_area"), "耕地数量"));
  const json summary = ctx.write([&](Tx& tx) {
    plot_or_404(tx, plot_id);
    if (land < 0) throw ApiError(400, "耕地数量不能为负");
    const auto rows = plantings_of(tx, plot_id);
    const double split = split_of(rows);
    // Land may shrink down to the sum of the rows but no further: with rows of 3 and 4, a land of
    // 7 passes and 6 is refused.
    if (exceeds(split, land)) throw ApiError(400, "耕地不能小于已分解面积 " + fmt_num(split));
    if (household.empty()) throw ApiError(400, "户名不能为空");
    tx.exec(
        "UPDATE farm_plots SET village=%s, group_name=%s, household=%s, land_area=%s, updated_at=%s WHERE id=%s",
        {village, group_name, household, land, clock::now_text(), plot_id});
    // The update touches the plot and not its rows, so the rows read above still hold and are
    // summed up against the new land.
    return summary_json(land, rows);
  });
  ctx.log("update", "farm_plot", plot_id, household);
  return json{{"ok", true}, {"summary", summary}};
}

Response save_planter(Ctx& ctx) {
  const std::int64_t plot_id = ctx.req.path_int("plot_id");
  const json body = body_of(ctx.req);
  http::Fields f(body);
  const std::string name = read_text(f, "planter_name", 120);
  f.check();
  const json answer = ctx.write([&](Tx& tx) {
    const Plot p = plot_or_404(tx, plot_id);
    const auto rows = plantings_of(tx, plot_id);
    if (rows.size() > 1) throw ApiError(400, kSplitPlot);
    // An empty name clears the plot by deleting its one row, so the crops, area and remark of that
    // row go with it. A plot without rows gets the same answer.
    if (name.empty()) {
      if (!rows.empty()) tx.exec("DELETE FROM farm_plantings WHERE id=%s", {rows.front().id});
      return json{{"ok", true}, {"msg", "已清空"}, {"summary", summary_json(p.land_area, {})}};
    }
    if (rows.empty())
      insert_planting(tx, plot_id, whole_plot_row(p, name));
    else
      set_planter(tx, rows.front().id, name);
    // The rows are read again here because the ones above predate the insert or rename.
    return json{
        {"ok", true}, {"msg", "已保存"}, {"summary", summary_json(p.land_area, plantings_of(tx, plot_id))}};
  });
  if (!name.empty()) ctx.log("update", "farm_planter", plot_id, name);
  return answer;
}

Response save_crops(Ctx& ctx) {
  const std::int64_t plot_id = ctx.req.path_int("plot_id");
  const Crops given = read_planting_body(body_of(ctx.req));
  // Declared outside the callback because the name is settled inside it and the log entry needs it
  // afterwards.
  std::string name;
  const json summary = ctx.write([&](Tx& tx) {
    const Plot p = plot_or_404(tx, plot_id);
    const auto rows = plantings_of(tx, plot_id);
    if (rows.size() > 1) throw ApiError(400, kSplitPlot);
    // A name in the body wins, then the stored row's planter; with neither, the request is
    // refused, so crops are not stored without a planter.
    name = !given.planter_name.empty() ? given.planter_name : rows.empty() ? "" : rows.front().planter_name;
    if (name.empty()) throw ApiError(400, "请先填写种植人姓名");
    Crops row = given;
    row.planter_name = name;
    // An area in the body is ignored, since a single row stands for the whole land. A plot without
    // land takes its largest crop figure, at least kMinimalRow: early 2 and late 3 give an area of
    // 3, which is enough to hold each of them.
    row.area = p.land_area > 0 ? p.land_area
                               : std::max({given.early, given.middle, given.late, given.ratoon, kMinimalRow});
    // The stored remark is carried over, so one sent in this body has no effect.
    row.remark = rows.empty() ? "" : rows.front().remark;
    // Checked after name, area and remark are settled, so the check sees the very row that is
    // stored.
    check_planting(row, false);
    if (rows.empty())
      insert_planting(tx, plot_id, row);
    else
      update_planting(tx, rows.front().id, row);
    return summary_json(p.land_area, plantings_of(tx, plot_id));
  });
  ctx.log("update", "farm_crops", plot_id, name);
  return json{{"ok", true}, {"msg", "已保存"}, {"summary", summary}};
}

// ---- rows -----------------------------------------------------------------

Response add_planting(Ctx& ctx) {
  const std::int64_t plot_id = ctx.req.path_int("plot_id");
  const Crops row = read_planting_body(body_of(ctx.req));
  const json answer = ctx.write([&](Tx& tx) {
    const Plot p = plot_or_404(tx, plot_id);
    check_planting(row, false);
    // The new row is weighed together with all rows the plot has now, read in the same callback as
    // the insert.
    refuse_over_land(split_of(plantings_of(tx, plot_id)), row.area, p.land_area);
    insert_planting(tx, plot_id, row);
    return rows_answer(tx, plot_id, p.land_area);
  });
  ctx.log("create", "farm_planting", plot_id, row.planter_name);
  return answer;
}

Response update_planting_row(Ctx& ctx) {
  const std::int64_t planting_id = ctx.req.path_int("planting_id");
  const Crops row = read_planting_body(body_of(ctx.req));
  const json answer = ctx.write([&](Tx& tx) {
    const Planting old = planting_or_404(tx, planting_id);
    // The plot comes from the stored row, not from the request, so an edit cannot move a row to
    // another plot's land.
    const Plot p = plot_or_404(tx, old.plot_id);
    check_planting(row, true);
    // The row's own old area is left out of the sum. Otherwise, with two rows of 5 on 10 of land,
    // saving one unchanged would count 15 and be refused.
    double others = 0;
    for (const auto& r : plantings_of(tx, p.id))
      if (r.id != planting_id) others += r.area;
    refuse_over_land(others, row.area, p.land_area);
    update_planting(tx, planting_id, row);
    return rows_answer(tx, p.id, p.land_area);
  });
  ctx.log("update", "farm_planting", planting_id, row.planter_name);
  return answer;
}

Response split_plot(Ctx& ctx) {
  const std::int64_t plot_id = ctx.req.path_int("plot_id");
  // Used when the plot has no rows yet, to make its first one; with rows present, the body is read
  // but its values are not applied.
  const Crops given = read_planting_body(body_of(ctx.req));
  const json answer = ctx.write([&](Tx& tx) {
    const Plot p = plot_or_404(tx, plot_id);
    if (p.land_area <= 0) throw ApiError(400, "该户耕地为 0，无法拆分");
    auto rows = plantings_of(tx, plot_id);
    if (rows.empty()) {
      // The household's own row over the whole land comes first; the crops
      // the caller gave it are held to the rules of any row.
      Crops first = given;
      first.area = p.land_area;
      first.remark.clear();
      check_planting(first, true);
      insert_planting(tx, plot_id, first);
      // Read again so that the first row counts below. It takes the whole land, so nothing is left
      // and the halving branch runs: an empty plot of 10 ends with two rows of 5.
      rows = plantings_of(tx, plot_id);
    }
    // Land not yet given to a row goes to the new one whole: rows of 3 and 4 on 10 of land give it
    // 3.
    const double left = std::max(0.0, p.land_area - split_of(rows));
    Crops added;
    if (left > kNoArea) {
      added.area = left;
    } else if (rows.size() == 1) {
      Crops kept = rows.front();
      // Half of so small an area would be no more than kNoArea, which already counts as none.
      if (kept.area <= 2 * kNoArea) throw ApiError(400, "请先填写本户面积后再拆分");
      // The new row takes the rounded half and the kept row what is left of its area, so that
      // rounding an odd last digit does not change their sum.
      added.area = six_decimals(kept.area / 2);
      kept.area = six_decimals(kept.area - added.area);
      // The crop figures were entered for the larger area, so they are adjusted before the smaller
      // row is stored.
      fit_crops_to_area(kept);
      update_planting(tx, rows.front().id, kept);
    } else {
      // With several rows and nothing left over, no row is picked for halving; the caller has to
      // reduce one first.
      throw ApiError(400, "未分解为 0，请先减小某行「已分解」面积后再加行（户耕地总数不变）");
    }
    insert_planting(tx, plot_id, added);
    return rows_answer(tx, plot_id, p.land_area, {{"msg", "已加一行"}});
  });
  ctx.log("create", "farm_split", plot_id, "");
  return answer;
}

Response delete_planting(Ctx& ctx) {
  const std::int64_t planting_id = ctx.req.path_int("planting_id");
  const json answer = ctx.write([&](Tx& tx) {
    // Read before the delete, because the row's plot id is needed afterwards to find the rows that
    // remain.
    const Planting old = planting_or_404(tx, planting_id);
    tx.exec("DELETE FROM farm_plantings WHERE id=%s", {planting_id});
    // A missing plot is not an error here: the row can still be deleted, and the land then counts
    // as 0.
    const auto plot = find_plot(tx, old.plot_id);
    const double land = plot ? plot->land_area : 0;
    const auto rows = plantings_of(tx, old.plot_id);
    // Deleting the 4 of rows 4 and 6 on 10 of land widens the other to 10. When two or more rows
    // remain, their areas stay as they are and the freed land is left undivided.
    if (rows.size() == 1) {
      // The one row left is the household's whole land again.
      Crops last = rows.front();
      // Without land the last row keeps its own area instead of dropping to 0.
      if (land > 0) last.area = land;
      fit_crops_to_area(last);
      update_planting(tx, rows.front().id, last);
    }
    return rows_answer(tx, old.plot_id, land, {{"msg", "已删除"}});
  });
  ctx.log("delete", "farm_planting", planting_id, "");
  return answer;
}

// ---- group fills ----------------------------------------------------------

std::vector<std::int64_t> read_plot_ids(http::Fields& f) {
  std::vector<std::int64_t> ids;
  const json& raw = f.raw("plot_ids");
  // Null gives an empty list, as an empty array does, and the planter fill then goes by village
  // and group.
  if (raw.is_null()) return ids;
  bool whole = raw.is_array();
  if (whole) {
    for (const auto& v : raw) {
      // The type is tested first, so a boolean, null, object or nested list fails without reaching
      // int_of.
      const auto id = v.is_number() || v.is_string() ? int_of(v) : std::nullopt;
      if (!id) {
        whole = false;
        break;
      }
      ids.push_back(*id);
    }
  }
  // One bad element fails the whole field. The ids gathered before it are still returned, so the
  // caller has to run f.check() before using them.
  if (!whole) f.fail("plot_ids", "必须是整数列表", "type_error.list");
  return ids;
}

// The skipped part appears when it is above 0: 5 filled and 2 skipped with the unit 户 give "已填 5
// 户，跳过 2 户".
std::string count_message(const std::string& head, int filled, int skipped, const char* unit) {
  std::string msg = head + std::to_string(filled) + " " + unit;
  if (skipped > 0) msg += "，跳过 " + std::to_string(skipped) + " " + unit;
  return msg;
}

Response fill_planters(Ctx& ctx) {
  const json body = body_of(ctx.req);
  http::Fields f(body);
  const std::string village = read_text(f, "village", 64);
  const std::string group_name = read_text(f, "group_name", 64);
  const std::string planter = read_text(f, "planter_name", 120);
  // Unless the caller says otherwise, planters already named are left alone.
  const bool only_empty = f.bool_or("only_empty", true);
  const std::vector<std::int64_t> plot_ids = read_plot_ids(f);
  f.check();
  int filled = 0, skipped = 0;
  ctx.write([&](Tx& tx) {
    // Every plot asked for: a fill is no list, and none is left out at 800.
    std::vector<Plot> plots;
    // Given ids take the place of the village and group filter. An id that matches no plot is
    // dropped and is not counted as skipped.
    if (!plot_ids.empty()) {
      for (std::int64_t id : plot_ids)
        if (auto p = find_plot(tx, id)) plots.push_back(std::move(*p));
    } else {
      plots = select_plots(tx, with_default_group(tx, {village, group_name, ""}), 0);
    }
    auto rows = plantings_of(tx, ids_of(plots));
    for (const auto& p : plots) {
      // Indexing the map creates an empty vector for a plot without rows, which the insert branch
      // below then fills.
      auto& own = rows[p.id];
      // Without a planter in the body, each plot gets its own household's name; a plot with
      // neither is skipped.
      const std::string name = !planter.empty() ? planter : p.household;
      if (name.empty() || own.size() > 1 ||
          (own.size() == 1 && only_empty && !own.front().planter_name.empty())) {
        ++skipped;
        continue;
      }
      if (own.size() == 1) {
        set_planter(tx, own.front().id, name);
        own.front().planter_name = name;
      } else {
        // The new row is also put into the local map, as the new name is above. If plot_ids holds
        // the same id twice, the second pass finds this row and does not insert another.
        Planting added;
        // Assigns just the Crops part of the Planting; id and plot_id are set separately once the
        // insert has returned the id.
        static_cast<Crops&>(added) = whole_plot_row(p, name);
        added.id = insert_planting(tx, p.id, added);
        added.plot_id = p.id;
        own.push_back(added);
      }
      ++filled;
    }
  });
  ctx.log("update", "farm_fill_planters", 0, "filled=" + std::to_string(filled));
  return json{{"ok", true},
              {"msg", count_message("已填 ", filled, skipped, "户")},
              {"filled", filled},
              {"skipped", skipped}};
}

Response fill_crops_group(Ctx& ctx) {
  const json body = body_of(ctx.req);
  http::Fields f(body);
  const std::string village = read_text(f, "village", 64);
  const std::string group_name = read_text(f, "group_name", 64);
  const std::string key = text::trim(f.req_str("crop"));
  f.check();
  const auto crop = crop_of_key(key);
  if (!crop) throw ApiError(400, "请选择稻作类型");
  // Unlike the planter fill, this one takes no default group, so a request without a group cannot
  // rewrite crops in one the caller did not name.
  if (group_name.empty()) throw ApiError(400, "请先选择组别");
  int filled = 0, skipped = 0;
  ctx.write([&](Tx& tx) {
    const auto plots = select_plots(tx, {village, group_name, ""}, 0);
    auto rows = plantings_of(tx, ids_of(plots));
    for (const auto& p : plots) {
      const auto& own = rows[p.id];
      if (own.empty()) {
        // A first row needs a planter and an area, taken here from the household and its land; if
        // either is missing, the plot is skipped.
        if (p.household.empty() || p.land_area <= 0) {
          ++skipped;
          continue;
        }
        Crops base;
        base.planter_name = p.household;
        base.area = p.land_area;
        const auto full = full_crop(base, *crop, false);
        if (!full) {
          ++skipped;
          continue;
        }
        insert_planting(tx, p.id, *full);
        ++filled;
        continue;
      }
      // From here the counts go by row, not by plot: a plot with three rows can add three to
      // filled or skipped.
      for (const auto& r : own) {
        Crops base = r;
        // Gaps in an existing row are filled from its plot, on a copy, and are stored only if
        // full_crop gives a result.
        if (base.area <= 0) base.area = p.land_area;
        if (base.planter_name.empty()) base.planter_name = p.household;
        // The conditions run first, so full_crop is not called for a row that still lacks an area
        // or a planter.
        const auto full =
            base.area > 0 && !base.planter_name.empty() ? full_crop(base, *crop, true) : std::nullopt;
        if (!full) {
          ++skipped;
          continue;
        }
        update_planting(tx, r.id, *full);
        ++filled;
      }
    }
  });
  ctx.log("update", "farm_fill_crops", 0, key);
  return json{{"ok", true},
              {"msg", count_message(std::string("本组「") + crop_label(*crop) + "」全种：已更新 ", filled,
                                    skipped, "条")},
              {"filled", filled},
              {"skipped", skipped}};
}

}  // namespace

// The farm:: qualifier is needed, because the bare name would also match this function.
void farm_migrations(db::Migrations& m) { farm::farm_migrations(m); }

// Reading routes ask for Gate::User and changing ones for Gate::Write. The names in braces must
// match those the handlers pass to path_int.
void farm_plot_routes(Routes& r) {
  r.get("/api/farm/filters", Gate::User, farm_filters);
  r.get("/api/farm/plots", Gate::User, list_plots);
  r.get("/api/farm/plots/{plot_id}/plantings", Gate::User, plot_plantings);
  r.put("/api/farm/plots/{plot_id}", Gate::Write, save_plot);
  r.post("/api/farm/plots/{plot_id}/planter", Gate::Write, save_planter);
  r.post("/api/farm/plots/{plot_id}/crops", Gate::Write, save_crops);
  r.post("/api/farm/plots/{plot_id}/plantings", Gate::Write, add_planting);
  r.put("/api/farm/plantings/{planting_id}", Gate::Write, update_planting_row);
  r.post("/api/farm/plots/{plot_id}/split", Gate::Write, split_plot);
  r.del("/api/farm/plantings/{planting_id}", Gate::Write, delete_planting);
  r.post("/api/farm/fill-planters", Gate::Write, fill_planters);
  r.post("/api/farm/fill-crops-group", Gate::Write, fill_crops_group);
}

}  // namespace tamsu::assistant
