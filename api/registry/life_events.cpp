/*
 * Moves residents in and out of households, registers deaths and takes them back, each in one
 * write transaction that updates the resident's row and adds the change entries beside it. The
 * handlers check the body first, load the resident inside the transaction and log once it is
 * through. A death parks the household in last_household_id, and a revival reads it back from
 * there. The read and apply functions lie outside the unnamed namespace for other callers, and the
 * apply functions check nothing themselves: existence, life status and dates are the caller's to
 * check first.
 */
#include "api/registry/life_events.h"

#include "api/shared/form_values.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::registry {

namespace {

constexpr const char* kNoResident = "居民不存在";

// No household becomes an empty text in the change entries, not a 0.
std::string id_text(const std::optional<std::int64_t>& id) { return id ? std::to_string(*id) : ""; }

// A trimmed text of at most `max_chars` characters (the column's size).
std::string trimmed(http::Fields& f, const std::string& name, std::size_t max_chars) {
  const std::string v = text::trim(f.str_or(name, ""));
  // The limit counts characters after trimming, not bytes, so a Chinese text gets the same room as
  // a Latin one.
  if (text::char_count(v) > max_chars)
    f.fail(name, "不能超过 " + std::to_string(max_chars) + " 个字符", "value_error.any_str.max_length");
  return v;
}

std::int64_t required_id(http::Fields& f, const std::string& name) {
  if (f.raw(name).is_null()) {
    f.fail(name, "缺少必填项", "value_error.missing");
    // Only a placeholder: move_resident calls f.check() before it uses the id.
    return 0;
  }
  return f.opt_int(name).value_or(0);
}

LifeResident resident_or_404(db::Connection& c, std::int64_t rid) {
  auto r = find_life_resident(c, rid);
  if (!r) throw ApiError(404, kNoResident);
  return std::move(*r);
}

Response move_resident(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::int64_t rid = required_id(f, "resident_id");
  const MoveIn move = read_move(f);
  f.check();
  // The household id alone decides the direction: without one the resident moves out.
  const std::string action = move.household_id ? "move_in" : "move_out";
  const std::string detail = !move.detail.empty() ? move.detail
                             : move.household_id  ? "迁入户籍户#" + std::to_string(*move.household_id)
                                                  : "迁出";
  ctx.write([&](Tx& tx) {
    // Read in the same transaction as the update, so the old household and relation in the entries
    // are the ones being replaced.
    const LifeResident r = resident_or_404(tx, rid);
    if (move.household_id && !household_exists(tx, *move.household_id))
      throw ApiError(400, "目标户籍户不存在");
    apply_move(tx, r, move, action, detail, true);
  });
  ctx.log(action, "resident", rid, detail);
  return json{{"ok", true}};
}

Response decease_resident(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  http::Fields f(ctx.req);
  const DeathIn death = read_death(f);
  f.check();
  refuse_future_death(death);
  // Declared outside the write because the answer needs the resident as loaded: household_id here
  // is still the household the death removed them from.
  LifeResident r;
  const std::string detail = ctx.write([&](Tx& tx) {
    r = resident_or_404(tx, rid);
    // A second registration would find household_id already NULL and overwrite last_household_id
    // with it, losing the household a revival goes back to.
    if (r.deceased()) throw ApiError(400, "该居民已登记去世");
    return apply_death(tx, r, death, "去世登记 ", true);
  });
  ctx.log("decease", "resident", rid, detail);
  std::string message = "已登记去世，并移出户籍户，进入已故人员库";
  if (r.head()) message += "；该人为原户主，请及时更新户籍户户主姓名";
  return json{{"ok", true},
              {"warn_head", r.head()},
              {"last_household_id", nullable(r.household_id)},
              {"message", message}};
}

Response revive_resident(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  std::optional<std::int64_t> restored;
  const std::string detail = ctx.write([&](Tx& tx) {
    const LifeResident r = resident_or_404(tx, rid);
    if (!r.deceased()) throw ApiError(400, "该居民并非去世状态");
    restored = r.last_household_id ? r.last_household_id : r.household_id;
    // The household may have gone since the death. The revival then still goes through, with
    // household_id NULL and a detail that asks for a new move.
    if (restored && !household_exists(tx, *restored)) restored.reset();
    tx.exec(
        "UPDATE residents SET life_status=%s, death_date=NULL, death_cause='', death_remark='', "
        "household_id=%s, last_household_id=NULL WHERE id=%s",
        {"在世", nullable(restored), rid});
    const std::string text =
        "撤销去世登记" + (restored ? "；已恢复至户籍户#" + std::to_string(*restored)
                                   : std::string("；原户籍户不存在或未记录，需重新迁入"));
    tx.change("resident", rid, "revive", "life_status", "去世", "在世", text);
    if (restored) tx.change("household", *restored, "revive", "member", "", r.name, text);
    return text;
  });
  ctx.log("revive", "resident", rid, detail);
  return json{{"ok", true}, {"household_id", nullable(restored)}, {"message", detail}};
}

}  // namespace

