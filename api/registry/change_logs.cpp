/*
 * Answers the change history list as one page of log entries. Query parameters become conditions
 * of a single WHERE, the page is read with the user joined in, and each row then gets display
 * values, a field label and the name of its record. Everything inside the read callback shares one
 * connection, names included.
 */
#include "api/registry/change_logs.h"

#include <map>
#include <vector>

#include "api/shared/change_history.h"
#include "api/shared/record_names.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::registry {

namespace {

// Each entry names its record as a person knows it ("张三", a household's
// head), one statement per kind of record on the page.
void add_entity_names(db::Connection& c, json& items) {
  // Ids are grouped by kind first, so a page with three entries of one kind and one of another
  // calls record_names twice, not four times.
  std::map<std::string, std::vector<std::int64_t>> ids;
  for (const auto& row : items)
    if (const auto id = int_of(row, "entity_id")) ids[text_of(row, "entity_type")].push_back(*id);
  std::map<std::string, std::map<std::int64_t, std::string>> names;
  for (const auto& [kind, of_kind] : ids) names[kind] = record_names(c, kind, of_kind);
  for (auto& row : items) {
    // The [] adds an empty map for a kind not seen above, so end() below is valid and the name
    // becomes "".
    const auto& of_kind = names[text_of(row, "entity_type")];
    const auto id = int_of(row, "entity_id");
    const auto found = id ? of_kind.find(*id) : of_kind.end();
    row["entity_name"] = found == of_kind.end() ? "" : found->second;
  }
}

Response list_change_logs(Ctx& ctx) {
  const Request& req = ctx.req;
  Where w;
  const std::string entity_type = text::trim(req.query_text("entity_type"));
  const std::optional<std::int64_t> entity_id = req.query_int("entity_id");
  const std::string action = text::trim(req.query_text("action"));
  if (!entity_type.empty()) w.equals("l.entity_type", entity_type);
  // An entity_id of 0 filters nothing, the same as leaving it out.
  if (entity_id && *entity_id != 0) w.equals("l.entity_id", *entity_id);
  if (!action.empty()) w.equals("l.action", action);
  w.contains_any(text::trim(req.query_text("q")), {"l.detail", "l.old_value", "l.new_value", "u.username"});
  const Page page = Page::from(req, 50, 200);
  const bool plain = ctx.plain();

  return ctx.read([&](db::Connection& c) {
    // The LEFT JOIN keeps entries whose user has no row; their username and display_name are null.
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
    // Runs after the loop because it needs the ids of the whole page.
    add_entity_names(c, items);
    return list_answer(p.total, std::move(items));
  });
}

}  // namespace

void change_log_routes(Routes& r) { r.get("/api/change_logs", Gate::User, list_change_logs); }

}  // namespace tamsu::registry
