/*
 * Serves the grid list, a grid's households, and the creation, change, deletion and staffing of
 * grids. Creation and update read their body through read_grid and store the building names twice
 * in one transaction: joined in the grid's own row, and one per row in the grid_buildings table.
 * Readers take the names back from grid_buildings(), and the list passes that same result on to
 * grid_figures, so names and figures agree. Creation, update and staff adding check their input
 * before a transaction opens, and write the log only after it has returned.
 */
#include "api/household_ops/grids.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/household_ops/grid_figures.h"
#include "api/household_ops/office_shared.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

constexpr const char* kNoGrid = "网格不存在";

// One request body for a grid, shared by creation and update. `buildings` is already trimmed, free
// of repeats and within the column sizes once read_grid has returned.
struct GridIn {
  std::string name, code, leader_name, phone, remark;
  std::optional<std::int64_t> leader_user_id;
  std::vector<std::string> buildings;

  // The plain comma is one of the separators split_buildings reads, so the stored text can be
  // split again: "1栋" and "2栋" become "1栋,2栋". No buildings give an empty text.
  std::string buildings_text() const {
    std::string out;
    for (const auto& b : buildings) out += (out.empty() ? "" : ",") + b;
    return out;
  }
};

// `buildings`: a list of names, or one text of names separated by commas.
std::vector<std::string> read_buildings(http::Fields& f) {
  // Null means no buildings and is no error; on an update it empties both the text and the
  // building rows.
  const json& v = f.raw("buildings");
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (v.is_string()) {
    out = split_buildings(v.get<std::string>());
  } else if (v.is_array()) {
    // `seen` only drops repeats; the order of the answer is that of first appearance. Numbers are
    // accepted as names, so the list [3, " 3 ", "5"] gives "3" and "5".
    std::set<std::string> seen;
    for (const auto& e : v) {
      if (!e.is_string() && !e.is_number()) {
        f.fail("buildings", "必须是文本或文本列表", "type_error.list");
        return {};
      }
      std::string b = text::trim(text::as_text(e));
      if (!b.empty() && seen.insert(b).second) out.push_back(std::move(b));
    }
  } else {
    f.fail("buildings", "必须是文本或文本列表", "type_error.list");
    return {};
  }
  // The sizes of the building rows' and the grid's own columns.
  std::size_t total = 0;
  // Checked after both input forms have been brought to the same list, so a text and a list meet
  // the same limits.
  for (const auto& b : out) {
    if (text::char_count(b) > 100) {
      f.fail("buildings", "楼栋名不能超过 100 个字符", "value_error.any_str.max_length");
      return {};
    }
    // Counts the joined text as buildings_text() will write it, with one comma before every name
    // but the first: names of 3, 4 and 5 characters add up to 3, 8 and 14.
    total += text::char_count(b) + (total ? 1 : 0);
  }
  if (total > 2000) {
    f.fail("buildings", "楼栋合计不能超过 2000 个字符", "value_error.any_str.max_length");
    return {};
  }
  return out;
}

// fail() does not end the reading: the lines after it still run with whatever value came back.
// f.check() therefore has to stay last, before the result reaches a caller.
GridIn read_grid(const Request& req) {
  http::Fields f(req);
  GridIn g;
  g.name = text::trim(f.req_str("name"));
  if (text::char_count(g.name) > 64) f.fail("name", "不能超过 64 个字符", "value_error.any_str.max_length");
  g.code = text::trim(form::text(f, "code", 32));
  g.leader_name = text::trim(form::text(f, "leader_name", 64));
  g.phone = text::trim(form::text(f, "phone", 32));
  g.remark = text::trim(form::text(f, "remark", 500));
  g.leader_user_id = form::id(f, "leader_user_id");
  g.buildings = read_buildings(f);
  f.check();
  return g;
}

