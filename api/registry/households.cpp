#include "api/registry/households.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/registry/archives.h"
#include "api/registry/kept_counts.h"
#include "api/registry/page_seek.h"
#include "api/registry/registry_order.h"
#include "api/registry/residents.h"
#include "api/shared/change_history.h"
#include "api/shared/form_values.h"
#include "api/shared/registry_numbers.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::registry {

namespace {

constexpr const char* kNoHousehold = "户籍户不存在";
constexpr const char* kNegativeLand = "户主耕地面积不能为负";

// decimal(16,6) in the MySQL schema: ten digits before the point. Areas are
// kept to six decimals on both engines, as that column keeps them.
constexpr double kLandCapacity = 1e10;

// A resident counts as living while `life_status` is null, "" or "在世".
constexpr const char* kLiving = "(r.life_status IS NULL OR r.life_status IN ('', '在世'))";

// The fields an update compares for the change history, in this order.
const std::vector<std::string> kHistoryFields = {"house_id", "household_no", "head_name",
                                                 "remark",   "group_id",     "land_area"};

// The dossier's bounded lists.
constexpr int kDossierVisits = 50;
constexpr int kDossierChanges = 80;

// Keeps six decimals: 1.23456789 becomes 1.234568.
double round_area(double v) { return std::round(v * 1e6) / 1e6; }

// `land_area` of a body: null, "" or blanks count as 0; a negative area is
// left for the route's own message.
double read_land_area(http::Fields& f) {
  const json& v = f.raw("land_area");
  if (v.is_null() || (v.is_string() && text::trim(v.get<std::string>()).empty())) return 0;
  const auto d = f.opt_float("land_area");
  if (!d) return 0;
  // Rounding comes before the capacity test, so the number tested is the one that gets stored.
  // Only the upper bound is tested here; a negative area of any size is passed on, and the three
  // routes that call this refuse it with kNegativeLand.
  const double area = round_area(*d);
  if (area >= kLandCapacity) {
    f.fail("land_area", "超出范围", "value_error.number.range");
    return 0;
  }
  return area;
}

struct HouseholdIn {
  std::optional<std::int64_t> house_id;
  std::string household_no;
  std::string head_name;
  std::string remark;
  std::optional<std::int64_t> group_id;
  double land_area = 0;

  json as_row() const {
    return {{"house_id", nullable(house_id)}, {"household_no", household_no},
            {"head_name", head_name},         {"remark", remark},
            {"group_id", nullable(group_id)}, {"land_area", land_area}};
  }
};

HouseholdIn read_household(const Request& req) {
  http::Fields f(req);
  HouseholdIn in;
  in.house_id = form::ref(f, "house_id");
  in.household_no = form::text(f, "household_no", 64);
  in.head_name = form::text(f, "head_name", 64);
  in.remark = form::text(f, "remark", 500);
  in.group_id = form::ref(f, "group_id");
  in.land_area = read_land_area(f);
  f.check();
  return in;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "、") + p;
  return out;
}

std::string special_tags(bool dibao, bool tekun) {
  std::vector<std::string> tags;
  if (dibao) tags.push_back("低保户");
  if (tekun) tags.push_back("特困户");
  return joined(tags);
}

std::string flag_tags(const json& row) {
  std::vector<std::string> tags;
  if (flag_of(row.value("is_vacant", json()))) tags.push_back("空挂");
  if (flag_of(row.value("is_separated", json()))) tags.push_back("人户分离");
  return joined(tags);
}

// The stored household as answers show it: the area a number, the flags 0
// or 1 (null counts as 0), the timestamps as text.
void household_values(json& row) {
  row["land_area"] = number_or_zero(row.value("land_area", json()));
  for (const char* flag : {"is_vacant", "is_separated"})
    if (row.contains(flag)) row[flag] = flag_of(row[flag]) ? 1 : 0;
  form::timestamps_as_text(row, {"created_at", "updated_at", "deleted_at"});
}

// Which of `ids` have a row in a per-household archive table (a fixed name).
std::set<std::int64_t> with_archive(db::Connection& c, const char* table,
                                    const std::vector<std::int64_t>& ids) {
  std::set<std::int64_t> out;
  db::Params args;
  const std::string list = db::in_list(ids, args);
  for (const auto& row :
       c.query(std::string("SELECT DISTINCT household_id FROM ") + table + " WHERE household_id IN " + list,
               args))
    if (auto id = int_of(row.at("household_id"))) out.insert(*id);
  return out;
}

