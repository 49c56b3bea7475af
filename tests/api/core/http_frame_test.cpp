// The request frame: routing, gates, the error form, limits and the
// cross-origin policy, on a real server over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "api/core/http.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::http {
namespace {

using json = nlohmann::json;

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_.get("/api/echo/{id}", Gate::Public, [](Request& r) -> Response {
      return json{{"id", r.path_int("id")}, {"page", r.query_int_or("page", 1)}};
    });
    router_.get("/api/echo/export", Gate::Public, [](Request&) -> Response {
      return json{{"export", true}};
    });
    router_.post("/api/echo", Gate::Public, [](Request& r) -> Response { return r.json_object(); });
    router_.get("/api/fails", Gate::Public, [](Request&) -> Response { throw std::logic_error("boom"); });
    router_.get("/api/rule", Gate::Public, [](Request&) -> Response { throw ApiError(400, "房屋不存在"); });
    router_.get("/api/first", Gate::Public, [](Request&) -> Response { return json{{"who", "first"}}; });
    router_.get("/api/private", Gate::User, [](Request&) -> Response { return json{{"ok", true}}; });
    router_.set_authorizer([](Request& r, Gate) {
      if (!r.header("authorization")) throw ApiError(401, "未登录");
    });
    ServerOptions opts;
    opts.worker_threads = 8;
    opts.max_body_bytes = 64 * 1024;
    server_ = std::make_unique<Server>(router_, opts);
    port_ = server_->bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_->serve(); });
  }
  void TearDown() override {
    server_->stop();
    thread_.join();
  }
  ClientResult call(const std::string& method, const std::string& path, const std::string& body = "",
                    const std::map<std::string, std::string>& headers = {}) {
    return http::call("127.0.0.1", port_, method, path, body, headers, 10);
  }
  static json parse(const ClientResult& r) { return json::parse(r.body, nullptr, false); }

  Router router_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(FrameTest, EveryFailureAnswersInTheErrorForm) {
  struct Case {
    std::string method, path, body;
    int status;
    json detail;  // null: only check that detail is a list (422)
  } cases[] = {
      {"GET", "/api/nowhere", "", 404, "接口不存在"},
      {"DELETE", "/api/echo/5", "", 405, "不支持该请求方法"},
      {"GET", "/api/rule", "", 400, "房屋不存在"},
      {"GET", "/api/fails", "", 500, "服务器内部错误"},
      {"GET", "/api/private", "", 401, "未登录"},
      {"GET", "/api/echo/abc", "", 422, nullptr},
      {"GET", "/api/echo/5?page=x", "", 422, nullptr},
      {"POST", "/api/echo", "{not json", 422, nullptr},
      {"POST", "/api/echo", "[1,2]", 422, nullptr},
      {"POST", "/api/echo", std::string(100 * 1024, 'x'), 413, "上传内容过大"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status);
    json j = parse(r);
    ASSERT_TRUE(j.is_object() && j.contains("detail")) << r.body;
    if (c.detail.is_null()) {
      ASSERT_TRUE(j["detail"].is_array());
      ASSERT_FALSE(j["detail"].empty());
      EXPECT_TRUE(j["detail"][0].contains("loc"));
      EXPECT_TRUE(j["detail"][0].contains("msg"));
      EXPECT_TRUE(j["detail"][0].contains("type"));
    } else {
      EXPECT_EQ(j["detail"], c.detail);
    }
  }
  // The server is still serving after all of that.
  EXPECT_EQ(call("GET", "/api/echo/7").status, 200);
}

TEST_F(FrameTest, RoutingPrefersLiteralsAndRefusesASecondRegistration) {
  EXPECT_EQ(parse(call("GET", "/api/echo/export"))["export"], true);
  EXPECT_EQ(parse(call("GET", "/api/echo/12?page=3")), (json{{"id", 12}, {"page", 3}}));
  // The same method and path again, also under another parameter name, is a
  // mistake caught at start-up; the first handler stays.
  auto second = [](Request&) -> Response { return json{{"who", "second"}}; };
  EXPECT_THROW(router_.get("/api/first", Gate::Public, second), std::logic_error);
  EXPECT_THROW(router_.get("/api/echo/{rid}", Gate::User, second), std::logic_error);
  EXPECT_NO_THROW(router_.post("/api/first", Gate::Public, second));
  EXPECT_EQ(parse(call("GET", "/api/first"))["who"], "first");
  EXPECT_EQ(parse(call("POST", "/api/echo", R"({"a":"中文"})"))["a"], "中文");
}

