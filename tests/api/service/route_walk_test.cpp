// Walks over the route table of the service, so that routes added later are
// covered without edits: every route's gate refuses whom it must, and hostile
// input sent to every route, as any computer on the office LAN could send it,
// is answered with an error in the system's own words (or a plain answer
// where the input is acceptable) and never a server failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/shared/module.h"
#include "api/shared/tokens.h"
#include "api/util/xlsx_writer.h"
#include "tests/api/core/raw_connection.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

// ---- routes behind the finance gates ------------------------------------
//
// The finance area registers its routes behind Gate::Finance and
// Gate::FinanceWrite; until it is built, these stand in for them, so that
// both walks cover the finance gates and what lies behind them. Each handler
// reads its input as a real one would and counts its calls.

std::mutex probe_mutex;
std::map<std::string, int> probe_calls;  // by method

void count_probe_call(const std::string& method) {
  std::lock_guard lock(probe_mutex);
  ++probe_calls[method];
}

int probe_calls_of(const std::string& method) {
  std::lock_guard lock(probe_mutex);
  return probe_calls[method];
}

Response read_finance_probe(Ctx& ctx) {
  count_probe_call("GET");
  return json{{"rid", ctx.req.path_int("rid")},
              {"user", ctx.user().id},
              {"month", ctx.req.query_text("month")},
              {"page", ctx.req.query_int_in("page", 1, 1, 100000)}};
}

Response write_finance_probe(Ctx& ctx) {
  count_probe_call("PUT");
  const std::int64_t rid = ctx.req.path_int("rid");
  http::Fields f(ctx.req);
  const std::string type = f.str_or("type", "expense");
  const auto amount = f.opt_float("amount");
  const std::string note = f.str_or("note", "");
  f.check();
  return json{{"rid", rid}, {"type", type}, {"amount", amount.value_or(0)}, {"note", note.substr(0, 20)}};
}

void finance_probe_routes(Routes& r) {
  r.get("/api/test/finance/{rid}", Gate::Finance, read_finance_probe);
  r.put("/api/test/finance/{rid}", Gate::FinanceWrite, write_finance_probe);
}

const Module kFinanceProbe{"finance_probe", nullptr, nullptr, finance_probe_routes};

void set_clerk(const TestService& svc, std::int64_t id) {
  db::write(svc.db(),
            [&](db::Connection& c) { c.exec("UPDATE users SET is_reimburse_clerk=1 WHERE id=%s", {id}); });
}

bool is_finance(http::Gate g) { return g == http::Gate::Finance || g == http::Gate::FinanceWrite; }

std::string walk_path(const http::Route& route) {
  std::string path;
  for (const auto& seg : route.segments) path += "/" + (seg.front() == '{' ? std::string("1") : seg);
  return path;
}

// ---- the gate walk ------------------------------------------------------