// ---- the list ---------------------------------------------------------------

// The list's filters as conditions on households `h`, their house `ho` and
// their group `g`, with the joins they need.
struct ListFilter {
  // The text starts with a WHERE of its own, so each added condition begins with " AND". `args`
  // holds the values in the order of the %s marks in this text; anything appended later, such as
  // bucket ids or the limit, must bring its values in that same order.
  std::string where = " WHERE h.deleted_at IS NULL";
  db::Params args;
  bool needs_house = false;
  bool needs_group = false;
  bool narrowed = false;              // any condition besides the recycle bin
  std::optional<std::int64_t> group;  // group_id given as digits
  bool ungrouped_only = false;        // group_id "none"

  // Joins only what the conditions name. A count without a search text or building filter
  // therefore stays off the houses table. `with_group` is for callers whose own condition or
  // ordering needs `g` although the filter does not.
  std::string from(bool with_group) const {
    std::string s = " FROM households h";
    if (needs_house) s += " LEFT JOIN houses ho ON ho.id=h.house_id";
    if (with_group || needs_group) s += " LEFT JOIN village_groups g ON g.id=h.group_id";
    return s;
  }
  // Takes only the SQL text. The caller must push the matching values to `args` and set
  // needs_house or needs_group when the condition names `ho` or `g`; otherwise the query refers to
  // a table that was not joined. Setting `narrowed` makes list_households count with the filter
  // instead of using live_total().
  void add(const std::string& condition) {
    where += condition;
    narrowed = true;
  }
};

ListFilter list_filter(const Request& req) {
  ListFilter f;
  const std::string esc = text::kLikeEscape;
  const std::string q = text::trim(req.query_text("q"));
  if (!q.empty()) {
    f.add(" AND (h.household_no LIKE %s" + esc + " OR h.head_name LIKE %s" + esc + " OR ho.address LIKE %s" +
          esc + " OR ho.room_no LIKE %s" + esc + " OR h.actual_address LIKE %s" + esc + " OR g.name LIKE %s" +
          esc + ")");
    for (int i = 0; i < 6; ++i) f.args.push_back(text::like_contains(q));
    f.needs_house = f.needs_group = true;
  }
  const std::string building = text::trim(req.query_text("building"));
  if (!building.empty()) {
    f.add(" AND ho.building LIKE %s" + esc);
    f.args.push_back(text::like_contains(building));
    f.needs_house = true;
  }
  const std::string special = text::trim(req.query_text("special"));
  if (special == "dibao") f.add(" AND EXISTS (SELECT 1 FROM dibao_households d WHERE d.household_id=h.id)");
  if (special == "tekun") f.add(" AND EXISTS (SELECT 1 FROM tekun_households t WHERE t.household_id=h.id)");
  const std::string flag = text::trim(req.query_text("flag"));
  if (flag == "vacant") f.add(" AND COALESCE(h.is_vacant, 0)=1");
  if (flag == "separated") f.add(" AND COALESCE(h.is_separated, 0)=1");
  if (flag == "normal") f.add(" AND COALESCE(h.is_vacant, 0)=0 AND COALESCE(h.is_separated, 0)=0");
  const std::string group = text::trim(req.query_text("group_id"));
  if (group == "none") {
    // A household whose group no longer exists is ungrouped, as the registry
    // order has it.
    f.add(" AND g.id IS NULL");
    f.needs_group = true;
    f.ungrouped_only = true;
  } else if (text::all_digits(group)) {
    std::int64_t gid = 0;
    auto [p, ec] = std::from_chars(group.data(), group.data() + group.size(), gid);
    if (ec != std::errc() || p != group.data() + group.size()) gid = -1;  // more digits than any id has
    f.add(" AND h.group_id=%s");
    f.args.push_back(gid);
    f.group = gid;
  }
  return f;
}

// Households of groups that share their place in the registry order (same
// sort order, number and name) are ordered together. An empty bucket stands
// for the households without a group, which come last.
using Bucket = std::vector<std::int64_t>;