// Replaces the whole set, so a building left out of the request loses its row. It has to run in
// the transaction that writes the grid's own text, or the two stores could differ. IGNORE lets a
// row that the table refuses as a duplicate pass without undoing the rest.
void write_building_rows(Tx& tx, std::int64_t gid, const std::vector<std::string>& buildings) {
  tx.exec("DELETE FROM grid_buildings WHERE grid_id=%s", {gid});
  for (const auto& b : buildings)
    tx.exec("INSERT IGNORE INTO grid_buildings (grid_id, building) VALUES (%s, %s)", {gid, b});
}

// The write handlers call this with their transaction as the first step, so an unknown grid ends
// in a 404 before a row is touched.
db::Row grid_or_404(db::Connection& c, std::int64_t gid) {
  return find_or_404(c, "SELECT * FROM grids WHERE id=%s", {gid}, kNoGrid);
}

std::string joined(const std::vector<std::string>& names, const std::string& sep) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : sep) + n;
  return out;
}

// Each grid's workers: leaders first, then in the order they were added.
std::map<std::int64_t, json> staff_of(db::Connection& c, const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, json> out;
  // An empty list would leave "IN" with nothing to match, which is not valid SQL.
  if (ids.empty()) return out;
  db::Params args;
  const std::string list = db::in_list(ids, args);
  // The left join keeps a staff row whose user no longer exists; such a worker is listed with null
  // names.
  for (const auto& row :
       c.query("SELECT s.grid_id, s.user_id, s.is_leader, u.username, u.display_name FROM grid_staff s "
               "LEFT JOIN users u ON u.id = s.user_id WHERE s.grid_id IN " +
                   list + " ORDER BY s.grid_id, s.is_leader DESC, s.id",
               args)) {
    // The first row of a grid creates a null entry here, which becomes an array before the push.
    // Grids without staff get no entry at all, and the caller has to supply the empty array.
    json& staff = out[int_of(row, "grid_id").value_or(0)];
    if (staff.is_null()) staff = json::array();
    staff.push_back({{"user_id", row.at("user_id")},
                     {"username", row.at("username")},
                     {"display_name", row.at("display_name")},
                     {"is_leader", flag_of(row.at("is_leader"))}});
  }
  return out;
}

Response list_grids(Ctx& ctx) {
  // Admins get every grid even when they ask for `mine`; for other users it narrows the list to
  // grids they are staff of.
  const bool mine = ctx.req.query_bool_or("mine", false) && !ctx.user().is_admin();
  const bool plain = ctx.plain();
  const OfficeDay day = OfficeDay::local();
  return ctx.read([&](db::Connection& c) {
    const auto rows =
        mine ? c.query(
                   "SELECT * FROM grids WHERE id IN (SELECT grid_id FROM grid_staff WHERE user_id=%s) "
                   "ORDER BY id",
                   {ctx.user().id})
             : c.query("SELECT * FROM grids ORDER BY id");
    std::vector<std::int64_t> ids;
    // Kept parallel to `rows`: the loop below pairs rows[i] with ids[i].
    for (const auto& row : rows) ids.push_back(int_of(row, "id").value_or(0));
    const BuildingsByGrid buildings = grid_buildings(c, rows);
    const auto figures = grid_figures(c, buildings, day.month_start);
    const auto staff = staff_of(c, ids);
    json items = json::array();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The item starts as the whole table row, and several columns are then overwritten. A column
      // added to the table shows up in the answer unless it is handled here.
      json item = rows[i];
      const std::int64_t id = ids[i];
      // at() relies on grid_buildings answering for each grid, with an empty list where it has no
      // buildings; a missing entry would throw and fail the whole list.
      const auto& names = buildings.at(id).names;
      form::timestamps_as_text(item, {"created_at", "updated_at"});
      item["phone"] = auth::mask_phone(text_of(item, "phone"), plain);
      // The stored comma text gives way to one joined with "、" for display, while `building_list`
      // carries the same names for code that needs them apart.
      item["buildings"] = joined(names, "、");
      item["building_list"] = names;
      auto s = staff.find(id);
      item["staff"] = s == staff.end() ? json::array() : s->second;
      item["stats"] = figures.at(id).as_json();
      items.push_back(std::move(item));
    }
    return json{{"items", std::move(items)}};
  });
}

