/*
 * Serves the list, create, update and delete requests for notices. Create and update share one
 * form reader, so both apply the same limits and defaults, then write in a transaction and log
 * afterwards. The list turns each database row into its answer form and decides from the user's
 * role whether drafts are included.
 */
#include "api/household_ops/notices.h"

#include <string>

#include "api/core/fields.h"
#include "api/household_ops/office_shared.h"
#include "api/shared/form_values.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

constexpr const char* kNoNotice = "通知不存在";

struct NoticeIn {
  std::string title, content;
  bool is_pinned = false;
  int status = 1;
};

// The title is trimmed before it is measured, so padding does not count towards the 200
// characters. A status left out counts as 1, on update too; 2 or -1 also become 1.
NoticeIn read_notice(const Request& req) {
  http::Fields f(req);
  NoticeIn n;
  n.title = text::trim(f.req_str("title"));
  if (text::char_count(n.title) > 200)
    f.fail("title", "不能超过 200 个字符", "value_error.any_str.max_length");
  n.content = long_text(f, "content");
  n.is_pinned = form::flag(f, "is_pinned");
  // Any status but 0 publishes.
  n.status = f.int_or("status", 1) != 0 ? 1 : 0;
  f.check();
  // Catches a title that trimming left empty.
  if (n.title.empty()) throw ApiError(400, "标题不能为空");
  return n;
}

// Normalises the row so that both flags leave as exactly 0 or 1; columns not named here, such as
// the author's names, pass through unchanged.
json notice_item(db::Row row) {
  form::timestamps_as_text(row, {"created_at", "updated_at"});
  row["content"] = text_of(row, "content");
  row["is_pinned"] = flag_of(row.value("is_pinned", json())) ? 1 : 0;
  row["status"] = flag_of(row.value("status", json())) ? 1 : 0;
  return row;
}

Response list_notices(Ctx& ctx) {
  const std::string q = text::trim(ctx.req.query_text("q"));
  const bool drafts = ctx.req.query_bool_or("include_draft", false);
  const Page page = Page::from(ctx.req, 20, 100);
  // With no status condition the list holds drafts and published notices together, not drafts
  // alone.
  Where w;
  // Drafts are for those who may write notices; a viewer asking for them
  // still sees the published ones only.
  if (!drafts || ctx.user().is_viewer()) w.add("n.status = 1");
  w.contains_any(q, {"n.title", "n.content"});
  return ctx.read([&](db::Connection& c) {
    // The LEFT JOIN keeps notices whose author no longer has a users row. Ordering by the id after
    // the pin gives a fixed order, so pages do not overlap through ties.
    auto p = paged(c, "SELECT n.*, u.display_name AS author_name, u.username AS author_username",
                   " FROM notices n LEFT JOIN users u ON u.id = n.user_id" + w.sql(), w.args(),
                   "n.is_pinned DESC, n.id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) items.push_back(notice_item(std::move(row)));
    return list_answer(p.total, std::move(items));
  });
}

Response create_notice(Ctx& ctx) {
  const NoticeIn n = read_notice(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    return tx
        .exec("INSERT INTO notices (title, content, is_pinned, status, user_id) VALUES (%s, %s, %s, %s, %s)",
              {n.title, n.content, n.is_pinned ? 1 : 0, n.status, ctx.user().id})
        .lastrowid;
  });
  // Logged after the write, so a failed insert leaves no entry.
  ctx.log("create", "notice", id, n.title);
  return json{{"id", id}};
}

Response update_notice(Ctx& ctx) {
  const std::int64_t nid = ctx.req.path_int("nid");
  const NoticeIn n = read_notice(ctx.req);
  ctx.write([&](Tx& tx) {
    // The lookup decides whether the notice exists, because some databases report 0 changed rows
    // when an UPDATE stores the values already there.
    find_or_404(tx, "SELECT id FROM notices WHERE id=%s", {nid}, kNoNotice);
    // user_id is left alone, so the author stays whoever created the notice.
    tx.exec("UPDATE notices SET title=%s, content=%s, is_pinned=%s, status=%s WHERE id=%s",
            {n.title, n.content, n.is_pinned ? 1 : 0, n.status, nid});
  });
  ctx.log("update", "notice", nid, n.title);
  return json{{"ok", true}};
}

Response delete_notice(Ctx& ctx) { return delete_by_id(ctx, "notices", "nid", kNoNotice, "notice"); }

}  // namespace

void notice_routes(Routes& r) {
  r.get("/api/notices", Gate::User, list_notices);
  r.post("/api/notices", Gate::Write, create_notice);
  r.put("/api/notices/{nid}", Gate::Write, update_notice);
  r.del("/api/notices/{nid}", Gate::Write, delete_notice);
}

}  // namespace tamsu::household_ops
