/*
 * Runs route handlers with the request they answer and builds the SQL they share. Routes wraps a
 * handler so that every call gets a new Ctx, whose user comes from the record attached to the
 * request; a write block's Tx and the operation log take the user id from that Ctx. The query
 * helpers keep SQL text and values apart, so values must be added in the order of their markers,
 * while table and column names go into the text as they are.
 */
#include "api/shared/kit.h"

#include <stdexcept>

#include "api/db/sql_lists.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu {

// ---- the current user -------------------------------------------------------

CurrentUser CurrentUser::from_record(const json& record) {
  CurrentUser u;
  // Without a record the id stays 0, which signed_in() reads as nobody; an id that int_of cannot
  // read ends the same way.
  if (!record.is_object()) return u;
  u.id = int_of(record.value("id", json())).value_or(0);
  u.username = text_of(record, "username");
  u.display_name = text_of(record, "display_name");
  u.role = text_of(record, "role");
  u.is_reimburse_clerk = flag_of(record.value("is_reimburse_clerk", json()));
  u.has_portal_pin = flag_of(record.value("has_portal_pin", json()));
  return u;
}

// ---- Tx ---------------------------------------------------------------------

void Tx::change(const std::string& entity_type, std::int64_t entity_id, const std::string& action,
                const std::string& field_name, const json& old_value, const json& new_value,
                const std::string& detail) {
  ctx_.shared.write_change(conn_, ctx_.uid(), entity_type, entity_id, action, field_name, old_value,
                           new_value, detail);
}

void Tx::diff(const std::string& entity_type, std::int64_t entity_id, const json& old_row,
              const json& new_row, const std::vector<std::string>& fields, const std::string& action) {
  ctx_.shared.diff_and_log(conn_, ctx_.uid(), entity_type, entity_id, old_row, new_row, fields, action);
}

// Savepoints pass through to the connection, but these four are refused: a commit in mid-block
// would make its first half permanent, beyond the reach of a later rollback.
void Tx::begin(bool) { throw std::logic_error("a write block owns its transaction"); }
void Tx::commit() { throw std::logic_error("a write block owns its transaction"); }
void Tx::rollback() { throw std::logic_error("a write block owns its transaction"); }
void Tx::close() { throw std::logic_error("a write block owns its connection"); }

// ---- Ctx --------------------------------------------------------------------

Ctx::Ctx(const Shared& s, Request& r) : req(r), shared(s), user_(CurrentUser::from_record(r.user)) {}

UserId Ctx::uid() const { return user_.signed_in() ? UserId(user_.id) : std::nullopt; }

bool Ctx::plain() const { return user_.can_see_plain(req.query_bool_or("online", true)); }

void Ctx::log(const std::string& action, const std::string& target_type,
              std::optional<std::int64_t> target_id, const std::string& detail) const {
  shared.write_log(uid(), action, target_type, target_id, detail);
}

namespace {
http::Handler with_ctx(const Shared& shared, CtxHandler h) {
  // The Ctx lives on the stack for this one call, so a handler must not keep a reference to it.
  // `shared` is held by reference and has to outlive the registered handlers.
  return [&shared, h = std::move(h)](Request& req) {
    Ctx ctx(shared, req);
    return h(ctx);
  };
}
}  // namespace

void Routes::add(std::string method, std::string path, Gate gate, CtxHandler h) {
  router_.add(std::move(method), std::move(path), gate, with_ctx(shared_, std::move(h)));
}

void Routes::post(std::string path, Gate gate, std::size_t max_body, CtxHandler h) {
  router_.post(std::move(path), gate, max_body, with_ctx(shared_, std::move(h)));
}

void Routes::post_upload(std::string path, Gate gate, std::size_t max_body, CtxHandler h) {
  router_.post_upload(std::move(path), gate, max_body, with_ctx(shared_, std::move(h)));
}

void Routes::post_streamed(std::string path, Gate gate, std::size_t max_body, CtxHandler h) {
  router_.post_streamed(std::move(path), gate, max_body, with_ctx(shared_, std::move(h)));
}

// ---- queries ------------------------------------------------------------

