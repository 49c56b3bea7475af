/*
 * Serves the village groups and the households' membership in them over HTTP. The handlers read
 * the path, query and body first, then do their database work inside one ctx.read or ctx.write
 * callback; those that change data log only after that callback has returned. Membership is
 * nothing more than the group_id column of households, so counts are computed when a list is read,
 * and a group cannot be deleted while live households still point to it. Deleted households are
 * left out of counts, lists and checks alike.
 */
#include "api/registry/village_groups.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::registry {

namespace {

constexpr const char* kNoGroup = "组别不存在";

// The body shared by create and update. An update writes all six fields, so what read_group
// returns replaces the whole row, not just the fields a client changed.
struct GroupIn {
  std::string name, code, leader_name, phone, remark;
  std::int64_t sort_order = 0;
};

// Texts are stored trimmed; the sizes are the columns' in the MySQL schema.
GroupIn read_group(const Request& req) {
  http::Fields f(req);
  GroupIn g;
  g.name = text::trim(f.req_str("name"));
  // Measured after trimming, so 64 characters with blanks around them still pass.
  if (text::char_count(g.name) > 64) f.fail("name", "不能超过 64 个字符", "value_error.any_str.max_length");
  g.code = text::trim(form::text(f, "code", 32));
  g.leader_name = text::trim(form::text(f, "leader_name", 64));
  g.phone = text::trim(form::text(f, "phone", 32));
  g.remark = text::trim(form::text(f, "remark", 500));
  // An empty sort order is 0; the column is a signed 32-bit integer.
  const auto order = f.opt_id("sort_order");
  // The value arrives as 64 bits and both ends of the range are allowed: 2147483647 passes,
  // 2147483648 is refused here instead of reaching the column.
  if (order && (*order < std::numeric_limits<std::int32_t>::min() ||
                *order > std::numeric_limits<std::int32_t>::max()))
    f.fail("sort_order", "超出范围", "value_error.number.range");
  else
    g.sort_order = order.value_or(0);
  f.check();
  // A name of blanks only is present in the body but empty once trimmed, so it needs this test of
  // its own after the field checks.
  if (g.name.empty()) throw ApiError(400, "请填写组别名称");
  return g;
}

// Leaves a missing group to the caller: set_household_group gets its id from the body and answers
// 400, where the handlers with the id in their path use group_or_404.
std::optional<db::Row> find_group(db::Connection& c, std::int64_t gid) {
  return c.query_one("SELECT id, name FROM village_groups WHERE id=%s", {gid});
}

// Throws for an unknown id, which ends the surrounding callback before any later statement in it
// runs.
db::Row group_or_404(db::Connection& c, std::int64_t gid) {
  return find_or_404(c, "SELECT id, name FROM village_groups WHERE id=%s", {gid}, kNoGroup);
}

// The live households of each of `ids`, in one grouped count.
std::map<std::int64_t, std::int64_t> household_counts(db::Connection& c,
                                                      const std::vector<std::int64_t>& ids) {
  // GROUP BY yields no row for a group without live households, so such an id is absent from the
  // map and the caller must read absence as 0.
  std::map<std::int64_t, std::int64_t> out;
  if (ids.empty()) return out;
  db::Params args;
  // Takes args to fill with the ids behind the list's placeholders, so it has to run before the
  // query that passes args on.
  const std::string list = db::in_list(ids, args);
  for (const auto& row :
       c.query("SELECT group_id, COUNT(*) AS n FROM households WHERE deleted_at IS NULL AND group_id IN " +
                   list + " GROUP BY group_id",
               args))
    out[int_of(row.at("group_id")).value_or(0)] = int_of(row.at("n")).value_or(0);
  return out;
}

// Reads one page of groups, then counts households for the ids of that page in a second query,
// which avoids one count per row.
Response list_groups(Ctx& ctx) {
  Where w;
  w.contains_any(text::trim(ctx.req.query_text("q")), {"name", "code", "leader_name", "phone"});
  const Page page = Page::from(ctx.req, 100, 500);
  // The leader's phone is a mobile number: masked like every other one.
  const bool plain = ctx.plain();
  return ctx.read([&](db::Connection& c) {
    // The id settles the order of groups with an equal sort_order; without it they could change
    // places between two pages.
    auto p = paged(c, "SELECT *", " FROM village_groups" + w.sql(), w.args(), "sort_order, id", page);
    std::vector<std::int64_t> ids;
    // The ids are taken before the loop below moves the rows away, and ids[i] stays the id of row
    // i.
    for (const auto& row : p.rows) ids.push_back(int_of(row.at("id")).value_or(0));
    const auto counts = household_counts(c, ids);
    json items = json::array();
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
      json item = std::move(p.rows[i]);
      form::timestamps_as_text(item, {"created_at", "updated_at"});
      item["phone"] = auth::mask_phone(text_of(item.value("phone", json())), plain);
      auto it = counts.find(ids[i]);
      item["household_count"] = it == counts.end() ? 0 : it->second;
      items.push_back(std::move(item));
    }
    return list_answer(p.total, std::move(items));
  });
}

