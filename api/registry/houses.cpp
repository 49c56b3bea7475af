/*
 * Serves the house register: a filtered list, the map, and create, update, locate and delete.
 * Handlers that use `lat` or `lng` first run a shared one-time step that adds these columns to an
 * older table, and only then open their own connection. Bodies are read and refused before the
 * database is touched. Updates and deletes test that the house exists in the same write callback
 * as the change, and the log entry follows once that callback has returned, so a refused request
 * leaves none.
 */
#include "api/registry/houses.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/registry/registry_values.h"
#include "api/util/paging.h"
#include "api/util/text.h"

namespace tamsu::registry {

using json = nlohmann::json;
using http::ApiError;
using http::Gate;
using http::Request;
using http::Response;

namespace {

constexpr const char* kNoHouse = "房屋不存在";
constexpr const char* kBadLat = "纬度无效";
constexpr const char* kBadLng = "经度无效";

// The map opens fast on large villages with the placed houses only.
constexpr std::int64_t kMapMarkedLimit = 3000;
constexpr std::int64_t kMapAllLimit = 5000;

// decimal(10,7) in the MySQL schema: three digits before the point. Rounded
// to 7 decimals, anything from here on no longer fits.
constexpr double kCoordinateCapacity = 999.99999995;

// One text column of a house; `name` is at once the body field, the key in HouseIn::texts and the
// column name.
struct TextField {
  const char* name;
  std::size_t max_chars;  // the column's size in the MySQL schema
};
// The INSERT and UPDATE look these names up in a const json, where reading a missing key is
// undefined behaviour, so a name changed or removed here must change there too.
constexpr TextField kHouseTexts[] = {
    {"building", 100}, {"unit", 50}, {"room_no", 100}, {"address", 255}, {"remark", 500}};

// A coordinate of a request body: null or "" is none, and so is anything
// that does not read as a finite decimal number (no error).
std::optional<double> coordinate(const json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (!v.is_string()) return std::nullopt;
  std::string t = text::trim(v.get<std::string>());
  // std::from_chars takes a minus sign but no plus, so "+31.5" would otherwise count as no
  // coordinate.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return std::nullopt;
  double d = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  // The whole text must be used up, so "31.5N" is none rather than 31.5. The finite test is still
  // needed because from_chars also accepts "inf" and "nan".
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

json or_null(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

struct HouseIn {
  json texts = json::object();
  std::optional<double> lat;
  std::optional<double> lng;
};

// Reads the body that create and update share. Each coordinate stands alone here: unlike the
// location route, nothing requires the two to come together.
HouseIn read_house(const Request& req) {
  http::Fields f(req);
  HouseIn in;
  for (const auto& t : kHouseTexts) in.texts[t.name] = bounded_text(f, t.name, t.max_chars);
  in.lat = coordinate(f.raw("lat"));
  in.lng = coordinate(f.raw("lng"));
  // Comes after the last field is read, because bounded_text only notes an overlong text on `f`
  // and still returns it.
  f.check();
  // No range test here (the map's location route has one), but a value the
  // column cannot hold at all is refused rather than failing the write.
  if (in.lat && std::fabs(*in.lat) >= kCoordinateCapacity) throw ApiError(400, kBadLat);
  if (in.lng && std::fabs(*in.lng) >= kCoordinateCapacity) throw ApiError(400, kBadLng);
  return in;
}

json house_item(db::Row row) {
  timestamps_as_text(row, {"created_at", "updated_at"});
  return row;
}

// Builds one WHERE clause and its arguments, which the count and the page query both use. "1=1"
// lets each filter start with AND whichever of them are present. Arguments are pushed in
// placeholder order, so the caller must add those for LIMIT and OFFSET afterwards.
void list_filters(const Request& req, std::string& where, db::Params& args) {
  const std::string q = text::trim(req.query_text("q"));
  const std::string building = text::trim(req.query_text("building"));
  const std::string esc = text::kLikeEscape;
  where = " WHERE 1=1";
  if (!q.empty()) {
    where += " AND (building LIKE %s" + esc + " OR unit LIKE %s" + esc + " OR room_no LIKE %s" + esc +
             " OR address LIKE %s" + esc + ")";
    // One copy of the pattern for each of the four placeholders above; searching a further column
    // means raising this count as well.
    for (int i = 0; i < 4; ++i) args.push_back(text::like_contains(q));
  }
  if (!building.empty()) {
    where += " AND building LIKE %s" + esc;
    args.push_back(text::like_contains(building));
  }
}

// Looked up separately because MySQL by default counts only changed rows, so an UPDATE that
// repeats the stored values would look the same as one on a missing house.
bool house_exists(db::Connection& c, std::int64_t hid) {
  return c.query_one("SELECT id FROM houses WHERE id=%s", {hid}).has_value();
}

}  // namespace

bool ensure_house_coords(db::Connection& conn) {
  auto has = [&](const std::vector<std::string>& cols, const char* name) {
    return std::find(cols.begin(), cols.end(), name) != cols.end();
  };
  const auto cols = column_names(conn, "houses");
  // No columns means there is no table to alter.
  if (cols.empty()) return false;
  const bool sqlite = conn.engine() == db::Engine::sqlite;
  if (!has(cols, "lat")) {
    // The addition can fail because another connection added the column first, so the error
    // decides nothing; the second look at the columns below does.
    try {
      conn.exec(sqlite ? "ALTER TABLE houses ADD COLUMN lat REAL"
                       : "ALTER TABLE houses ADD COLUMN lat DECIMAL(10,7) NULL COMMENT '纬度' AFTER remark");
    } catch (const db::Error&) {
    }
  }
  // On MySQL this column is placed after `lat`, so `lat` has to be tried first.
  if (!has(cols, "lng")) {
    try {
      conn.exec(sqlite ? "ALTER TABLE houses ADD COLUMN lng REAL"
                       : "ALTER TABLE houses ADD COLUMN lng DECIMAL(10,7) NULL COMMENT '经度' AFTER lat");
    } catch (const db::Error&) {
    }
  }
  // `cols` was read before the additions, so it settles the answer only when nothing was missing;
  // otherwise the table is read again.
  if (has(cols, "lat") && has(cols, "lng")) return true;
  const auto now = column_names(conn, "houses");
  return has(now, "lat") && has(now, "lng");
}

// The writing handlers keep a reference to `shared`, so it must outlive the router. The reading
// ones hold their own copy of `shared.db`.
void register_house_routes(http::Router& router, const Shared& shared) {
  // Held by shared pointer because each handler copies `ensure`; all the copies must reach the
  // same EnsureOnce for the step to be shared between routes.
  auto coords = std::make_shared<EnsureOnce>();
  auto ensure = [coords, open = shared.db] {
    coords->run([&] { return db::write(open, [](db::Connection& c) { return ensure_house_coords(c); }); });
  };

  router.get("/api/houses", Gate::User, [ensure, open = shared.db](Request& req) -> Response {
    std::string where;
    db::Params args;
    list_filters(req, where, args);
    const Page page = Page::from(req, 20, 500);
    ensure();
    return db::read(open, [&](db::Connection& c) {
      const json total = c.query_one("SELECT COUNT(*) AS n FROM houses" + where, args)->at("n");
      json items = json::array();
      // A page past the end still answers the real total, with an empty list and no second query.
      if (!page.beyond_end) {
        db::Params a = args;
        a.push_back(page.size);
        a.push_back(page.offset);
        for (auto& row : c.query("SELECT * FROM houses" + where + " ORDER BY id DESC LIMIT %s OFFSET %s", a))
          items.push_back(house_item(std::move(row)));
      }
      return json{{"total", total}, {"items", items}};
    });
  });

  // The two modes count differently. With 8000 houses of which 3500 are placed, `marked_only`
  // answers total 8000 and marked 3000, the row limit; the full map answers total 5000 and, as
  // marked, the placed houses among those 5000 rows.
  router.get("/api/houses/map", Gate::User, [ensure, open = shared.db](Request& req) -> Response {
    const bool marked_only = req.query_bool_or("marked_only", false);
    ensure();
    return db::read(open, [&](db::Connection& c) {
      const std::string cols = "SELECT id, building, unit, room_no, address, remark, lat, lng FROM houses";
      const std::string order = " ORDER BY building, unit, room_no, id LIMIT %s";
      json items = json::array();
      if (marked_only) {
        for (auto& row :
             c.query(cols + " WHERE lat IS NOT NULL AND lng IS NOT NULL" + order, {kMapMarkedLimit}))
          items.push_back(std::move(row));
        const json total = c.query_one("SELECT COUNT(*) AS n FROM houses")->at("n");
        // Taken before `items` is moved into the answer, which would leave nothing to count.
        const std::size_t marked = items.size();
        return json{{"total", total}, {"marked", marked}, {"items", std::move(items)}};
      }
      std::int64_t marked = 0;
      for (auto& row : c.query(cols + order, {kMapAllLimit})) {
        if (!row["lat"].is_null() && !row["lng"].is_null()) ++marked;
        items.push_back(std::move(row));
      }
      const std::size_t total = items.size();
      return json{{"total", total}, {"marked", marked}, {"items", std::move(items)}};
    });
  });

  router.post("/api/houses", Gate::Write, [ensure, &shared](Request& req) -> Response {
    const HouseIn in = read_house(req);
    ensure();
    const std::int64_t id = db::write(shared.db, [&](db::Connection& c) {
      return c
          .exec(
              "INSERT INTO houses (building, unit, room_no, address, remark, lat, lng) "
              "VALUES (%s, %s, %s, %s, %s, %s, %s)",
              {in.texts["building"], in.texts["unit"], in.texts["room_no"], in.texts["address"],
               in.texts["remark"], or_null(in.lat), or_null(in.lng)})
          .lastrowid;
    });
    // The log names the house by its address, or by its room number when the address is empty.
    const std::string address = in.texts["address"].get<std::string>();
    shared.write_log(user_id_of(req.user), "create", "house", id,
                     address.empty() ? in.texts["room_no"].get<std::string>() : address);
    return json{{"id", id}};
  });

  router.put("/api/houses/{hid}", Gate::Write, [ensure, &shared](Request& req) -> Response {
    const std::int64_t hid = req.path_int("hid");
    const HouseIn in = read_house(req);
    ensure();
    db::write(shared.db, [&](db::Connection& c) {
      if (!house_exists(c, hid)) throw ApiError(404, kNoHouse);
      // Replaces all seven columns: a text sent empty is stored empty, and a coordinate that reads
      // as none is written as NULL, clearing the stored one.
      c.exec(
          "UPDATE houses SET building=%s, unit=%s, room_no=%s, address=%s, remark=%s, lat=%s, lng=%s "
          "WHERE id=%s",
          {in.texts["building"], in.texts["unit"], in.texts["room_no"], in.texts["address"],
           in.texts["remark"], or_null(in.lat), or_null(in.lng), hid});
    });
    shared.write_log(user_id_of(req.user), "update", "house", hid, "");
    return json{{"ok", true}};
  });

  router.put("/api/houses/{hid}/location", Gate::Write, [ensure, &shared](Request& req) -> Response {
    const std::int64_t hid = req.path_int("hid");
    http::Fields f(req);
    const std::optional<double> lat = coordinate(f.raw("lat"));
    const std::optional<double> lng = coordinate(f.raw("lng"));
    // The ranges come before the pairing: a latitude of 91 is "invalid" even
    // when the longitude is missing.
    if (lat && (*lat < -90 || *lat > 90)) throw ApiError(400, kBadLat);
    if (lng && (*lng < -180 || *lng > 180)) throw ApiError(400, kBadLng);
    // Two missing values pass and clear the position. Text that is not a number counts as missing,
    // so a latitude of 31.2 with the longitude "abc" is refused here.
    if (lat.has_value() != lng.has_value()) throw ApiError(400, "经纬度需同时填写或同时清空");
    ensure();
    db::write(shared.db, [&](db::Connection& c) {
      if (!house_exists(c, hid)) throw ApiError(404, kNoHouse);
      c.exec("UPDATE houses SET lat=%s, lng=%s WHERE id=%s", {or_null(lat), or_null(lng), hid});
    });
    // Testing `lat` alone is enough, since the pairing test above guarantees that `lng` is set
    // whenever `lat` is. The log reads "31.2,121.5" or "clear".
    shared.write_log(user_id_of(req.user), "locate", "house", hid,
                     lat ? shortest_decimal(*lat) + "," + shortest_decimal(*lng) : "clear");
    return json{{"ok", true}, {"lat", or_null(lat)}, {"lng", or_null(lng)}};
  });

  // Needs no `ensure`, as its statements name no column but `id`.
  router.del("/api/houses/{hid}", Gate::Write, [&shared](Request& req) -> Response {
    const std::int64_t hid = req.path_int("hid");
    // Households that referred to the house keep their house_id: lists then
    // show no house fields for them.
    db::write(shared.db, [&](db::Connection& c) {
      if (!house_exists(c, hid)) throw ApiError(404, kNoHouse);
      c.exec("DELETE FROM houses WHERE id=%s", {hid});
    });
    shared.write_log(user_id_of(req.user), "delete", "house", hid, "");
    return json{{"ok", true}};
  });
}

}  // namespace tamsu::registry