// Every route declares its gate; the walk checks all of them.
TEST(RouteGates, EveryRouteButThePublicOnesNeedsItsRole) {
  TestService svc(Backend::sqlite, {kFinanceProbe});
  const std::set<std::string> public_routes = {"GET /api/health", "POST /api/login", "GET /api/org"};
  const std::string viewer = svc.token_for("viewer");
  const std::string staff = svc.token_for("staff");

  // Accounts for the finance gates, each with an unlock token of its own.
  struct Account {
    std::int64_t id;
    std::string bearer, unlock;
  };
  auto account = [&](const std::string& name, const std::string& role, bool clerk) {
    const std::int64_t id = svc.add_user(name, role);
    if (clerk) set_clerk(svc, id);
    return Account{id, auth::create_token(id, name, role), auth::create_portal_unlock_token(id)};
  };
  const Account clerk = account("clerk", "staff", true);
  const Account other_clerk = account("other_clerk", "staff", true);
  const Account viewer_clerk = account("viewer_clerk", "viewer", true);
  const Account admin = account("admin_not_clerk", "admin", false);
  struct FinanceCase {
    std::string who, bearer, unlock;
    int status;
    std::string detail;
  };
  const std::string no_unlock = "请先二次密码登录账本/报账";
  const std::string no_clerk = "无报账员权限，不能使用塔穗账本/报账";
  const std::vector<FinanceCase> refused_everywhere = {
      {"a clerk without an unlock token", clerk.bearer, "", 403, no_unlock},
      {"a clerk with a blank unlock header", clerk.bearer, "  ", 403, no_unlock},
      {"a clerk with its sign-in token as unlock token", clerk.bearer, clerk.bearer, 403, no_unlock},
      {"a clerk with another clerk's unlock token", clerk.bearer, other_clerk.unlock, 403, no_unlock},
      {"an administrator who is no clerk", admin.bearer, admin.unlock, 403, no_clerk},
      {"a viewer who is no clerk", viewer, viewer_clerk.unlock, 403, no_clerk},
      {"an unlock token as bearer token", clerk.unlock, clerk.unlock, 401, "登录已失效"},
  };

  int checked = 0, finance_checked = 0;
  for (const auto& route : svc.service().router().routes()) {
    const std::string path = walk_path(route);
    const std::string name = route.method + " " + route.pattern;
    SCOPED_TRACE(name);
    if (route.gate == http::Gate::Public) {
      EXPECT_TRUE(public_routes.count(name)) << "unexpected public route";
      continue;
    }
    auto anon = svc.raw(route.method, path, "{}");
    EXPECT_EQ(anon.status, 401);
    EXPECT_EQ(anon.body["detail"], "未登录");
    if (route.gate == http::Gate::Write || route.gate == http::Gate::Admin) {
      auto r = svc.raw(route.method, path, "{}", {{"Authorization", "Bearer " + viewer}});
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(r.body["detail"], route.gate == http::Gate::Admin ? "需要管理员权限" : "只读账号无写权限");
    }
    if (route.gate == http::Gate::Admin) {
      auto r = svc.raw(route.method, path, "{}", {{"Authorization", "Bearer " + staff}});
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(r.body["detail"], "需要管理员权限");
    }
    if (is_finance(route.gate)) {
      auto send = [&](const std::string& bearer, const std::string& unlock) {
        std::map<std::string, std::string> headers = {{"Authorization", "Bearer " + bearer}};
        if (!unlock.empty()) headers["X-Portal-Unlock"] = unlock;
        return svc.raw(route.method, path, "{}", headers);
      };
      for (const auto& c : refused_everywhere) {
        auto r = send(c.bearer, c.unlock);
        EXPECT_EQ(r.status, c.status) << c.who;
        EXPECT_EQ(r.body["detail"], c.detail) << c.who;
      }
      // A read-only clerk may read the books but not write them.
      auto v = send(viewer_clerk.bearer, viewer_clerk.unlock);
      if (route.gate == http::Gate::FinanceWrite) {
        EXPECT_EQ(v.status, 403);
        EXPECT_EQ(v.body["detail"], "只读账号无写权限");
      } else {
        EXPECT_TRUE(v.status != 401 && v.status != 403) << v.raw;
      }
      // A clerk with its own unlock token passes the gate.
      auto ok = send(clerk.bearer, clerk.unlock);
      EXPECT_TRUE(ok.status != 401 && ok.status != 403) << ok.raw;
      ++finance_checked;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
  EXPECT_GE(finance_checked, 2);
  // The stand-ins answered the clerks who passed.
  auto read = svc.raw("GET", "/api/test/finance/5?month=2025-03", "",
                      {{"Authorization", "Bearer " + clerk.bearer}, {"X-Portal-Unlock", clerk.unlock}});
  ASSERT_EQ(read.status, 200) << read.raw;
  EXPECT_EQ(read.body["user"], clerk.id);
  EXPECT_EQ(read.body["month"], "2025-03");
}

// The clerk flag and the role count from the next request on: the gate
// reads the account afresh each time, and an unlock token carries neither.
TEST(RouteGates, TheFinanceGatesReadTheAccountAfreshOnEveryRequest) {
  TestService svc(Backend::sqlite, {kFinanceProbe});
  const std::int64_t id = svc.add_user("clerk", "staff");
  const std::string bearer = auth::create_token(id, "clerk", "staff");
  const std::map<std::string, std::string> headers = {
      {"Authorization", "Bearer " + bearer}, {"X-Portal-Unlock", auth::create_portal_unlock_token(id)}};
  auto put = [&] { return svc.raw("PUT", "/api/test/finance/1", R"({"amount": 1})", headers); };
  auto set = [&](const std::string& column, const db::Value& v) {
    db::write(svc.db(), [&](db::Connection& c) {
      c.exec("UPDATE users SET " + column + "=%s WHERE id=%s", {v, id});
    });
  };
  EXPECT_EQ(put().body["detail"], "无报账员权限，不能使用塔穗账本/报账");
  set("is_reimburse_clerk", 1);
  EXPECT_EQ(put().status, 200);
  set("role", "viewer");
  EXPECT_EQ(put().body["detail"], "只读账号无写权限");
  EXPECT_EQ(svc.raw("GET", "/api/test/finance/1", "", headers).status, 200);
  set("is_reimburse_clerk", 0);
  EXPECT_EQ(svc.raw("GET", "/api/test/finance/1", "", headers).body["detail"],
            "无报账员权限，不能使用塔穗账本/报账");
}

// ---- the hostile-input walk ---------------------------------------------

class RouteWalk : public ServiceTest {
 protected:
  std::vector<Module> added_modules() const override { return {kFinanceProbe}; }

  void SetUp() override {
    ServiceTest::SetUp();
    if (!svc_) return;  // skipped
    // The administrator walks as a finance clerk with an unlock token, so
    // that the handlers behind the finance gates are walked too.
    auto row = sql_rows("SELECT id FROM users WHERE username=%s", {"admin"});
    ASSERT_EQ(row.size(), 1u);
    const std::int64_t id = row[0]["id"].get<std::int64_t>();
    set_clerk(svc(), id);
    unlock_ = auth::create_portal_unlock_token(id);
    reads_before_ = probe_calls_of("GET");
    writes_before_ = probe_calls_of("PUT");
  }

  std::map<std::string, std::string> headers(std::map<std::string, std::string> more = {}) const {
    more["Authorization"] = "Bearer " + admin_;
    more["X-Portal-Unlock"] = unlock_;
    return more;
  }

  // The walk reached the handlers behind the finance gates, of the methods
  // it sent.
  void expect_finance_handlers_walked(const std::vector<std::string>& methods) const {
    for (const auto& m : methods)
      EXPECT_GT(probe_calls_of(m), m == "GET" ? reads_before_ : writes_before_)
          << "no finance handler of " << m << " was walked";
  }

  // The route's path with every parameter replaced by `value`.
  static std::string path_of(const http::Route& route, const std::string& value) {
    std::string path;
    for (const auto& seg : route.segments) path += "/" + (seg.front() == '{' ? value : seg);
    return path;
  }

  static bool takes_body(const http::Route& route) { return route.method != "GET"; }

  // Paths that reach the route's handler: a `{kind}` is walked with every
  // list kind the catalogue declares, any other parameter with "1".
  std::vector<std::string> paths_to(const http::Route& route) {
    bool by_kind = false;
    for (const auto& seg : route.segments) by_kind = by_kind || seg == "{kind}";
    if (!by_kind) return {path_of(route, "1")};
    std::vector<std::string> out;
    for (const auto& kind : svc().service().shared().catalogue.export_kinds())
      out.push_back(path_of(route, kind.name));
    return out;
  }

  Reply send(const http::Route& route, const std::string& path, const std::string& body) {
    return svc().raw(route.method, path, body, headers());
  }

  // A 4xx answer whose detail is the system's own text (or field errors).
  static void expect_refused(const Reply& r, const std::string& what) {
    EXPECT_GE(r.status, 400) << what << ": " << r.raw.substr(0, 300);
    EXPECT_LT(r.status, 500) << what << ": " << r.raw.substr(0, 300);
    ASSERT_TRUE(r.body.is_object() && r.body.contains("detail")) << what << ": " << r.raw.substr(0, 300);
    const json& d = r.body["detail"];
    EXPECT_TRUE((d.is_string() && !d.get<std::string>().empty()) || (d.is_array() && !d.empty())) << what;
    expect_in_chinese(r, what);
  }

  // Anything but a failure of the server; a refusal says why in the
  // system's own words.
  static void expect_no_failure(const Reply& r, const std::string& what) {
    EXPECT_GT(r.status, 0) << what << ": the connection was dropped";
    EXPECT_LT(r.status, 500) << what << ": " << r.raw.substr(0, 300);
    if (r.status >= 400) expect_in_chinese(r, what);
  }

  // Every text of a refusal (the detail, or each field error's message) has
  // Chinese in it: a person reads it, not a program.
  static void expect_in_chinese(const Reply& r, const std::string& what) {
    if (!r.body.is_object() || !r.body.contains("detail")) return;
    const json& d = r.body["detail"];
    auto chinese = [](const std::string& s) {
      return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE4; });
    };
    if (d.is_string()) {
      EXPECT_TRUE(chinese(d.get<std::string>())) << what << ": " << d.dump();
    } else if (d.is_array()) {
      for (const json& e : d)
        EXPECT_TRUE(e.is_object() && chinese(e.value("msg", ""))) << what << ": " << e.dump();
    }
  }

  std::string unlock_;
  int reads_before_ = 0, writes_before_ = 0;
};