std::vector<Bucket> buckets_in_order(db::Connection& c, const ListFilter& f) {
  std::vector<Bucket> out;
  if (!f.ungrouped_only) {
    for (auto& place : group_places(c)) {
      if (f.group) {
        Bucket kept;
        for (std::int64_t id : place)
          if (id == *f.group) kept.push_back(id);
        if (kept.empty()) continue;
        place = std::move(kept);
      }
      out.push_back(std::move(place));
    }
  }
  out.emplace_back();
  return out;
}

std::string bucket_condition(const Bucket& b, db::Params& args) {
  return b.empty() ? " AND g.id IS NULL" : " AND h.group_id IN " + db::in_list(b, args);
}

// The query must name its count `n`; no row or a null count gives 0.
std::int64_t count_of(db::Connection& c, const std::string& sql, const db::Params& args) {
  auto row = c.query_one(sql, args);
  return row ? int_of(row->at("n")).value_or(0) : 0;
}

// All live households. The whole-table count is a walk over the smallest
// index's pages in SQLite, far cheaper than visiting every live entry; the
// recycle bin is small.
std::int64_t live_total(db::Connection& c) {
  // With 10000 rows in all and 40 in the recycle bin this gives 9960. It is valid only without
  // filters, as it knows nothing of a ListFilter.
  return count_of(c, "SELECT COUNT(*) AS n FROM households", {}) -
         count_of(c, "SELECT COUNT(*) AS n FROM households WHERE deleted_at IS NOT NULL", {});
}

// The ids of one page in the registry order. Each bucket's households are
// sorted on their own (the index on the live households by group serves them)
// rather than every household of the township for one page; buckets before
// the page are only counted.
// Within one bucket the group's keys of the registry order tie, so its
// households come by number and id; a page deep in a bucket starts from a
// mark kept for it (page_seek.h), over the index of households by group and
// number (the plain number while no household lacks one, so that the index
// gives the order).
std::vector<std::int64_t> page_ids(db::Connection& c, const ListFilter& f, const Page& page,
                                   const KeptCounts::View& counts) {
  std::vector<std::int64_t> ids;
  std::int64_t skip = page.offset;
  std::int64_t want = page.size;
  const auto buckets = buckets_in_order(c, f);
  const bool plain_no = !c.query_one("SELECT id FROM households WHERE household_no IS NULL LIMIT 1");
  const std::vector<std::string> order = {plain_no ? "h.household_no" : "COALESCE(h.household_no, '')",
                                          "h.id"};
  for (std::size_t i = 0; i < buckets.size() && want > 0; ++i) {
    db::Params args = f.args;
    const std::string where = f.where + bucket_condition(buckets[i], args);
    if (skip > 0 && i + 1 < buckets.size()) {
      const std::int64_t n = counts.count(c, f.from(buckets[i].empty()) + where, args);
      if (skip >= n) {
        skip -= n;
        continue;
      }
    }
    for (std::int64_t id :
         ids_from(c, counts, {f.from(true) + where, args, order, "h.id", std::nullopt}, skip, want)) {
      ids.push_back(id);
      --want;
    }
    skip = 0;
  }
  return ids;
}

// The page's households with their house, group, living member count and
// tags, in the order of `ids`.
json decorated_page(db::Connection& c, const std::vector<std::int64_t>& ids) {
  json items = json::array();
  if (ids.empty()) return items;
  db::Params args;
  const std::string list = db::in_list(ids, args);
  std::map<std::int64_t, json> rows;
  for (auto& row :
       c.query("SELECT h.*, ho.address AS house_address, ho.building AS building, ho.unit AS unit, "
               "ho.room_no AS room_no, g.name AS group_name, g.code AS group_code "
               "FROM households h LEFT JOIN houses ho ON ho.id=h.house_id "
               "LEFT JOIN village_groups g ON g.id=h.group_id WHERE h.id IN " +
                   list,
               args)) {
    const std::int64_t id = int_of(row.at("id")).value_or(0);
    rows[id] = std::move(row);
  }

  // The unary + keeps SQLite from reading every live resident through the
  // deleted_at index (a file without statistics makes it look selective)
  // instead of the page's households through the household index.
  std::map<std::int64_t, std::int64_t> members;
  for (const auto& row :
       c.query(std::string("SELECT r.household_id, COUNT(*) AS n FROM residents r WHERE r.household_id IN ") +
                   list + " AND +r.deleted_at IS NULL AND " + kLiving + " GROUP BY r.household_id",
               args))
    members[int_of(row.at("household_id")).value_or(0)] = int_of(row.at("n")).value_or(0);
  const auto dibao = with_archive(c, "dibao_households", ids);
  const auto tekun = with_archive(c, "tekun_households", ids);

  for (std::int64_t id : ids) {
    auto it = rows.find(id);
    if (it == rows.end()) continue;
    json item = std::move(it->second);
    household_values(item);
    auto m = members.find(id);
    item["member_count"] = m == members.end() ? 0 : m->second;
    item["special_tags"] = special_tags(dibao.count(id) > 0, tekun.count(id) > 0);
    item["flag_tags"] = flag_tags(item);
    items.push_back(std::move(item));
  }
  return items;
}

