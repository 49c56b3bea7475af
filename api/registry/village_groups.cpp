/*
 * Serves the routes for village groups and for moving a household between them. Read routes go
 * through db::read. Changing routes parse the request first, then do their checks and statements
 * inside one db::write callback, and write the log after it has returned. A refusal is thrown as
 * ApiError from within the callback, so the statements after it do not run. Households point at
 * their group through group_id, and those with deleted_at set are left out of every count and list
 * here.
 */
#include "api/registry/village_groups.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/auth/masking.h"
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

// Used both for the 404 when the group in the path is missing and for the 400 when a body names a
// missing group.
constexpr const char* kNoGroup = "组别不存在";

// Create and update both write all six fields, so an update replaces the whole record instead of
// merging into it.
struct GroupIn {
  std::string name, code, leader_name, phone, remark;
  std::int64_t sort_order = 0;
};

// Texts are stored trimmed; the sizes are the columns' in the MySQL schema.
GroupIn read_group(const Request& req) {
  http::Fields f(req);
  GroupIn g;
  g.name = text::trim(f.req_str("name"));
  // Counts characters of the trimmed name, not bytes: 64 common Chinese characters take 192 bytes
  // in UTF-8 and still pass.
  if (text::char_count(g.name) > 64) f.fail("name", "不能超过 64 个字符", "value_error.any_str.max_length");
  g.code = text::trim(bounded_text(f, "code", 32));
  g.leader_name = text::trim(bounded_text(f, "leader_name", 64));
  g.phone = text::trim(bounded_text(f, "phone", 32));
  g.remark = text::trim(bounded_text(f, "remark", 500));
  // An empty sort order is 0; the column is a signed 32-bit integer.
  const auto order = f.opt_id("sort_order");
  // Both bounds are inclusive: 2147483647 passes, while 2147483648 becomes a field error instead
  // of reaching the column.
  if (order && (*order < std::numeric_limits<std::int32_t>::min() ||
                *order > std::numeric_limits<std::int32_t>::max()))
    f.fail("sort_order", "超出范围", "value_error.number.range");
  else
    g.sort_order = order.value_or(0);
  f.check();
  // Tested after trimming, so a name made only of spaces is refused as well.
  if (g.name.empty()) throw ApiError(400, "请填写组别名称");
  return g;
}

// Proves that the group exists; the name is also what the delete log and the household list show.
// Callers turn an empty result into their own 404 or 400.
std::optional<db::Row> find_group(db::Connection& c, std::int64_t gid) {
  return c.query_one("SELECT id, name FROM village_groups WHERE id=%s", {gid});
}

// The live households of each of `ids`, in one grouped count.
std::map<std::int64_t, std::int64_t> household_counts(db::Connection& c,
                                                      const std::vector<std::int64_t>& ids) {
  // GROUP BY gives no row for a group without live households, so such an id is missing from the
  // map and the caller must read that as 0.
  std::map<std::int64_t, std::int64_t> out;
  // An empty IN list is a syntax error in MySQL, so no ids means no query.
  if (ids.empty()) return out;
  db::Params args;
  const std::string list = in_list(ids, args);
  for (const auto& row :
       c.query("SELECT group_id, COUNT(*) AS n FROM households WHERE deleted_at IS NULL AND group_id IN " +
                   list + " GROUP BY group_id",
               args))
    out[int_of(row.at("group_id")).value_or(0)] = int_of(row.at("n")).value_or(0);
  return out;
}