Where& Where::add(std::string condition, db::Params args) {
  // sql() adds no brackets, so a condition with a bare OR must bring its own: `a OR b` followed by
  // `c` would read as a OR (b AND c).
  conditions_.push_back(std::move(condition));
  for (auto& a : args) args_.push_back(std::move(a));
  return *this;
}

Where& Where::equals(std::string_view column, db::Value value) {
  return add(std::string(column) + "=%s", {std::move(value)});
}

Where& Where::contains_any(const std::string& needle, std::initializer_list<std::string_view> columns) {
  return contains_any(needle, std::vector<std::string>(columns.begin(), columns.end()));
}

Where& Where::contains_any(const std::string& needle, const std::vector<std::string>& columns) {
  if (needle.empty() || columns.empty()) return *this;
  const std::string like = text::like_contains(needle);
  std::string any;
  db::Params args;
  for (const auto& col : columns) {
    any += (any.empty() ? "" : " OR ") + col + " LIKE %s" + text::kLikeEscape;
    args.push_back(like);
  }
  // For two columns this is one bracketed pair of LIKEs joined by OR, with the same pattern in the
  // values twice, once per marker.
  return add("(" + any + ")", std::move(args));
}

std::string Where::sql() const {
  std::string out;
  for (const auto& c : conditions_) out += (out.empty() ? " WHERE " : " AND ") + c;
  return out;
}

PageRows paged(db::Connection& c, std::string_view select, std::string_view from_where,
               const db::Params& args, std::string_view order_by, const Page& page) {
  PageRows out;
  const std::string fw(from_where);
  auto n = c.query_one("SELECT COUNT(*) AS n" + fw, args);
  out.total = n ? int_of(n->at("n")).value_or(0) : 0;
  if (page.beyond_end || out.total == 0) return out;
  db::Params a = args;
  // LIMIT and OFFSET stand last in the text, so their values go last: size 20 and offset 40 read
  // rows 41 to 60. `order_by` should end in a unique column, or tied rows may show on two pages or
  // on none.
  a.push_back(page.size);
  a.push_back(page.offset);
  out.rows =
      c.query(std::string(select) + fw + " ORDER BY " + std::string(order_by) + " LIMIT %s OFFSET %s", a);
  return out;
}

json list_answer(std::int64_t total, json items) {
  // A null or other non-array value becomes an empty list, so `items` is an array in every answer.
  return json{{"total", total}, {"items", items.is_array() ? std::move(items) : json::array()}};
}

db::Row find_or_404(db::Connection& c, std::string_view sql, const db::Params& args,
                    const std::string& message) {
  auto row = c.query_one(sql, args);
  if (!row) throw ApiError(404, message);
  return std::move(*row);
}

// Call it in the write block that stores the value, so that no other writer can take the value
// between check and write.
void refuse_duplicate(db::Connection& c, const Unique& u, const std::string& value,
                      std::optional<std::int64_t> except) {
  const std::string v = text::trim(value);
  if (v.empty()) return;
  db::Params args;
  std::string sql = std::string("SELECT id, ") + u.name_column + " AS holder FROM " + u.table + " WHERE " +
                    db::same_text(c.engine(), u.column, v, args) + " AND " + u.live;
  if (except) {
    sql += " AND id<>%s";
    args.push_back(*except);
  }
  // The lowest id is the one named: if rows 7 and 12 hold the value and `except` is 7, the refusal
  // names #12.
  auto row = c.query_one(sql + " ORDER BY id LIMIT 1", args);
  if (row)
    throw ApiError(400,
                   std::string(u.taken) + "：#" + text_of((*row)["id"]) + " " + text_of((*row)["holder"]));
}

std::vector<db::Row> holders_of(db::Connection& c, const Unique& u, const std::string& value,
                                std::optional<std::int64_t> exclude) {
  if (value.empty()) return {};
  db::Params args;
  std::string sql = std::string("SELECT ") + u.check_columns + " FROM " + u.table + " WHERE " +
                    db::same_text(c.engine(), u.column, value, args) + " AND " + u.live;
  if (exclude && *exclude != 0) {
    sql += " AND id<>%s";
    args.push_back(*exclude);
  }
  return c.query(sql + " ORDER BY id", args);
}

}  // namespace tamsu