Response grid_households(Ctx& ctx) {
  const std::int64_t gid = ctx.req.path_int("gid");
  const std::string q = text::trim(ctx.req.query_text("q"));
  const Page page = Page::from(ctx.req, 50, 200);
  return ctx.read([&](db::Connection& c) {
    const db::Row grid = grid_or_404(c, gid);
    // grid_buildings works on many grids, so the single row is wrapped in a list and its one entry
    // taken out again.
    const std::vector<std::string> names = grid_buildings(c, std::vector<db::Row>{grid}).at(gid).names;
    // Without names the IN list below would be empty, so the answer is given before any household
    // is queried.
    if (names.empty()) return json{{"total", 0}, {"items", json::array()}, {"buildings", json::array()}};
    Where w;
    db::Params in;
    // One parameter for each marker; both come from `names`, so their numbers match.
    for (const auto& b : names) in.push_back(b);
    w.add("ho.building IN (" + db::markers(names.size()) + ")", in);
    w.contains_any(q, {"h.household_no", "h.head_name", "ho.address", "ho.room_no"});
    // The inner join leaves out households without a house. Ending the order with h.id fixes the
    // order of households in the same room, so that pages neither repeat nor skip one.
    auto p = paged(c, "SELECT h.*, ho.address AS house_address, ho.building, ho.unit, ho.room_no",
                   " FROM households h JOIN houses ho ON ho.id = h.house_id" + w.sql(), w.args(),
                   "ho.building, ho.unit, ho.room_no, h.id", page);
    json items = json::array();
    for (auto& row : p.rows) {
      row["land_area"] = number_or_zero(row.value("land_area", json()));
      // A missing or null mark comes out as 0, so clients get a number in each case.
      for (const char* flag : {"is_vacant", "is_separated"})
        row[flag] = flag_of(row.value(flag, json())) ? 1 : 0;
      form::timestamps_as_text(row, {"created_at", "updated_at", "deleted_at"});
      items.push_back(std::move(row));
    }
    json answer = list_answer(p.total, std::move(items));
    answer["buildings"] = names;
    return answer;
  });
}

Response create_grid(Ctx& ctx) {
  // The route itself asks only for Gate::Write, so this check is what keeps other writers out.
  if (!ctx.user().is_admin()) throw ApiError(403, "仅管理员可新建网格");
  const GridIn g = read_grid(ctx.req);
  // The name is already trimmed, so one made of blanks is refused here too.
  if (g.name.empty()) throw ApiError(400, "请填写网格名称");
  // The grid's id exists only after its insert, and the building rows need it; one transaction
  // keeps a grid from being saved without them.
  const std::int64_t id = ctx.write([&](Tx& tx) {
    const std::int64_t gid =
        tx.exec(
              "INSERT INTO grids (name, code, buildings, remark, leader_user_id, leader_name, phone) "
              "VALUES (%s, %s, %s, %s, %s, %s, %s)",
              {g.name, g.code, g.buildings_text(), g.remark, nullable(g.leader_user_id), g.leader_name,
               g.phone})
            .lastrowid;
    write_building_rows(tx, gid, g.buildings);
    return gid;
  });
  ctx.log("create", "grid", id, g.name);
  return json{{"id", id}};
}