Response list_households(Ctx& ctx, const KeptCounts& kept) {
  const ListFilter f = list_filter(ctx.req);
  const Page page = Page::from(ctx.req, 20, 2000);
  return ctx.read([&](db::Connection& c) {
    const KeptCounts::View counts = kept.view(c, ctx.shared.db);
    const std::string from_where = f.from(false) + f.where;
    const db::Params args = f.args;
    const std::int64_t total =
        f.narrowed ? counts.total(c, count_key(from_where, args),
                                  [from_where, args](db::Connection& on) {
                                    return count_of(on, "SELECT COUNT(*) AS n" + from_where, args);
                                  })
                   : counts.total(c, "live households", [](db::Connection& on) { return live_total(on); });
    const bool on_page = !page.beyond_end && page.offset < total;
    json items = on_page ? decorated_page(c, page_ids(c, f, page, counts)) : json::array();
    return json{{"total", total}, {"items", std::move(items)}};
  });
}

// ---- the dossier ------------------------------------------------------------

json masked_change(db::Row row, bool plain) {
  const std::string field = text_of(row["field_name"]);
  for (const char* col : {"old_value", "new_value"}) row[col] = history::shown_value(field, row[col], plain);
  form::timestamps_as_text(row, {"created_at"});
  return row;
}

json dossier_changes(db::Connection& c, std::int64_t hid, bool plain) {
  // Entries about the household, and about every resident who is or was
  // registered in it (recycle bin included), however many they are.
  json out = json::array();
  for (auto& row :
       c.query("SELECT l.*, u.display_name, u.username FROM change_logs l "
               "LEFT JOIN users u ON u.id=l.user_id "
               "WHERE (l.entity_type=%s AND l.entity_id=%s) OR (l.entity_type=%s AND l.entity_id IN "
               "(SELECT r.id FROM residents r WHERE r.household_id=%s OR r.last_household_id=%s)) "
               "ORDER BY l.id DESC LIMIT %s",
               {"household", hid, "resident", hid, hid, kDossierChanges}))
    out.push_back(masked_change(std::move(row), plain));
  return out;
}

json dossier_visits(db::Connection& c, std::int64_t hid) {
  json out = json::array();
  for (auto& row : c.query("SELECT v.*, r.name AS resident_name, u.display_name AS operator_name "
                           "FROM visit_records v LEFT JOIN residents r ON r.id=v.resident_id "
                           "LEFT JOIN users u ON u.id=v.user_id WHERE v.household_id=%s "
                           "ORDER BY v.visit_date DESC, v.id DESC LIMIT %s",
                           {hid, kDossierVisits})) {
    for (const char* col : {"visit_date", "next_follow_date"})
      if (row.contains(col)) row[col] = text::date_text(row[col]);
    form::timestamps_as_text(row, {"created_at", "updated_at"});
    out.push_back(std::move(row));
  }
  return out;
}

json dossier_attachments(db::Connection& c, std::int64_t hid) {
  json out = json::array();
  for (auto& row : c.query("SELECT a.*, u.display_name AS operator_name FROM attachments a "
                           "LEFT JOIN users u ON u.id=a.user_id WHERE a.entity_type=%s AND a.entity_id=%s "
                           "ORDER BY a.id DESC",
                           {"household", hid})) {
    form::timestamps_as_text(row, {"created_at"});
    out.push_back(std::move(row));
  }
  return out;
}

json archive_of(db::Connection& c, const char* table, std::int64_t hid, bool plain) {
  // If a household has several rows, the one with the lowest id is shown. Null means that there is
  // no archive, and dossier() derives the special tags from that.
  auto row = c.query_one(std::string("SELECT * FROM ") + table + " WHERE household_id=%s ORDER BY id LIMIT 1",
                         {hid});
  return row ? serialize_archive_row(*row, plain) : json(nullptr);
}

