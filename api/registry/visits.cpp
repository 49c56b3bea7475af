// Visit records (走访): the list with its search, recording, changing and
// deleting visits.
#include "api/registry/visits.h"

#include <optional>
#include <string>

#include "api/core/fields.h"
#include "api/shared/form_values.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::registry {

namespace {

constexpr const char* kNoVisit = "走访记录不存在";

// A visit's body as create and update share it. The optional members can be stored as NULL; the
// plain strings are stored as text, even when empty.
struct VisitIn {
  std::optional<std::int64_t> household_id;
  std::optional<std::int64_t> resident_id;
  std::string visit_date;
  std::string visit_type;
  std::string reason;
  std::string result;
  std::optional<std::string> next_follow_date;
  std::string staff_name;
  std::string remark;

  // The nine values in the column order that both the INSERT and the UPDATE below spell out. Each
  // caller appends its own after them, user_id for the one, updated_at and the id for the other,
  // so a new or moved field must change here and in both statements together.
  db::Params stored() const {
    return {nullable(household_id),
            nullable(resident_id),
            visit_date,
            visit_type,
            reason,
            result,
            nullable(next_follow_date),
            staff_name,
            remark};
  }
};

// Text bounds are the columns' sizes in the MySQL schema.
VisitIn read_visit(const Request& req) {
  http::Fields f(req);
  VisitIn in;
  in.household_id = form::given_id(f, "household_id");
  in.resident_id = form::given_id(f, "resident_id");
  in.visit_date = form::required_date(f, "visit_date");
  in.visit_type = form::text(f, "visit_type", 32, "走访");
  in.reason = form::text(f, "reason", 1000);
  in.result = form::text(f, "result", 1000);
  in.next_follow_date = form::given_date(f, "next_follow_date");
  in.staff_name = form::text(f, "staff_name", 64);
  in.remark = form::text(f, "remark", 500);
  // Runs after every field has been read, and before the values are handed to a caller that stores
  // them.
  f.check();
  return in;
}

Response list_visits(Ctx& ctx) {
  const Request& req = ctx.req;
  Where w;
  // A missing id and 0 both mean no filter, here and for the resident.
  if (auto hid = req.query_int("household_id"); hid && *hid != 0) w.equals("v.household_id", *hid);
  if (auto rid = req.query_int("resident_id"); rid && *rid != 0) w.equals("v.resident_id", *rid);
  // Searches the joined tables too, so the conditions rely on the aliases v, h and r set in the
  // FROM text below.
  w.contains_any(text::trim(req.query_text("q")),
                 {"v.reason", "v.result", "v.staff_name", "h.head_name", "r.name"});
  const Page page = Page::from(req, 50, 200);
  return ctx.read([&](db::Connection& c) {
    // The LEFT JOINs keep visits that name only a household or only a resident, or whose user is
    // not found; the joined names are then null. Visits of the same day are ordered by id, newest
    // first, which keeps the pages steady.
    auto p = paged(c,
                   "SELECT v.*, h.head_name AS head_name, h.household_no AS household_no, "
                   "r.name AS resident_name, u.display_name AS operator_name",
                   " FROM visit_records v LEFT JOIN households h ON h.id=v.household_id "
                   "LEFT JOIN residents r ON r.id=v.resident_id LEFT JOIN users u ON u.id=v.user_id" +
                       w.sql(),
                   w.args(), "v.visit_date DESC, v.id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) {
      form::format_dates(row);
      items.push_back(std::move(row));
    }
    return list_answer(p.total, std::move(items));
  });
}

// Needs a household or a resident, and fills gaps before storing: an empty staff name becomes the
// user's display name, or the username when that is empty too.
Response create_visit(Ctx& ctx) {
  VisitIn in = read_visit(ctx.req);
  if (!in.household_id && !in.resident_id) throw ApiError(400, "请选择户籍户或居民");
  if (in.staff_name.empty())
    in.staff_name = ctx.user().display_name.empty() ? ctx.user().username : ctx.user().display_name;
  const std::int64_t id = ctx.write([&](Tx& tx) {
    // A visit given only resident 12, who belongs to household 5, is stored with both, so it also
    // shows when the list is filtered by household 5. If the resident is not found or has no
    // household, household_id stays null.
    if (!in.household_id) {
      auto r = tx.query_one("SELECT household_id FROM residents WHERE id=%s", {*in.resident_id});
      if (r) in.household_id = int_of(r->at("household_id"));
    }
    // Taken only now because stored() copies the values: called before the lookup above, it would
    // miss the household found there.
    db::Params args = in.stored();
    args.push_back(nullable(ctx.uid()));
    return tx
        .exec(
            "INSERT INTO visit_records (household_id, resident_id, visit_date, visit_type, reason, result, "
            "next_follow_date, staff_name, remark, user_id) VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
            args)
        .lastrowid;
  });
  ctx.log("create", "visit", id, in.reason.empty() ? in.visit_type : in.reason);
  return json{{"id", id}};
}

// Replaces the nine form fields and sets updated_at. The statement leaves out user_id, so the
// visit keeps the user who recorded it.
Response update_visit(Ctx& ctx) {
  const std::int64_t vid = ctx.req.path_int("vid");
  const VisitIn in = read_visit(ctx.req);
  ctx.write([&](Tx& tx) {
    find_or_404(tx, "SELECT id FROM visit_records WHERE id=%s", {vid}, kNoVisit);
    db::Params args = in.stored();
    // Order matters: the time fills updated_at, and the id comes last for the WHERE.
    args.push_back(clock::now_text());
    args.push_back(vid);
    tx.exec(
        "UPDATE visit_records SET household_id=%s, resident_id=%s, visit_date=%s, visit_type=%s, reason=%s, "
        "result=%s, next_follow_date=%s, staff_name=%s, remark=%s, updated_at=%s WHERE id=%s",
        args);
  });
  ctx.log("update", "visit", vid);
  return json{{"ok", true}};
}

// Removes the row itself, with no recycle bin as households have. The lookup makes a second delete
// of the same visit a 404.
Response delete_visit(Ctx& ctx) {
  const std::int64_t vid = ctx.req.path_int("vid");
  ctx.write([&](Tx& tx) {
    find_or_404(tx, "SELECT id FROM visit_records WHERE id=%s", {vid}, kNoVisit);
    tx.exec("DELETE FROM visit_records WHERE id=%s", {vid});
  });
  ctx.log("delete", "visit", vid);
  return json{{"ok", true}};
}

}  // namespace

void visit_routes(Routes& r) {
  r.get("/api/visits", Gate::User, list_visits);
  r.post("/api/visits", Gate::Write, create_visit);
  r.put("/api/visits/{vid}", Gate::Write, update_visit);
  r.del("/api/visits/{vid}", Gate::Write, delete_visit);
}

}  // namespace tamsu::registry