// Values that no record id can be.
const std::vector<std::string> kBadIds = {
    "abc", "1.5", "1e3", "99999999999999999999999", "%FF%FE", "%E4%B8", "1%00", "0x10", "%20",
};

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Bodies that are not the JSON object any route reads.
std::vector<std::pair<std::string, std::string>> bad_bodies() {
  return {
      {"cut off", "{\"name\": "},
      {"not JSON", "name=张三"},
      {"invalid UTF-8", "{\"name\": \"\xff\xfe\"}"},
      {"cut UTF-8", "{\"name\": \"\xe4\xb8\"}"},
      {"NaN", "{\"name\": NaN, \"lat\": NaN}"},
      {"too large a number", "{\"lat\": 1e999}"},
      {"lone surrogate", "{\"name\": \"\\ud800\"}"},
      {"an array", "[1, 2, 3]"},
      {"a string", "\"张三\""},
      {"deep arrays", nested(10000)},
      {"300,000-deep arrays", nested(300000)},
      {"300,000-deep arrays in a field", "{\"name\": " + nested(300000) + "}"},
      {"deep objects",
       [] {
         std::string s;
         for (int i = 0; i < 10000; ++i) s += "{\"a\":";
         s += "1";
         s += std::string(10000, '}');
         return s;
       }()},
  };
}

