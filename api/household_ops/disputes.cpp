/*
 * Serves the dispute records: a filtered, paged list, and their creation, change and deletion. A
 * submitted form is first read into one DisputeIn, outside any transaction; its values() then feed
 * both the INSERT and the UPDATE. Creating and updating write their log entry once the write has
 * returned, so a write that throws leaves none.
 */
#include "api/household_ops/disputes.h"

#include <optional>
#include <string>

#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/household_ops/office_shared.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

constexpr const char* kNoDispute = "记录不存在";

struct DisputeIn {
  std::string title, category, status, contact_name, contact_phone, content, result, handler_name, remark;
  std::optional<std::int64_t> household_id, resident_id, grid_id;
  std::optional<std::string> occur_date, close_date;

  // The order is that of the columns in both the INSERT and the UPDATE, so a new field goes into
  // the same place in all three. Each caller appends one value of its own at the end: the user's
  // id for the INSERT, the dispute's id for the UPDATE's WHERE.
  db::Params values() const {
    return {title,
            category,
            status,
            nullable(household_id),
            nullable(resident_id),
            nullable(grid_id),
            contact_name,
            contact_phone,
            content,
            result,
            handler_name,
            nullable(occur_date),
            nullable(close_date),
            remark};
  }
};

// Texts are stored trimmed; the sizes are the columns' in the MySQL schema.
DisputeIn read_dispute(const Request& req) {
  http::Fields f(req);
  DisputeIn d;
  d.title = text::trim(f.req_str("title"));
  // Measured after trimming: 198 characters with five spaces around them pass.
  if (text::char_count(d.title) > 200)
    f.fail("title", "不能超过 200 个字符", "value_error.any_str.max_length");
  d.category = text::trim(form::text(f, "category", 32));
  d.status = text::trim(form::text(f, "status", 16));
  d.household_id = form::id(f, "household_id");
  d.resident_id = form::id(f, "resident_id");
  d.grid_id = form::id(f, "grid_id");
  d.contact_name = text::trim(form::text(f, "contact_name", 64));
  d.contact_phone = text::trim(form::text(f, "contact_phone", 32));
  d.content = text::trim(long_text(f, "content"));
  d.result = text::trim(long_text(f, "result"));
  d.handler_name = text::trim(form::text(f, "handler_name", 64));
  d.remark = text::trim(form::text(f, "remark", 500));
  d.occur_date = form::date(f, "occur_date");
  d.close_date = form::date(f, "close_date");
  f.check();
  // Filled in for updates too: a change sent with a blank status sets the dispute to 待处理 rather
  // than keeping the stored one.
  if (d.category.empty()) d.category = "矛盾调解";
  if (d.status.empty()) d.status = "待处理";
  return d;
}

Response list_disputes(Ctx& ctx) {
  const std::string q = text::trim(ctx.req.query_text("q"));
  const std::string status = text::trim(ctx.req.query_text("status"));
  const std::string category = text::trim(ctx.req.query_text("category"));
  // For an administrator the flag is dropped, and the list stays whole.
  const bool mine = ctx.req.query_bool_or("mine", false) && !ctx.user().is_admin();
  const Page page = Page::from(ctx.req, 50, 200);
  const bool plain = ctx.plain();
  Where w;
  w.contains_any(q, {"d.title", "d.content", "d.handler_name", "h.head_name"});
  if (!status.empty()) w.equals("d.status", status);
  if (!category.empty()) w.equals("d.category", category);
  // A dispute is the user's own when they entered it or when its grid is one they staff. The
  // brackets keep the OR from loosening the other filters, and the id is bound once for each side.
  if (mine)
    w.add("(d.user_id = %s OR d.grid_id IN (SELECT grid_id FROM grid_staff WHERE user_id = %s))",
          {ctx.user().id, ctx.user().id});
  return ctx.read([&](db::Connection& c) {
    // Left joins keep disputes that name no household, grid or resident. The search text also
    // looks at h.head_name, so the households join has to stay even if its columns are no longer
    // shown.
    auto p = paged(c, "SELECT d.*, h.head_name, h.household_no, g.name AS grid_name, r.name AS resident_name",
                   " FROM disputes d LEFT JOIN households h ON h.id = d.household_id "
                   "LEFT JOIN grids g ON g.id = d.grid_id LEFT JOIN residents r ON r.id = d.resident_id" +
                       w.sql(),
                   w.args(), "d.id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) {
      form::format_dates(row);
      // d.* brings the stored number, so it is overwritten in the row before the row goes out.
      row["contact_phone"] = auth::mask_phone(text_of(row, "contact_phone"), plain);
      items.push_back(std::move(row));
    }
    return list_answer(p.total, std::move(items));
  });
}

Response create_dispute(Ctx& ctx) {
  DisputeIn d = read_dispute(ctx.req);
  // A title of spaces alone is empty after trimming and ends here.
  if (d.title.empty()) throw ApiError(400, "请填写标题");
  if (d.handler_name.empty())
    d.handler_name =
        text::cut(ctx.user().display_name.empty() ? ctx.user().username : ctx.user().display_name, 64);
  db::Params args = d.values();
  // The fifteenth value, for user_id; the "mine" filter of the list compares against it.
  args.push_back(ctx.user().id);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    return tx
        .exec(
            "INSERT INTO disputes (title, category, status, household_id, resident_id, grid_id, "
            "contact_name, "
            "contact_phone, content, result, handler_name, occur_date, close_date, remark, user_id) VALUES "
            "(" +
                db::markers(args.size()) + ")",
            args)
        .lastrowid;
  });
  ctx.log("create", "dispute", id, d.title);
  return json{{"id", id}};
}

Response update_dispute(Ctx& ctx) {
  const std::int64_t did = ctx.req.path_int("did");
  const DisputeIn d = read_dispute(ctx.req);
  db::Params args = d.values();
  args.push_back(did);
  ctx.write([&](Tx& tx) {
    // An UPDATE for an unknown id would change no row and still be answered with ok, so the row is
    // looked up first, in the same transaction. The SET list leaves user_id out: the dispute stays
    // with whoever entered it.
    find_or_404(tx, "SELECT id FROM disputes WHERE id=%s", {did}, kNoDispute);
    tx.exec(
        "UPDATE disputes SET title=%s, category=%s, status=%s, household_id=%s, resident_id=%s, grid_id=%s, "
        "contact_name=%s, contact_phone=%s, content=%s, result=%s, handler_name=%s, occur_date=%s, "
        "close_date=%s, remark=%s WHERE id=%s",
        args);
  });
  ctx.log("update", "dispute", did, d.title);
  return json{{"ok", true}};
}

Response delete_dispute(Ctx& ctx) { return delete_by_id(ctx, "disputes", "did", kNoDispute, "dispute"); }

}  // namespace

void dispute_routes(Routes& r) {
  r.get("/api/disputes", Gate::User, list_disputes);
  r.post("/api/disputes", Gate::Write, create_dispute);
  // The name in braces must match the one the handlers ask for, "did".
  r.put("/api/disputes/{did}", Gate::Write, update_dispute);
  r.del("/api/disputes/{did}", Gate::Write, delete_dispute);
}

}  // namespace tamsu::household_ops
