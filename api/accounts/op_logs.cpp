#include "api/accounts/op_logs.h"

#include "api/util/text.h"

namespace tamsu::accounts {

namespace {

Response list_op_logs(Ctx& ctx) {
  Where w;
  w.contains_any(text::trim(ctx.req.query_text("q")),
                 {"l.detail", "l.target_type", "u.username", "u.display_name"});
  const std::string action = text::trim(ctx.req.query_text("action"));
  if (!action.empty()) w.equals("l.action", action);
  const Page page = Page::from(ctx.req, 50, 200);
  return ctx.read([&](db::Connection& c) {
    auto p =
        paged(c,
              "SELECT l.id, l.user_id, l.action, l.target_type, l.target_id, l.detail, l.created_at, "
              "u.username, u.display_name",
              " FROM op_logs l LEFT JOIN users u ON u.id=l.user_id" + w.sql(), w.args(), "l.id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) items.push_back(std::move(row));
    return list_answer(p.total, std::move(items));
  });
}

}  // namespace

void op_log_routes(Routes& r) { r.get("/api/op_logs", Gate::Admin, list_op_logs); }

}  // namespace tamsu::accounts