Response list_groups(const db::Opener& open, const Request& req) {
  const std::string q = text::trim(req.query_text("q"));
  const Page page = Page::from(req, 100, 500);
  // The leader's phone is a mobile number: masked like every other one.
  const bool plain = auth::can_see_plain(req.user, req.query_bool_or("online", true));
  // The always-true condition lets the search be appended with AND. The same clause and args serve
  // the count and the page, so the total matches the filter.
  std::string where = " WHERE 1=1";
  db::Params args;
  if (!q.empty()) {
    const std::string esc = text::kLikeEscape;
    where += " AND (name LIKE %s" + esc + " OR code LIKE %s" + esc + " OR leader_name LIKE %s" + esc +
             " OR phone LIKE %s" + esc + ")";
    // One pattern for each placeholder above: name, code, leader_name and phone. A further column
    // there needs a higher count here.
    for (int i = 0; i < 4; ++i) args.push_back(text::like_contains(q));
  }
  return db::read(open, [&](db::Connection& c) {
    const json total = c.query_one("SELECT COUNT(*) AS n FROM village_groups" + where, args)->at("n");
    json items = json::array();
    // Page resets the offset to 0 when it is beyond the end, so running the query then would
    // return the first page. Instead the list stays empty and the total is still reported.
    if (!page.beyond_end) {
      // A copy takes the two paging values, which must follow the search patterns in placeholder
      // order: size first, then offset.
      db::Params a = args;
      a.push_back(page.size);
      a.push_back(page.offset);
      auto rows =
          c.query("SELECT * FROM village_groups" + where + " ORDER BY sort_order, id LIMIT %s OFFSET %s", a);
      // Collected before the loop below moves the rows away; ids[i] stays the id of rows[i]. One
      // grouped count then covers the whole page.
      std::vector<std::int64_t> ids;
      for (const auto& row : rows) ids.push_back(int_of(row.at("id")).value_or(0));
      const auto counts = household_counts(c, ids);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        json item = std::move(rows[i]);
        timestamps_as_text(item, {"created_at", "updated_at"});
        item["phone"] = auth::mask_phone(text_of(item.value("phone", json())), plain);
        auto it = counts.find(ids[i]);
        item["household_count"] = it == counts.end() ? 0 : it->second;
        items.push_back(std::move(item));
      }
    }
    return json{{"total", total}, {"items", items}};
  });
}

// An unknown group is a 404, which keeps it apart from an existing group without households: that
// one answers with total 0 and an empty list.
Response group_households(const db::Opener& open, const Request& req) {
  const std::int64_t gid = req.path_int("gid");
  const Page page = Page::from(req, 50, 500);
  return db::read(open, [&](db::Connection& c) {
    auto group = find_group(c, gid);
    if (!group) throw ApiError(404, kNoGroup);
    const json total =
        c.query_one("SELECT COUNT(*) AS n FROM households WHERE group_id=%s AND deleted_at IS NULL", {gid})
            ->at("n");
    json items = json::array();
    if (!page.beyond_end) {
      // The unary + keeps SQLite from walking every live household in id
      // order through the deleted_at index rather than the group's own.
      for (auto& row :
           c.query("SELECT h.id, h.household_no, h.head_name, ho.building, ho.unit, ho.room_no, "
                   "ho.address AS house_address FROM households h "
                   "LEFT JOIN houses ho ON ho.id=h.house_id "
                   "WHERE h.group_id=%s AND +h.deleted_at IS NULL ORDER BY h.id DESC LIMIT %s OFFSET %s",
                   {gid, page.size, page.offset}))
        items.push_back(std::move(row));
    }
    return json{
        {"group", {{"id", (*group)["id"]}, {"name", (*group)["name"]}}}, {"total", total}, {"items", items}};
  });
}

}  // namespace

