// The route kit: what every handler is written with, so that a handler reads
// like the steps of its feature — read the request, pass the gate (declared
// at registration), check, write inside one transaction with its change
// history, then one operation-log entry after the commit.
//
//   Response update_house(Ctx& ctx) {
//     const std::int64_t hid = ctx.req.path_int("hid");
//     const HouseIn in = read_house(ctx.req);
//     ctx.write([&](Tx& tx) {
//       find_or_404(tx, "SELECT id FROM houses WHERE id=%s", {hid}, kNoHouse);
//       tx.exec("UPDATE houses SET ... WHERE id=%s", {..., hid});
//     });
//     ctx.log("update", "house", hid);
//     return json{{"ok", true}};
//   }
//   ...
//   void house_routes(Routes& r) {
//     r.put("/api/houses/{hid}", Gate::Write, update_house);
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/core/http.h"
#include "api/core/paging.h"
#include "api/db/connection.h"
#include "api/shared/shared.h"

namespace tamsu {

using json = nlohmann::json;
using http::ApiError;
using http::Gate;
using http::Request;
using http::Response;

// The signed-in account as a route sees it (empty on public routes).
struct CurrentUser {
  std::int64_t id = 0;
  std::string username;
  std::string display_name;
  std::string role;
  bool is_reimburse_clerk = false;
  bool has_portal_pin = false;

  bool signed_in() const { return id != 0; }
  bool is_admin() const { return role == "admin"; }
  bool is_viewer() const { return role == "viewer"; }
  // Viewers never see plain identity and mobile numbers; others when they
  // ask for them (`online`).
  bool can_see_plain(bool online) const { return !is_viewer() && online; }

  // From the account record the gate attached to the request.
  static CurrentUser from_record(const json& record);
};

class Ctx;

// A write block's connection: every statement of the block runs in its
// transaction, and so do the change-history entries written through it.
// It is a connection itself, so helpers taking `db::Connection&` take it.
class Tx : public db::Connection {
 public:
  Tx(db::Connection& conn, const Ctx& ctx) : conn_(conn), ctx_(ctx) {}

  // One change-history entry by the current user.
  void change(const std::string& entity_type, std::int64_t entity_id, const std::string& action,
              const std::string& field_name, const json& old_value, const json& new_value,
              const std::string& detail);
  // One entry per field of `fields` whose values differ as text.
  void diff(const std::string& entity_type, std::int64_t entity_id, const json& old_row, const json& new_row,
            const std::vector<std::string>& fields, const std::string& action = "update");

  db::Engine engine() const override { return conn_.engine(); }
  std::unique_ptr<db::Cursor> cursor() override { return conn_.cursor(); }
  // The block owns the transaction: these are refused inside it.
  void begin(bool) override;
  void commit() override;
  void rollback() override;
  void close() override;
  void savepoint(const std::string& name) override { conn_.savepoint(name); }
  void release_savepoint(const std::string& name) override { conn_.release_savepoint(name); }
  void rollback_to_savepoint(const std::string& name) override { conn_.rollback_to_savepoint(name); }

 private:
  db::Connection& conn_;
  const Ctx& ctx_;
};

// One request as a handler sees it.
class Ctx {
 public:
  Ctx(const Shared& shared, Request& req);

  Request& req;
  const Shared& shared;

  const CurrentUser& user() const { return user_; }
  // The current user's id for the writers; nothing on public routes.
  UserId uid() const;
  // Whether the answer may carry plain identity and mobile numbers: the
  // `online` query parameter (default true), never for viewers.
  bool plain() const;

  // A read block: one consistent snapshot.
  template <class Fn>
  auto read(Fn&& fn) const -> decltype(fn(std::declval<db::Connection&>())) {
    return db::read(shared.db, std::forward<Fn>(fn));
  }
  // A write block: one transaction holding the write lock from its start;
  // leaving it normally commits, an exception rolls everything back.
  template <class Fn>
  auto write(Fn&& fn) const -> decltype(fn(std::declval<Tx&>())) {
    return db::write(shared.db, [&](db::Connection& c) {
      Tx tx(c, *this);
      return fn(tx);
    });
  }
  // The operation-log entry of a change; after the write block has
  // committed. Never fails.
  void log(const std::string& action, const std::string& target_type,
           std::optional<std::int64_t> target_id = std::nullopt, const std::string& detail = "") const;