json dossier(db::Connection& c, std::int64_t hid, bool plain) {
  auto household = c.query_one(
      "SELECT h.*, ho.address AS house_address, ho.building AS building, ho.unit AS unit, ho.room_no AS "
      "room_no, "
      "ho.remark AS house_remark, g.name AS group_name, g.code AS group_code "
      "FROM households h LEFT JOIN houses ho ON ho.id=h.house_id LEFT JOIN village_groups g ON "
      "g.id=h.group_id "
      "WHERE h.id=%s AND h.deleted_at IS NULL",
      {hid});
  if (!household) throw ApiError(404, kNoHousehold);

  json house = nullptr;
  if (auto house_id = int_of((*household)["house_id"])) {
    if (auto row = c.query_one("SELECT * FROM houses WHERE id=%s", {*house_id})) {
      house = std::move(*row);
      form::timestamps_as_text(house, {"created_at", "updated_at"});
    }
  }

  json members = json::array();
  for (const auto& row : c.query(std::string("SELECT r.* FROM residents r WHERE r.household_id=%s AND "
                                             "r.deleted_at IS NULL AND ") +
                                     kLiving + " ORDER BY CASE WHEN r.relation=%s THEN 0 ELSE 1 END, r.id",
                                 {hid, "户主"}))
    members.push_back(decorate_resident(c, row, plain));

  json deceased = json::array();
  for (const auto& row :
       c.query("SELECT r.* FROM residents r WHERE r.last_household_id=%s AND r.life_status=%s "
               "AND r.deleted_at IS NULL ORDER BY r.death_date DESC, r.id DESC",
               {hid, "去世"}))
    deceased.push_back(decorate_resident(c, row, plain));

  json dibao = archive_of(c, "dibao_households", hid, plain);
  json tekun = archive_of(c, "tekun_households", hid, plain);

  json h = std::move(*household);
  household_values(h);
  h["special_tags"] = special_tags(!dibao.is_null(), !tekun.is_null());
  h["member_count"] = members.size();

  return json{{"household", std::move(h)},
              {"house", std::move(house)},
              {"members", std::move(members)},
              {"deceased_members", std::move(deceased)},
              {"dibao", std::move(dibao)},
              {"tekun", std::move(tekun)},
              {"visits", dossier_visits(c, hid)},
              {"attachments", dossier_attachments(c, hid)},
              {"changes", dossier_changes(c, hid, plain)}};
}

// ---- handlers ---------------------------------------------------------------

Response household_dossier(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  const bool plain = ctx.plain();
  return ctx.read([&](db::Connection& c) { return dossier(c, hid, plain); });
}

Response create_household(Ctx& ctx) {
  const HouseholdIn in = read_household(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    refuse_duplicate(tx, kHouseholdNumber, in.household_no, std::nullopt);
    if (in.land_area < 0) throw ApiError(400, kNegativeLand);
    const std::int64_t new_id =
        tx.exec(
              "INSERT INTO households (house_id, household_no, head_name, remark, group_id, land_area) "
              "VALUES (%s, %s, %s, %s, %s, %s)",
              {nullable(in.house_id), in.household_no, in.head_name, in.remark, nullable(in.group_id),
               in.land_area})
            .lastrowid;
    tx.change("household", new_id, "create", "", "", "",
              in.head_name.empty() ? in.household_no : in.head_name);
    return new_id;
  });
  ctx.log("create", "household", id, in.head_name);
  return json{{"id", id}};
}

Response update_household(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  const HouseholdIn in = read_household(ctx.req);
  ctx.write([&](Tx& tx) {
    refuse_duplicate(tx, kHouseholdNumber, in.household_no, hid);
    db::Row old = find_or_404(
        tx,
        "SELECT house_id, household_no, head_name, remark, group_id, land_area FROM households WHERE id=%s",
        {hid}, kNoHousehold);
    if (in.land_area < 0) throw ApiError(400, kNegativeLand);
    tx.exec(
        "UPDATE households SET house_id=%s, household_no=%s, head_name=%s, remark=%s, group_id=%s, "
        "land_area=%s "
        "WHERE id=%s",
        {nullable(in.house_id), in.household_no, in.head_name, in.remark, nullable(in.group_id), in.land_area,
         hid});
    old["land_area"] = number_or_zero(old["land_area"]);
    tx.diff("household", hid, old, in.as_row(), kHistoryFields);
  });
  ctx.log("update", "household", hid);
  return json{{"ok", true}};
}