// Field names the routes read, each given values of every wrong kind.
const std::vector<std::string> kFields = {
    "name",
    "id_card",
    "phone",
    "gender",
    "birth_date",
    "relation",
    "household_id",
    "house_id",
    "group_id",
    "household_no",
    "head_name",
    "building",
    "unit",
    "room_no",
    "address",
    "remark",
    "lat",
    "lng",
    "land_area",
    "sort_order",
    "code",
    "leader_name",
    "username",
    "password",
    "display_name",
    "role",
    "status",
    "portal_pin",
    "committee_member_id",
    "is_reimburse_clerk",
    "resident_id",
    "member_count",
    "monthly_amount",
    "nursing_amount",
    "start_date",
    "party_branch",
    "party_branch_id",
    "is_veteran",
    "is_party_member",
    "is_disabled",
    "ethnicity",
    "education",
    "identity_info",
    "work_info",
    "title",
    "content",
    "is_pinned",
    "buildings",
    "leader_user_id",
    "user_id",
    "is_leader",
    "grid_id",
    "category",
    "contact_name",
    "contact_phone",
    "result",
    "handler_name",
    "occur_date",
    "close_date",
    "is_vacant",
    "is_separated",
    "actual_address",
};

std::vector<std::pair<std::string, json>> wrong_values() {
  return {
      {"array", json::array({1, 2})},
      {"object", json{{"x", 1}}},
      {"huge", 1e308},
      {"negative huge", -1e308},
      {"int64 max", std::numeric_limits<std::int64_t>::max()},
      {"int64 min", std::numeric_limits<std::int64_t>::min()},
      {"uint64 max", std::numeric_limits<std::uint64_t>::max()},
      {"NUL", std::string("a\0b", 3)},
      {"boolean", true},
      {"blank", "   "},
  };
}

