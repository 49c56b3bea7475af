/*
 * Adds entries to op_logs and lists them for administrators, newest first, with the names of the
 * acting account joined in. The listing builds one WHERE clause with its arguments and uses both
 * for the count and for the page, so the total always belongs to the same filters.
 */
#include "api/auth/op_log.h"

#include "api/util/paging.h"
#include "api/util/text.h"

namespace tamsu::auth {

using json = nlohmann::json;
using http::Gate;
using http::Request;
using http::Response;

void write_log(const db::Opener& open, UserId user_id, const std::string& action,
               const std::string& target_type, std::optional<std::int64_t> target_id,
               const std::string& detail) {
  try {
    db::write(open, [&](db::Connection& c) {
      c.exec(
          "INSERT INTO op_logs (user_id, action, target_type, target_id, detail) VALUES (%s, %s, %s, %s, %s)",
          {user_id ? json(*user_id) : json(nullptr), action, target_type,
           target_id ? json(*target_id) : json(nullptr), text::cut(detail, 500)});
    });
  } catch (...) {
    // Logging never makes an operation fail.
  }
}

void register_op_log_routes(http::Router& router, const Shared& shared) {
  // Holds its own copy of the opener, so it does not depend on how long `shared` lives.
  router.get("/api/op_logs", Gate::Admin, [open = shared.db](Request& req) -> Response {
    const std::string q = text::trim(req.query_text("q"));
    const std::string action = text::trim(req.query_text("action"));
    const Page page = Page::from(req, 50, 200);

    // The constant condition lets each filter be appended with AND, whether or not another came
    // before it.
    std::string where = " WHERE 1=1";
    db::Params args;
    if (!q.empty()) {
      const std::string like = text::like_contains(q);
      const std::string esc = text::kLikeEscape;
      where += " AND (l.detail LIKE %s" + esc + " OR l.target_type LIKE %s" + esc + " OR u.username LIKE %s" +
               esc + " OR u.display_name LIKE %s" + esc + ")";
      // One value for each of the four LIKE placeholders above; the two must change together.
      for (int i = 0; i < 4; ++i) args.push_back(like);
    }
    if (!action.empty()) {
      where += " AND l.action=%s";
      args.push_back(action);
    }
    return db::read(open, [&](db::Connection& c) {
      // A LEFT JOIN keeps entries whose user_id is null or matches no account; an inner join would
      // drop them from both list and total.
      const std::string from = " FROM op_logs l LEFT JOIN users u ON u.id=l.user_id";
      auto total = c.query_one("SELECT COUNT(*) AS n" + from + where, args)->at("n");
      json items = json::array();
      // Past the end only the total is answered, with an empty list and no second query.
      if (!page.beyond_end) {
        db::Params a = args;
        // Size before offset, as LIMIT and OFFSET follow the filters in the statement.
        a.push_back(page.size);
        a.push_back(page.offset);
        for (auto& row : c.query("SELECT l.id, l.user_id, l.action, l.target_type, l.target_id, l.detail, "
                                 "l.created_at, u.username, u.display_name" +
                                     from + where + " ORDER BY l.id DESC LIMIT %s OFFSET %s",
                                 a))
          items.push_back(std::move(row));
      }
      return json{{"total", total}, {"items", items}};
    });
  });
}

}  // namespace tamsu::auth