std::optional<LifeResident> find_life_resident(db::Connection& c, std::int64_t id) {
  auto row = c.query_one(
      "SELECT id, name, household_id, last_household_id, relation, life_status FROM residents WHERE id=%s",
      {id});
  if (!row) return std::nullopt;
  LifeResident r;
  r.id = id;
  r.name = text_of(*row, "name");
  r.household_id = int_of(*row, "household_id");
  r.last_household_id = int_of(*row, "last_household_id");
  r.relation = text_of(*row, "relation");
  r.life_status = text_of(*row, "life_status");
  return r;
}

bool household_exists(db::Connection& c, std::int64_t hid) {
  return c.query_one("SELECT id FROM households WHERE id=%s", {hid}).has_value();
}

// Problems are left in `f`, so the caller has to run f.check() before using the result.
MoveIn read_move(http::Fields& f) {
  MoveIn m;
  m.household_id = form::given_id(f, "household_id");
  m.relation = form::text(f, "relation", 64);
  m.detail = f.str_or("detail", "");
  return m;
}

void apply_move(Tx& tx, const LifeResident& r, const MoveIn& move, const std::string& action,
                const std::string& detail, bool relation_entry) {
  // An empty relation means keep the present one, so a move cannot clear it.
  const std::string relation = move.relation.empty() ? r.relation : move.relation;
  tx.exec("UPDATE residents SET household_id=%s, relation=%s WHERE id=%s",
          {nullable(move.household_id), relation, r.id});
  tx.change("resident", r.id, action, "household_id", id_text(r.household_id), id_text(move.household_id),
            detail);
  if (relation_entry && relation != r.relation)
    tx.change("resident", r.id, "relation_change", "relation", r.relation, relation, "与户主关系变更");
  // Each household gets its own entry: a move from 3 to 8 puts the name as old value on 3 and as
  // new value on 8. A move out writes only the first, a first move in only the second.
  if (r.household_id) tx.change("household", *r.household_id, action, "member", r.name, "", detail);
  if (move.household_id) tx.change("household", *move.household_id, action, "member", "", r.name, detail);
}

DeathIn read_death(http::Fields& f) {
  DeathIn d;
  d.death_date = form::required_date(f, "death_date");
  d.death_cause = trimmed(f, "death_cause", 255);
  d.death_remark = trimmed(f, "death_remark", 500);
  d.detail = text::trim(f.str_or("detail", ""));
  return d;
}

void refuse_future_death(const DeathIn& death) {
  // Compared as text, which follows the calendar only while both dates are written year first at
  // fixed width. Today itself is accepted.
  if (death.death_date > clock::today_text()) throw ApiError(400, "去世日期不能晚于今天");
}

std::string apply_death(Tx& tx, const LifeResident& r, const DeathIn& death,
                        const std::string& default_detail, bool household_field_entry) {
  // The date is added to the default detail only; a detail from the request stands as given. Cause
  // and household are appended to either, so household 12 ends it with "；已从户籍户#12移出".
  std::string detail = death.detail.empty() ? default_detail + death.death_date : death.detail;
  if (!death.death_cause.empty()) detail += "；原因：" + death.death_cause;
  if (r.household_id) detail += "；已从户籍户#" + std::to_string(*r.household_id) + "移出";
  tx.exec(
      "UPDATE residents SET life_status=%s, death_date=%s, death_cause=%s, death_remark=%s, "
      "last_household_id=%s, household_id=NULL WHERE id=%s",
      {"去世", death.death_date, death.death_cause, death.death_remark, nullable(r.household_id), r.id});
  if (household_field_entry)
    tx.change("resident", r.id, "decease", "household_id", id_text(r.household_id), "", detail);
  // A row with no life status is recorded as having been "在世".
  tx.change("resident", r.id, "decease", "life_status", r.life_status.empty() ? "在世" : r.life_status,
            "去世", detail);
  if (r.household_id)
    tx.change("household", *r.household_id, "decease", "member", r.name, "移出已故库", detail);
  return detail;
}

void life_event_routes(Routes& r) {
  r.post("/api/residents/move", Gate::Write, move_resident);
  r.post("/api/residents/{rid}/decease", Gate::Write, decease_resident);
  r.post("/api/residents/{rid}/revive", Gate::Write, revive_resident);
}

}  // namespace tamsu::registry