 private:
  CurrentUser user_;
};

using CtxHandler = std::function<Response(Ctx&)>;

// A module's route registration: literal paths, named handlers.
class Routes {
 public:
  Routes(http::Router& router, const Shared& shared) : router_(router), shared_(shared) {}

  void get(std::string path, Gate gate, CtxHandler h) { add("GET", std::move(path), gate, std::move(h)); }
  void post(std::string path, Gate gate, CtxHandler h) { add("POST", std::move(path), gate, std::move(h)); }
  void put(std::string path, Gate gate, CtxHandler h) { add("PUT", std::move(path), gate, std::move(h)); }
  void patch(std::string path, Gate gate, CtxHandler h) { add("PATCH", std::move(path), gate, std::move(h)); }
  void del(std::string path, Gate gate, CtxHandler h) { add("DELETE", std::move(path), gate, std::move(h)); }
  // Routes that read more than a JSON form declare their cap here (bytes,
  // the http.h constants; 0 is refused at start-up):
  // a JSON POST with a cap of its own,
  void post(std::string path, Gate gate, std::size_t max_body, CtxHandler h);
  // an upload whose multipart parts arrive in ctx.req.files and ctx.req.form,
  void post_upload(std::string path, Gate gate, std::size_t max_body, CtxHandler h);
  // an upload the handler reads as it arrives (ctx.req.read_parts), for
  // files that go straight to disk.
  void post_streamed(std::string path, Gate gate, std::size_t max_body, CtxHandler h);

  const Shared& shared() const { return shared_; }

 private:
  void add(std::string method, std::string path, Gate gate, CtxHandler h);
  http::Router& router_;
  const Shared& shared_;
};

// ---- queries ------------------------------------------------------------

// The conditions of a list's WHERE clause, joined by AND, with their values.
class Where {
 public:
  Where() = default;
  // A condition with its "%s" markers and their values, in order.
  Where& add(std::string condition, db::Params args = {});
  // `column` = value.
  Where& equals(std::string_view column, db::Value value);
  // `needle` found literally (no wildcards of its own) in any of `columns`;
  // nothing when `needle` is empty.
  Where& contains_any(const std::string& needle, std::initializer_list<std::string_view> columns);
  Where& contains_any(const std::string& needle, const std::vector<std::string>& columns);

  // " WHERE a AND b", or "" without conditions.
  std::string sql() const;
  const db::Params& args() const { return args_; }
  bool empty() const { return conditions_.empty(); }

 private:
  std::vector<std::string> conditions_;
  db::Params args_;
};

struct PageRows {
  std::int64_t total = 0;
  std::vector<db::Row> rows;
};

// COUNT(*) over `from_where` (" FROM … WHERE …", with `args`), then the
// page's rows of `select` ("SELECT …") in `order_by`. No rows are read for a
// page beyond any offset the engines can take.
PageRows paged(db::Connection& c, std::string_view select, std::string_view from_where,
               const db::Params& args, std::string_view order_by, const Page& page);

// The list answer {"total": …, "items": […]}.
json list_answer(std::int64_t total, json items);

// The first row of a query, or a 404 with `message`.
db::Row find_or_404(db::Connection& c, std::string_view sql, const db::Params& args,
                    const std::string& message);

// A value unique among the live rows of a table (household numbers, identity
// numbers). Names are fixed texts from the code.
struct Unique {
  const char* table;
  const char* column;
  const char* live;           // the condition of the rows that count
  const char* name_column;    // shown after the id in the refusal
  const char* taken;          // the refusal's beginning, e.g. "户号已存在"
  const char* check_columns;  // what the check route answers of each row
};
// 400 "<taken>：#<id> <name>" when another live row (not `except`) holds the
// value. Blank values are never duplicates.
void refuse_duplicate(db::Connection& c, const Unique& u, const std::string& value,
                      std::optional<std::int64_t> except);
// The check routes' rows: every live row holding the value but `exclude`
// (0 or nothing excludes none), oldest first; none for a blank value.
std::vector<db::Row> holders_of(db::Connection& c, const Unique& u, const std::string& value,
                                std::optional<std::int64_t> exclude);

}  // namespace tamsu