// A full replacement: all seven columns and the building rows are written from the body, not only
// the fields that were sent.
Response update_grid(Ctx& ctx) {
  if (!ctx.user().is_admin()) throw ApiError(403, "仅管理员可修改网格");
  const std::int64_t gid = ctx.req.path_int("gid");
  const GridIn g = read_grid(ctx.req);
  ctx.write([&](Tx& tx) {
    grid_or_404(tx, gid);
    tx.exec(
        "UPDATE grids SET name=%s, code=%s, buildings=%s, remark=%s, leader_user_id=%s, leader_name=%s, "
        "phone=%s WHERE id=%s",
        {g.name, g.code, g.buildings_text(), g.remark, nullable(g.leader_user_id), g.leader_name, g.phone,
         gid});
    write_building_rows(tx, gid, g.buildings);
  });
  ctx.log("update", "grid", gid, g.name);
  return json{{"ok", true}};
}

// The grid's building and staff rows stay.
Response delete_grid(Ctx& ctx) { return delete_by_id(ctx, "grids", "gid", kNoGrid, "grid"); }

Response add_grid_staff(Ctx& ctx) {
  const std::int64_t gid = ctx.req.path_int("gid");
  http::Fields f(ctx.req);
  // A null id would otherwise turn into 0 on the next line; f.check() stops the request before
  // that 0 is used.
  if (!f.has("user_id") || f.raw("user_id").is_null()) f.fail("user_id", "缺少必填项", "value_error.missing");
  const std::int64_t uid = form::id(f, "user_id").value_or(0);
  const bool leader = form::flag(f, "is_leader");
  f.check();
  ctx.write([&](Tx& tx) {
    grid_or_404(tx, gid);
    auto user = tx.query_one("SELECT id, display_name FROM users WHERE id=%s", {uid});
    if (!user) throw ApiError(400, "用户不存在");
    // A user already on the grid only has the leader mark changed, so adding someone twice leaves
    // one row and can serve to promote or demote them.
    if (tx.query_one("SELECT id FROM grid_staff WHERE grid_id=%s AND user_id=%s", {gid, uid}))
      tx.exec("UPDATE grid_staff SET is_leader=%s WHERE grid_id=%s AND user_id=%s",
              {leader ? 1 : 0, gid, uid});
    else
      tx.exec("INSERT INTO grid_staff (grid_id, user_id, is_leader) VALUES (%s, %s, %s)",
              {gid, uid, leader ? 1 : 0});
    // A leader is also copied into the grid's own row, with the display name as it is now. Adding
    // an ordinary worker leaves those columns alone.
    if (leader)
      tx.exec("UPDATE grids SET leader_user_id=%s, leader_name=%s WHERE id=%s",
              {uid, text_of(*user, "display_name"), gid});
  });
  ctx.log("update", "grid", gid, "staff=" + std::to_string(uid));
  return json{{"ok", true}};
}

// Removing someone who is not on the grid deletes nothing and still answers ok, so the call can be
// repeated.
Response remove_grid_staff(Ctx& ctx) {
  const std::int64_t gid = ctx.req.path_int("gid");
  const std::int64_t uid = ctx.req.path_int("uid");
  ctx.write([&](Tx& tx) { tx.exec("DELETE FROM grid_staff WHERE grid_id=%s AND user_id=%s", {gid, uid}); });
  ctx.log("update", "grid", gid, "remove_staff=" + std::to_string(uid));
  return json{{"ok", true}};
}

}  // namespace

// Creation and update are registered for writers and narrow that to admins themselves; deletion
// and staffing leave it to Gate::Admin.
void grid_routes(Routes& r) {
  r.get("/api/grids", Gate::User, list_grids);
  r.get("/api/grids/{gid}/households", Gate::User, grid_households);
  r.post("/api/grids", Gate::Write, create_grid);
  r.put("/api/grids/{gid}", Gate::Write, update_grid);
  r.del("/api/grids/{gid}", Gate::Admin, delete_grid);
  r.post("/api/grids/{gid}/staff", Gate::Admin, add_grid_staff);
  r.del("/api/grids/{gid}/staff/{uid}", Gate::Admin, remove_grid_staff);
}

}  // namespace tamsu::household_ops