// Read handlers keep their own copy of shared.db, but the writing handlers capture shared by
// reference, so it must outlive the router's use of them.
void register_village_group_routes(http::Router& router, const Shared& shared) {
  router.get("/api/groups", Gate::User,
             [open = shared.db](Request& req) -> Response { return list_groups(open, req); });

  // Returns every group without paging, in the same order as the main list.
  router.get("/api/groups/options", Gate::User, [open = shared.db](Request&) -> Response {
    return db::read(open, [](db::Connection& c) {
      json items = json::array();
      for (auto& row : c.query("SELECT id, name, code FROM village_groups ORDER BY sort_order, id"))
        items.push_back(std::move(row));
      return json{{"items", items}};
    });
  });

  router.post("/api/groups", Gate::Write, [&shared](Request& req) -> Response {
    const GroupIn g = read_group(req);
    const std::int64_t id = db::write(shared.db, [&](db::Connection& c) {
      return c
          .exec(
              "INSERT INTO village_groups (name, code, leader_name, phone, remark, sort_order) "
              "VALUES (%s, %s, %s, %s, %s, %s)",
              {g.name, g.code, g.leader_name, g.phone, g.remark, g.sort_order})
          .lastrowid;
    });
    // Runs only once db::write has returned, so an insert that throws leaves no log entry.
    shared.write_log(user_id_of(req.user), "create", "group", id, g.name);
    return json{{"id", id}};
  });

  router.put("/api/groups/{gid}", Gate::Write, [&shared](Request& req) -> Response {
    const std::int64_t gid = req.path_int("gid");
    const GroupIn g = read_group(req);
    db::write(shared.db, [&](db::Connection& c) {
      // Looked up first, because an UPDATE that matches no row is not an error in SQL and would be
      // answered with ok.
      if (!find_group(c, gid)) throw ApiError(404, kNoGroup);
      c.exec(
          "UPDATE village_groups SET name=%s, code=%s, leader_name=%s, phone=%s, remark=%s, sort_order=%s "
          "WHERE id=%s",
          {g.name, g.code, g.leader_name, g.phone, g.remark, g.sort_order, gid});
    });
    shared.write_log(user_id_of(req.user), "update", "group", gid, g.name);
    return json{{"ok", true}};
  });

  router.del("/api/groups/{gid}", Gate::Write, [&shared](Request& req) -> Response {
    const std::int64_t gid = req.path_int("gid");
    // The name is read before the row goes and handed out of the callback, since the log entry
    // needs it afterwards.
    const std::string name = db::write(shared.db, [&](db::Connection& c) {
      auto group = find_group(c, gid);
      if (!group) throw ApiError(404, kNoGroup);
      const auto n =
          int_of(c.query_one("SELECT COUNT(*) AS n FROM households WHERE group_id=%s AND deleted_at IS NULL",
                             {gid})
                     ->at("n"))
              .value_or(0);
      // With 3 live households the answer is a 400 that names the 3, and the group stays.
      if (n > 0)
        throw ApiError(400, "仍有 " + std::to_string(n) + " 户归属该组别，请先改挂其他组别或清空后再删");
      // Households in the recycle bin keep the stale group id.
      c.exec("DELETE FROM village_groups WHERE id=%s", {gid});
      return text_of((*group)["name"]);
    });
    shared.write_log(user_id_of(req.user), "delete", "group", gid, name);
    return json{{"ok", true}};
  });

  router.get("/api/groups/{gid}/households", Gate::User,
             [open = shared.db](Request& req) -> Response { return group_households(open, req); });

  router.put("/api/households/{hid}/group", Gate::Write, [&shared](Request& req) -> Response {
    const std::int64_t hid = req.path_int("hid");
    http::Fields f(req);
    // Null and 0 both remove the household from its group.
    const std::int64_t group_id = f.opt_id("group_id").value_or(0);
    f.check();
    // Gives "no group" a single form for the update, the change record and the log. The log text
    // is "group=7" for group 7 and "group=" for none.
    const json new_value = group_id != 0 ? json(group_id) : json(nullptr);
    db::write(shared.db, [&](db::Connection& c) {
      auto household =
          c.query_one("SELECT id, group_id FROM households WHERE id=%s AND deleted_at IS NULL", {hid});
      if (!household) throw ApiError(404, "户籍户不存在");
      // Group 0 skips the lookup, as a removal needs no target. A missing target is a 400 because
      // it comes from the body, while the household in the path gives a 404.
      if (group_id != 0 && !find_group(c, group_id)) throw ApiError(400, kNoGroup);
      c.exec("UPDATE households SET group_id=%s WHERE id=%s", {new_value, hid});
      // The hook is optional. It gets the same connection as the update, and the old group_id
      // comes from the row read before that update.
      if (shared.write_change)
        shared.write_change(c, user_id_of(req.user), "household", hid, "update", "group_id",
                            (*household)["group_id"], new_value, "组别");
    });
    shared.write_log(user_id_of(req.user), "update", "household", hid, "group=" + text::as_text(new_value));
    return json{{"ok", true}};
  });
}

}  // namespace tamsu::registry