// The group is looked up first, so an unknown id gives 404 while an existing group without
// households gives an empty list. The LEFT JOIN keeps households that have no house; their
// building, unit, room and address are null.
Response group_households(Ctx& ctx) {
  const std::int64_t gid = ctx.req.path_int("gid");
  const Page page = Page::from(ctx.req, 50, 500);
  return ctx.read([&](db::Connection& c) {
    const db::Row group = group_or_404(c, gid);
    // The unary + keeps SQLite from walking every live household in id
    // order through the deleted_at index rather than the group's own.
    auto p = paged(c,
                   "SELECT h.id, h.household_no, h.head_name, ho.building, ho.unit, ho.room_no, "
                   "ho.address AS house_address",
                   " FROM households h LEFT JOIN houses ho ON ho.id=h.house_id WHERE h.group_id=%s AND "
                   "+h.deleted_at IS NULL",
                   {gid}, "h.id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) items.push_back(std::move(row));
    json answer = list_answer(p.total, std::move(items));
    answer["group"] = {{"id", group.at("id")}, {"name", group.at("name")}};
    return answer;
  });
}

// Returns all groups unpaged, in the same order as the full list. It selects no phone, so nothing
// has to be masked here.
Response group_options(Ctx& ctx) {
  return ctx.read([](db::Connection& c) {
    json items = json::array();
    for (auto& row : c.query("SELECT id, name, code FROM village_groups ORDER BY sort_order, id"))
      items.push_back(std::move(row));
    return json{{"items", items}};
  });
}

Response create_group(Ctx& ctx) {
  const GroupIn g = read_group(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    return tx
        .exec(
            "INSERT INTO village_groups (name, code, leader_name, phone, remark, sort_order) "
            "VALUES (%s, %s, %s, %s, %s, %s)",
            {g.name, g.code, g.leader_name, g.phone, g.remark, g.sort_order})
        .lastrowid;
  });
  ctx.log("create", "group", id, g.name);
  return json{{"id", id}};
}

// The lookup inside the transaction turns an unknown id into a 404; the UPDATE alone would match
// no row and still be answered with ok.
Response update_group(Ctx& ctx) {
  const std::int64_t gid = ctx.req.path_int("gid");
  const GroupIn g = read_group(ctx.req);
  ctx.write([&](Tx& tx) {
    group_or_404(tx, gid);
    tx.exec(
        "UPDATE village_groups SET name=%s, code=%s, leader_name=%s, phone=%s, remark=%s, sort_order=%s "
        "WHERE id=%s",
        {g.name, g.code, g.leader_name, g.phone, g.remark, g.sort_order, gid});
  });
  ctx.log("update", "group", gid, g.name);
  return json{{"ok", true}};
}

// The check for members and the DELETE share one transaction. With 3 live households the count
// throws a 400 naming the 3, and the DELETE is not reached.
Response delete_group(Ctx& ctx) {
  const std::int64_t gid = ctx.req.path_int("gid");
  const std::string name = ctx.write([&](Tx& tx) {
    const db::Row group = group_or_404(tx, gid);
    // COUNT(*) without GROUP BY gives one row even when nothing matches, so the result can be
    // dereferenced directly.
    const auto n =
        int_of(tx.query_one("SELECT COUNT(*) AS n FROM households WHERE group_id=%s AND deleted_at IS NULL",
                            {gid})
                   ->at("n"))
            .value_or(0);
    if (n > 0)
      throw ApiError(400, "仍有 " + std::to_string(n) + " 户归属该组别，请先改挂其他组别或清空后再删");
    // Households in the recycle bin keep the stale group id.
    tx.exec("DELETE FROM village_groups WHERE id=%s", {gid});
    // Handed out of the callback because the log entry needs the name after the row is gone.
    return text_of(group.at("name"));
  });
  ctx.log("delete", "group", gid, name);
  return json{{"ok", true}};
}

// Moves a household into a group or out of one. A household in the recycle bin counts as not
// found, and the target group is looked up only when one is given.
Response set_household_group(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  http::Fields f(ctx.req);
  // Null and 0 both remove the household from its group.
  const std::int64_t group_id = f.opt_id("group_id").value_or(0);
  f.check();
  // Removal is stored as null, not 0, so the column never holds an id that no group has; the
  // change record gets the same value.
  const json new_value = group_id != 0 ? json(group_id) : json(nullptr);
  ctx.write([&](Tx& tx) {
    // Reads the old group_id before the UPDATE overwrites it, since the change record below needs
    // both values.
    const db::Row household = find_or_404(
        tx, "SELECT id, group_id FROM households WHERE id=%s AND deleted_at IS NULL", {hid}, "户籍户不存在");
    if (group_id != 0 && !find_group(tx, group_id)) throw ApiError(400, kNoGroup);
    tx.exec("UPDATE households SET group_id=%s WHERE id=%s", {new_value, hid});
    tx.change("household", hid, "update", "group_id", household.at("group_id"), new_value, "组别");
  });
  ctx.log("update", "household", hid, "group=" + text::as_text(new_value));
  return json{{"ok", true}};
}

}  // namespace

void village_group_routes(Routes& r) {
  r.get("/api/groups", Gate::User, list_groups);
  // No GET route here takes /api/groups/{gid} alone, so "options" cannot be read as a group id.
  r.get("/api/groups/options", Gate::User, group_options);
  r.post("/api/groups", Gate::Write, create_group);
  r.put("/api/groups/{gid}", Gate::Write, update_group);
  r.del("/api/groups/{gid}", Gate::Write, delete_group);
  r.get("/api/groups/{gid}/households", Gate::User, group_households);
  r.put("/api/households/{hid}/group", Gate::Write, set_household_group);
}

}  // namespace tamsu::registry