TEST_P(RouteWalk, MalformedPathIdsAreRefused) {
  for (const auto& route : svc().service().router().routes()) {
    if (route.segments.size() == 0 || route.gate == http::Gate::Public) continue;
    bool has_param = false;
    for (const auto& seg : route.segments) has_param = has_param || seg.front() == '{';
    if (!has_param) continue;
    for (const auto& bad : kBadIds) {
      const std::string what = route.method + " " + route.pattern + " with " + bad;
      expect_refused(send(route, path_of(route, bad), takes_body(route) ? "{}" : ""), what);
    }
  }
  expect_finance_handlers_walked({"GET", "PUT"});
}

TEST_P(RouteWalk, BodiesThatAreNotAnObjectAreRefused) {
  for (const auto& route : svc().service().router().routes()) {
    if (!takes_body(route)) continue;
    for (const auto& [name, body] : bad_bodies()) {
      const std::string what = route.method + " " + route.pattern + " with " + name;
      expect_no_failure(send(route, path_of(route, "999999"), body), what);
    }
  }
  // Where a body is read, a body that is not an object is a 422.
  for (const auto& [name, body] : bad_bodies()) {
    if (name == "deep objects" || name == "300,000-deep arrays in a field") continue;  // objects
    auto r = svc().raw("POST", "/api/houses", body, {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(r.status, 422) << name;
    auto login = svc().raw("POST", "/api/login", body);
    EXPECT_EQ(login.status, body.size() > http::kSignInBodyLimit ? 413 : 422) << name;
  }
  expect_finance_handlers_walked({"PUT"});
}

TEST_P(RouteWalk, FieldsOfTheWrongKindNeverFailTheServer) {
  const auto values = wrong_values();
  for (const auto& route : svc().service().router().routes()) {
    if (!takes_body(route)) continue;
    for (const auto& [kind, value] : values) {
      json body = json::object();
      for (const auto& f : kFields) body[f] = value;
      const std::string what = route.method + " " + route.pattern + " with every field " + kind;
      expect_no_failure(send(route, path_of(route, "1"), body.dump()), what);
    }
    // Long texts, one field at a time.
    for (const char* f : {"name", "remark", "password", "id_card", "title", "content"}) {
      // Just under the 1 MiB cap of a JSON body, so the handler reads it.
      json body = {{f, std::string(1000000, 'x')}};
      expect_no_failure(send(route, path_of(route, "1"), body.dump()),
                        route.method + " " + route.pattern + " with a 1 MB " + f);
    }
  }
  expect_finance_handlers_walked({"PUT"});
}

TEST_P(RouteWalk, HostileQueriesNeverFailTheServer) {
  const std::vector<std::string> queries = {
      "page=abc&page_size=-5",
      "page=99999999999999999999&page_size=99999999999999999999",
      "page=9223372036854775807&page_size=2000",
      "q=%FF%FE&building=%E4%B8&relation=%00&name=%C0%80",
      "q=" + std::string(2000, 'x') + "&online=maybe",
      "group_id=%FF&life_status=%FE&gender=x&special=%00&age_min=abc&age_max=1e999",
      "death_from=2024-13-45&death_to=%FF&entity_id=abc&exclude_id=1.5",
      "include_draft=maybe&mine=%FF&status=%00&category=%E4%B8",
  };
  for (const auto& route : svc().service().router().routes()) {
    if (route.method != "GET") continue;
    for (const auto& path : paths_to(route)) {
      for (const auto& q : queries) {
        const std::string what = path + "?" + q.substr(0, 80);
        expect_no_failure(send(route, path + "?" + q, ""), what);
      }
    }
  }
  expect_finance_handlers_walked({"GET"});
}

// Files that are not the workbook an upload expects, sent to every route
// that takes a body, as the multipart form the client sends.
TEST_P(RouteWalk, MalformedSpreadsheetsNeverFailTheServer) {
  xlsx::Writer book;
  auto& sheet = book.add_sheet("居民");
  sheet.text(0, 0, "姓名");
  sheet.text(0, 1, "身份证号");
  sheet.text(1, 0, std::string("\xff\xfe坏", 5));
  sheet.number(1, 1, 1e308);
  sheet.text(1048575, 0, "最后一行");
  const std::string good = book.finish();
  std::string flipped = good;
  for (size_t i = flipped.size() / 3; i < flipped.size() / 3 + 64; ++i)
    flipped[i] = static_cast<char>(~flipped[i]);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"an empty file", ""},
      {"text", "姓名,身份证号\n张三,1\n"},
      {"a cut-off zip", good.substr(0, good.size() / 2)},
      {"a zip with damaged bytes", flipped},
      {"a zip header alone", std::string("PK\x03\x04", 4) + std::string(100, '\0')},
      {"a workbook of odd values", good},
  };
  const std::string boundary = "walk-boundary-5e1";
  for (const auto& route : svc().service().router().routes()) {
    if (!takes_body(route)) continue;
    for (const auto& path : paths_to(route)) {
      for (const auto& [name, bytes] : files) {
        const std::string body = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"表.xlsx\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" +
                                 bytes + "\r\n--" + boundary + "--\r\n";
        auto r = svc().raw(route.method, path, body,
                           headers({{"Content-Type", "multipart/form-data; boundary=" + boundary}}));
        expect_no_failure(r, route.method + " " + path + " with " + name);
      }
      // A form without its file.
      const std::string no_file = "--" + boundary +
                                  "\r\nContent-Disposition: form-data; name=\"remark\"\r\n\r\n备注\r\n--" +
                                  boundary + "--\r\n";
      auto r = svc().raw(route.method, path, no_file,
                         headers({{"Content-Type", "multipart/form-data; boundary=" + boundary}}));
      expect_no_failure(r, route.method + " " + path + " without a file");
    }
  }
  // The finance stand-ins come last: reaching them shows that no route
  // before them signed the walker out.
  expect_finance_handlers_walked({"PUT"});
}

// What no HTTP client sends: raw bytes and control characters in the
// request line, to every route. Each is answered, never dropped.
TEST_P(RouteWalk, RawBytesInTheRequestLineAreAnswered) {
  const std::vector<std::string> tails = {
      std::string("\xff\xfe"), std::string("\x01\x7f"),   std::string("?q=\xe4\xb8"),
      std::string("?q=a\tb"),  std::string("?q=%00\x80"),
  };
  for (const auto& route : svc().service().router().routes()) {
    for (const auto& tail : tails) {
      Raw c(svc().port());
      c.send(route.method + " " + path_of(route, "1") + tail +
             " HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + admin_ + "\r\nX-Portal-Unlock: " + unlock_ +
             "\r\nContent-Length: 2\r\n\r\n{}");
      auto a = c.read();
      const std::string what = route.method + " " + route.pattern + " + raw bytes";
      EXPECT_GT(a.status, 0) << what << ": the connection was dropped";
      EXPECT_LT(a.status, 500) << what << ": " << a.body.substr(0, 300);
    }
  }
}

TAMSU_ON_BOTH_ENGINES(RouteWalk);

}  // namespace
}  // namespace tamsu::testing