Response set_land_area(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  http::Fields f(ctx.req);
  const double area = read_land_area(f);
  f.check();
  if (area < 0) throw ApiError(400, kNegativeLand);
  ctx.write([&](Tx& tx) {
    const db::Row old = find_or_404(tx, "SELECT land_area FROM households WHERE id=%s AND deleted_at IS NULL",
                                    {hid}, kNoHousehold);
    tx.exec("UPDATE households SET land_area=%s WHERE id=%s", {area, hid});
    tx.change("household", hid, "update", "land_area", number_or_zero(old.at("land_area")), area,
              "户主耕地面积");
  });
  ctx.log("update", "household_land", hid, text::as_text(json(area)));
  return json{{"ok", true}, {"land_area", area}};
}

Response delete_household(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  ctx.write([&](Tx& tx) {
    find_or_404(tx, "SELECT id FROM households WHERE id=%s AND deleted_at IS NULL", {hid},
                "户籍户不存在或已在回收站");
    // One instant for the household and the residents registered in it, so
    // that a restore brings them back together; residents already in the
    // recycle bin keep their own time.
    const std::string now = clock::now_text();
    tx.exec("UPDATE households SET deleted_at=%s WHERE id=%s", {now, hid});
    tx.exec("UPDATE residents SET deleted_at=%s WHERE household_id=%s AND deleted_at IS NULL", {now, hid});
  });
  ctx.log("soft_delete", "household", hid);
  return json{{"ok", true}, {"soft", true}};
}

Response check_household_no(Ctx& ctx) {
  const std::string no = text::trim(ctx.req.query_text("household_no"));
  const std::optional<std::int64_t> exclude = ctx.req.query_int("exclude_id");
  json items = json::array();
  if (!no.empty())
    ctx.read([&](db::Connection& c) {
      for (auto& row : holders_of(c, kHouseholdNumber, no, exclude)) items.push_back(std::move(row));
    });
  return json{{"exists", !items.empty()}, {"items", std::move(items)}};
}

}  // namespace

void household_migrations(db::Migrations& m) {
  m.add(db::add_column("households.land_area", "households", "land_area", "REAL NOT NULL DEFAULT 0",
                       "DECIMAL(16,6) NOT NULL DEFAULT 0 COMMENT '户主耕地面积(亩)' AFTER head_name"));
  // The list's count and its pages per group run on the live households by
  // group and number.
  m.add(db::add_index("households.idx_live_group_no", "households", "idx_live_group_no",
                      "deleted_at, group_id, household_no"));
}

void household_catalogue(Catalogue& c) {
  c.add_field_labels(
      {{"household_no", "户号"}, {"head_name", "户主"}, {"house_id", "房屋"}, {"remark", "备注"}});
  c.add_export_kind({"households",
                     "/api/households",
                     {"q", "building", "special"},
                     {{"id", "编号"},
                      {"group_name", "村民小组"},
                      {"household_no", "户号"},
                      {"head_name", "户主"},
                      {"member_count", "人口数"},
                      {"land_area", "户主耕地面积"},
                      {"house_id", "房屋ID"},
                      {"house_address", "房屋地址"},
                      {"special_tags", "专项身份"},
                      {"flag_tags", "空挂/人户分离"},
                      {"actual_address", "实际住址"},
                      {"remark", "备注"}},
                     {"id", "member_count", "special_tags", "flag_tags", "house_address"}});
}

void household_routes(Routes& r) {
  // One set of kept counts per service (one database).
  KeptCounts kept;
  r.get("/api/households", Gate::User, [kept](Ctx& ctx) { return list_households(ctx, kept); });
  r.get("/api/households/{hid}/dossier", Gate::User, household_dossier);
  r.post("/api/households", Gate::Write, create_household);
  r.put("/api/households/{hid}", Gate::Write, update_household);
  r.put("/api/households/{hid}/land-area", Gate::Write, set_land_area);
  r.del("/api/households/{hid}", Gate::Write, delete_household);
  r.get("/api/check/household_no", Gate::User, check_household_no);
}

}  // namespace tamsu::registry
