// Hostile input sent to every route of the service, as any computer on the
// office LAN could send it: whatever arrives, the answer is an error in the
// system's own words (or a plain answer where the input is acceptable) and
// never a server failure. The walk reads the route table, so routes added
// later are covered without edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/util/xlsx_writer.h"
#include "tests/api/core/raw_connection.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

class RouteWalk : public ServiceTest {
 protected:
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
    return svc().raw(route.method, path, body, {{"Authorization", "Bearer " + admin_}});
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
                           {{"Authorization", "Bearer " + admin_},
                            {"Content-Type", "multipart/form-data; boundary=" + boundary}});
        expect_no_failure(r, route.method + " " + path + " with " + name);
      }
      // A form without its file.
      const std::string no_file = "--" + boundary +
                                  "\r\nContent-Disposition: form-data; name=\"remark\"\r\n\r\n备注\r\n--" +
                                  boundary + "--\r\n";
      auto r = svc().raw(route.method, path, no_file,
                         {{"Authorization", "Bearer " + admin_},
                          {"Content-Type", "multipart/form-data; boundary=" + boundary}});
      expect_no_failure(r, route.method + " " + path + " without a file");
    }
  }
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
             " HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + admin_ + "\r\nContent-Length: 2\r\n\r\n{}");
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
