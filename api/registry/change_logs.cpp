#include "api/registry/change_logs.h"

#include "api/shared/change_history.h"
#include "api/util/text.h"

namespace tamsu::registry {

namespace {

Response list_change_logs(Ctx& ctx) {
  const Request& req = ctx.req;
  Where w;
  const std::string entity_type = text::trim(req.query_text("entity_type"));
  const std::optional<std::int64_t> entity_id = req.query_int("entity_id");
  const std::string action = text::trim(req.query_text("action"));
  if (!entity_type.empty()) w.equals("l.entity_type", entity_type);
  if (entity_id && *entity_id != 0) w.equals("l.entity_id", *entity_id);
  if (!action.empty()) w.equals("l.action", action);
  w.contains_any(text::trim(req.query_text("q")), {"l.detail", "l.old_value", "l.new_value", "u.username"});
  const Page page = Page::from(req, 50, 200);
  const bool plain = ctx.plain();

  return ctx.read([&](db::Connection& c) {
    auto p = paged(
        c,
        "SELECT l.id, l.entity_type, l.entity_id, l.action, l.field_name, l.old_value, l.new_value, "
        "l.detail, l.user_id, l.created_at, u.username, u.display_name",
        " FROM change_logs l LEFT JOIN users u ON u.id=l.user_id" + w.sql(), w.args(), "l.id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) {
      const std::string field = text::as_text(row["field_name"]);
      row["old_value"] = history::shown_value(field, row["old_value"], plain);
      row["new_value"] = history::shown_value(field, row["new_value"], plain);
      row["field_label"] = ctx.shared.catalogue.field_label(field);
      items.push_back(std::move(row));
    }
    return list_answer(p.total, std::move(items));
  });
}

}  // namespace

void change_log_routes(Routes& r) { r.get("/api/change_logs", Gate::User, list_change_logs); }

}  // namespace tamsu::registry