TEST_F(FrameTest, LargeJsonAnswersAreSentPlainWhateverTheClientAccepts) {
  router_.get("/api/big", Gate::Public, [](Request&) -> Response {
    json items = json::array();
    for (int i = 0; i < 3000; ++i) items.push_back({{"id", i}, {"name", "王秀英"}, {"address", "1组陈家塘"}});
    return json{{"items", items}};
  });
  for (const char* accept : {"zstd, br, gzip, deflate", "gzip", ""}) {
    auto r = call("GET", "/api/big", "", {{"Accept-Encoding", accept}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8") << accept;
    EXPECT_EQ(r.headers.count("content-encoding"), 0u) << accept;
    EXPECT_EQ(parse(r)["items"].size(), 3000u);
  }
}

TEST_F(FrameTest, CrossOriginPolicyAllowsAnyOriginWithCredentials) {
  auto r = call("GET", "/api/echo/1", "", {{"Origin", "http://192.168.1.9:5173"}});
  EXPECT_EQ(r.headers["access-control-allow-origin"], "http://192.168.1.9:5173");
  EXPECT_EQ(r.headers["access-control-allow-credentials"], "true");

  auto pre = call("OPTIONS", "/api/private", "",
                  {{"Origin", "http://phone.local"},
                   {"Access-Control-Request-Method", "DELETE"},
                   {"Access-Control-Request-Headers", "authorization, x-portal-unlock"}});
  EXPECT_EQ(pre.status, 200);
  EXPECT_NE(pre.headers["access-control-allow-methods"].find("DELETE"), std::string::npos);
  EXPECT_EQ(pre.headers["access-control-allow-headers"], "authorization, x-portal-unlock");
  EXPECT_EQ(pre.headers["access-control-allow-origin"], "http://phone.local");

  // Errors carry the policy too, so a browser can read their detail.
  auto err = call("GET", "/api/nowhere", "", {{"Origin", "http://phone.local"}});
  EXPECT_EQ(err.headers["access-control-allow-origin"], "http://phone.local");
}

TEST_F(FrameTest, ServesMoreKeepAliveClientsThanWorkers) {
  // 8 workers, 32 clients each making several requests on one connection.
  std::atomic<int> ok{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 32; ++i) {
    clients.emplace_back([&] {
      for (int k = 0; k < 5; ++k)
        if (call("GET", "/api/echo/1").status == 200) ++ok;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok.load(), 32 * 5);
}

}  // namespace
}  // namespace tamsu::http

namespace tamsu::testing {
namespace {

class HealthTest : public ::testing::TestWithParam<Backend> {};

TEST_P(HealthTest, AnswersOkWithTheAppName) {
  if (GetParam() == Backend::mysql && !mysql_available()) GTEST_SKIP() << "no MariaDB test server";
  TestService svc(GetParam());
  auto r = svc.get("/api/health");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, (json{{"ok", true}, {"app", "塔穗系统"}}));
}

TAMSU_ON_BOTH_ENGINES(HealthTest);

TEST(HealthUnusableDatabase, AnswersOkFalseWithTheError) {
  // A database file that is not a database at all.
  TempDir dir;
  Config config;
  config.standalone = true;
  config.sqlite_path = dir.path() / "tamsu.db";
  {
    std::ofstream f(config.sqlite_path, std::ios::binary);
    f << std::string(4096, 'z');
  }
  Service service(config);
  http::Server server(service.router());
  const int port = server.bind("127.0.0.1", 0);
  std::thread serving([&] { server.serve(); });
  auto r = http::call("127.0.0.1", port, "GET", "/api/health");
  server.stop();
  serving.join();
  EXPECT_EQ(r.status, 200);
  json body = json::parse(r.body);
  EXPECT_EQ(body["ok"], false);
  EXPECT_FALSE(body.value("error", "").empty());
}

}  // namespace
}  // namespace tamsu::testing
