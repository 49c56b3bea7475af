// Houses: the list, one house and the map's list, creating, changing,
// placing on the map and deleting houses.
#include "api/registry/houses.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "api/core/fields.h"
#include "api/shared/form_values.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::registry {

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

struct HouseIn {
  json texts = json::object();
  std::optional<double> lat;
  std::optional<double> lng;
};

HouseIn read_house(const Request& req) {
  http::Fields f(req);
  HouseIn in;
  for (const auto& t : kHouseTexts) in.texts[t.name] = form::text(f, t.name, t.max_chars);
  in.lat = coordinate(f.raw("lat"));
  in.lng = coordinate(f.raw("lng"));
  f.check();
  // No range test here (the map's location route has one), but a value the
  // column cannot hold at all is refused rather than failing the write.
  if (in.lat && std::fabs(*in.lat) >= kCoordinateCapacity) throw ApiError(400, kBadLat);
  if (in.lng && std::fabs(*in.lng) >= kCoordinateCapacity) throw ApiError(400, kBadLng);
  return in;
}

void require_house(db::Connection& c, std::int64_t hid) {
  find_or_404(c, "SELECT id FROM houses WHERE id=%s", {hid}, kNoHouse);
}

// ---- handlers ---------------------------------------------------------------

Response list_houses(Ctx& ctx) {
  Where w;
  w.contains_any(text::trim(ctx.req.query_text("q")), {"building", "unit", "room_no", "address"});
  w.contains_any(text::trim(ctx.req.query_text("building")), {"building"});
  const Page page = Page::from(ctx.req, 20, 500);
  return ctx.read([&](db::Connection& c) {
    auto p = paged(c, "SELECT *", " FROM houses" + w.sql(), w.args(), "id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) {
      form::timestamps_as_text(row, {"created_at", "updated_at"});
      items.push_back(std::move(row));
    }
    return list_answer(p.total, std::move(items));
  });
}

// One house, as the list answers it: a form that was given a house's id
// names the house it stands for.
Response read_house_route(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  return ctx.read([&](db::Connection& c) {
    db::Row row = find_or_404(c, "SELECT * FROM houses WHERE id=%s", {hid}, kNoHouse);
    form::timestamps_as_text(row, {"created_at", "updated_at"});
    return json{{"item", std::move(row)}};
  });
}

Response house_map(Ctx& ctx) {
  const bool marked_only = ctx.req.query_bool_or("marked_only", false);
  return ctx.read([&](db::Connection& c) {
    const std::string cols = "SELECT id, building, unit, room_no, address, remark, lat, lng FROM houses";
    const std::string order = " ORDER BY building, unit, room_no, id LIMIT %s";
    json items = json::array();
    if (marked_only) {
      for (auto& row :
           c.query(cols + " WHERE lat IS NOT NULL AND lng IS NOT NULL" + order, {kMapMarkedLimit}))
        items.push_back(std::move(row));
      const json total = c.query_one("SELECT COUNT(*) AS n FROM houses")->at("n");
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
}

Response create_house(Ctx& ctx) {
  const HouseIn in = read_house(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    return tx
        .exec(
            "INSERT INTO houses (building, unit, room_no, address, remark, lat, lng) "
            "VALUES (%s, %s, %s, %s, %s, %s, %s)",
            {in.texts["building"], in.texts["unit"], in.texts["room_no"], in.texts["address"],
             in.texts["remark"], nullable(in.lat), nullable(in.lng)})
        .lastrowid;
  });
  const std::string address = in.texts["address"].get<std::string>();
  ctx.log("create", "house", id, address.empty() ? in.texts["room_no"].get<std::string>() : address);
  return json{{"id", id}};
}

Response update_house(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  const HouseIn in = read_house(ctx.req);
  ctx.write([&](Tx& tx) {
    require_house(tx, hid);
    tx.exec(
        "UPDATE houses SET building=%s, unit=%s, room_no=%s, address=%s, remark=%s, lat=%s, lng=%s "
        "WHERE id=%s",
        {in.texts["building"], in.texts["unit"], in.texts["room_no"], in.texts["address"], in.texts["remark"],
         nullable(in.lat), nullable(in.lng), hid});
  });
  ctx.log("update", "house", hid);
  return json{{"ok", true}};
}

Response locate_house(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  http::Fields f(ctx.req);
  const std::optional<double> lat = coordinate(f.raw("lat"));
  const std::optional<double> lng = coordinate(f.raw("lng"));
  // The ranges come before the pairing: a latitude of 91 is "invalid" even
  // when the longitude is missing.
  if (lat && (*lat < -90 || *lat > 90)) throw ApiError(400, kBadLat);
  if (lng && (*lng < -180 || *lng > 180)) throw ApiError(400, kBadLng);
  if (lat.has_value() != lng.has_value()) throw ApiError(400, "经纬度需同时填写或同时清空");
  ctx.write([&](Tx& tx) {
    require_house(tx, hid);
    tx.exec("UPDATE houses SET lat=%s, lng=%s WHERE id=%s", {nullable(lat), nullable(lng), hid});
  });
  ctx.log("locate", "house", hid, lat ? shortest_decimal(*lat) + "," + shortest_decimal(*lng) : "clear");
  return json{{"ok", true}, {"lat", nullable(lat)}, {"lng", nullable(lng)}};
}

Response delete_house(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  // Households that referred to the house keep their house_id: lists then
  // show no house fields for them.
  ctx.write([&](Tx& tx) {
    require_house(tx, hid);
    tx.exec("DELETE FROM houses WHERE id=%s", {hid});
  });
  ctx.log("delete", "house", hid);
  return json{{"ok", true}};
}

}  // namespace

void house_migrations(db::Migrations& m) {
  m.add(db::add_column("houses.lat", "houses", "lat", "REAL",
                       "DECIMAL(10,7) NULL COMMENT '纬度' AFTER remark"));
  m.add(db::add_column("houses.lng", "houses", "lng", "REAL", "DECIMAL(10,7) NULL COMMENT '经度' AFTER lat"));
}

void house_catalogue(Catalogue& c) {
  c.add_field_labels(
      {{"building", "楼栋"}, {"unit", "单元"}, {"room_no", "门牌"}, {"address", "地址"}, {"remark", "备注"}});
  c.add_export_kind({"houses",
                     "/api/houses",
                     {"q", "building"},
                     {{"id", "编号"},
                      {"building", "楼栋"},
                      {"unit", "单元"},
                      {"room_no", "门牌"},
                      {"address", "地址"},
                      {"remark", "备注"},
                      {"lat", "纬度"},
                      {"lng", "经度"}},
                     {"id"}});
}

void house_routes(Routes& r) {
  r.get("/api/houses", Gate::User, list_houses);
  r.get("/api/houses/map", Gate::User, house_map);
  r.get("/api/houses/{hid}", Gate::User, read_house_route);
  r.post("/api/houses", Gate::Write, create_house);
  r.put("/api/houses/{hid}", Gate::Write, update_house);
  r.put("/api/houses/{hid}/location", Gate::Write, locate_house);
  r.del("/api/houses/{hid}", Gate::Write, delete_house);
}

}  // namespace tamsu::registry
