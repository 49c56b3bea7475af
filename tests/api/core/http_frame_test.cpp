// The request frame: routing, gates, the error form, limits and the
// cross-origin policy, on a real server over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "api/core/http.h"
#include "tests/api/core/raw_connection.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::http {
namespace {

using json = nlohmann::json;
using testing::Raw;

// Runs a real server on its own thread for each test. Tests may still add routes to router_ after
// SetUp, because the server looks them up in that same object.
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
    // Refuses by throwing and admits by returning. Public routes are called without the header and
    // still expected to answer 200, so the authorizer must not decide for them.
    router_.set_authorizer([](Request& r, Gate) {
      if (!r.header("authorization")) throw ApiError(401, "未登录");
    });
    ServerOptions opts;
    // Small enough that the 100 KiB body in the error table is refused.
    opts.worker_threads = 8;
    opts.max_body_bytes = 64 * 1024;
    server_ = std::make_unique<Server>(router_, opts);
    // Port 0 lets the system choose a free port. Binding before the thread starts means port_ is
    // known before a test makes its first call.
    port_ = server_->bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_->serve(); });
  }
  void TearDown() override {
    // stop() has to come first: it ends serve(), and the join would otherwise wait forever.
    server_->stop();
    thread_.join();
  }
  ClientResult call(const std::string& method, const std::string& path, const std::string& body = "",
                    const std::map<std::string, std::string>& headers = {}) {
    return http::call("127.0.0.1", port_, method, path, body, headers, 10);
  }
  // Parsing does not throw; text that is not JSON gives a discarded value, which then fails the
  // checks in the test.
  static json parse(const ClientResult& r) { return json::parse(r.body, nullptr, false); }

  Router router_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A rule thrown as ApiError keeps its own status and text, while another exception becomes a 500
// with a fixed text, so "boom" does not reach the client. Validation failures are the ones that
// carry a list.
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
      // The list is asserted before its first entry is read, as j["detail"][0] needs an array with
      // something in it.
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
  // The literal route was registered after /api/echo/{id} and still wins. If order decided,
  // "export" would be read as an integer id and answer 422.
  EXPECT_EQ(parse(call("GET", "/api/echo/export"))["export"], true);
  EXPECT_EQ(parse(call("GET", "/api/echo/12?page=3")), (json{{"id", 12}, {"page", 3}}));
  // The same method and path again, also under another parameter name, is a
  // mistake caught at start-up; the first handler stays.
  auto second = [](Request&) -> Response { return json{{"who", "second"}}; };
  EXPECT_THROW(router_.get("/api/first", Gate::Public, second), std::logic_error);
  // Parameter names do not tell routes apart: {rid} and {id} match the same paths, and a different
  // gate does not help either.
  EXPECT_THROW(router_.get("/api/echo/{rid}", Gate::User, second), std::logic_error);
  // The same path under another method is a separate route.
  EXPECT_NO_THROW(router_.post("/api/first", Gate::Public, second));
  EXPECT_EQ(parse(call("GET", "/api/first"))["who"], "first");
  // So is a route with a body cap of nothing: an upload declares its own.
  EXPECT_THROW(router_.post_upload("/api/up", Gate::Write, 0, second), std::logic_error);
  EXPECT_THROW(router_.post_streamed("/api/up", Gate::Write, 0, second), std::logic_error);
  EXPECT_THROW(router_.post("/api/up", Gate::Write, 0, second), std::logic_error);
  // 404 rather than 405 shows that the refused registrations left nothing behind for this path.
  EXPECT_EQ(call("POST", "/api/up").status, 404);
  EXPECT_EQ(parse(call("POST", "/api/echo", R"({"a":"中文"})"))["a"], "中文");
}

TEST_F(FrameTest, LargeJsonAnswersAreSentPlainWhateverTheClientAccepts) {
  router_.get("/api/big", Gate::Public, [](Request&) -> Response {
    json items = json::array();
    // 3000 entries make a body of more than 150,000 bytes, large enough that compressing it would
    // be worthwhile.
    for (int i = 0; i < 3000; ++i) items.push_back({{"id", i}, {"name", "王秀英"}, {"address", "1组陈家塘"}});
    return json{{"items", items}};
  });
  for (const char* accept : {"zstd, br, gzip, deflate", "gzip", ""}) {
    auto r = call("GET", "/api/big", "", {{"Accept-Encoding", accept}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8") << accept;
    // The header must be absent altogether, whatever the client offered.
    EXPECT_EQ(r.headers.count("content-encoding"), 0u) << accept;
    EXPECT_EQ(parse(r)["items"].size(), 3000u);
  }
}

// The caller's origin is echoed rather than answered with "*", because browsers reject the
// wildcard for requests with credentials.
TEST_F(FrameTest, CrossOriginPolicyAllowsAnyOriginWithCredentials) {
  auto r = call("GET", "/api/echo/1", "", {{"Origin", "http://192.168.1.9:5173"}});
  EXPECT_EQ(r.headers["access-control-allow-origin"], "http://192.168.1.9:5173");
  EXPECT_EQ(r.headers["access-control-allow-credentials"], "true");

  // A preflight carries no authorization, so it must be answered before the gate although
  // /api/private needs a user. The requested header names are returned as sent, which lets a new
  // custom header through without a change here.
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
  // Only answers with status 200 are counted, so one lost or refused request brings the sum below
  // 160.
  EXPECT_EQ(ok.load(), 32 * 5);
}

// Each line in extra must end with its own CRLF; the last CRLF added here is the blank line that
// closes the head. A length or transfer coding is left to the caller, which lets tests send wrong
// ones.
std::string post_head(const std::string& path, const std::string& extra) {
  return "POST " + path + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n";
}

// The frame's limits, on a server with the routes' real caps.
class FrameLimits : public ::testing::Test {
 protected:
  // Called by each test instead of SetUp, so that a test can choose its limits first. TearDown
  // therefore allows for a server that was not started.
  void start(ServerOptions opts = {}) {
    router_.post("/api/login", Gate::Public, kSignInBodyLimit, [](Request& r) -> Response {
      return json{{"n", r.body.size()}};
    });
    router_.post("/api/echo", Gate::Public, [](Request& r) -> Response { return r.json_object(); });
    router_.get("/api/echo/{id}", Gate::Public, [](Request& r) -> Response {
      return json{{"id", r.path_int("id")}};
    });
    // What a JSON route is handed of a multipart body: the text, no parts.
    router_.post("/api/plain", Gate::Write, [](Request& r) -> Response {
      return json{{"body", r.body.size()}, {"files", r.files.size()}, {"form", r.form.size()}};
    });
    router_.post_upload("/api/import/{kind}", Gate::Write, kSpreadsheetBodyLimit, [](Request& r) -> Response {
      // at() throws if the form has no part called "file", so a lost part fails the request.
      const auto& f = r.files.at("file");
      // The content is compared with the expected filler here and only the result is returned,
      // which spares sending a 20 MiB file back.
      return json{{"size", f.content.size()},
                  {"name", f.filename},
                  {"title", r.form.count("title") ? r.form.find("title")->second : ""},
                  {"intact", f.content == std::string(f.content.size(), 'z')}};
    });
    router_.get("/api/slow", Gate::Public, [](Request&) -> Response {
      // Longer than the 1000 ms allowed to other clients in the peer test, so waiting for one of
      // these requests to run in full would show.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return json{{"ok", true}};
    });
    router_.set_authorizer([](Request& r, Gate) {
      if (r.header("authorization") != "Bearer good") throw ApiError(401, "未登录");
    });
    server_ = std::make_unique<Server>(router_, opts);
    port_ = server_->bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_->serve(); });
  }
  void TearDown() override {
    if (!server_) return;
    server_->stop();
    thread_.join();
  }
  // One request on a new connection, and its answer.
  Raw::Answer once(const std::string& bytes, const char* from = "127.0.0.1") {
    // A different loopback address makes the connection count as another computer when the server
    // limits connections by peer.
    Raw c(port_, from);
    c.send(bytes);
    return c.read();
  }
  // The boundary must stay the XyZ named in the tests' Content-Type. The CRLF before each closing
  // boundary belongs to the delimiter, so the file is exactly file_bytes long, all 'z' as the
  // import route expects.
  static std::string multipart(size_t file_bytes, const std::string& title) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" + title +
           "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"名单.xlsx\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           std::string(file_bytes, 'z') + "\r\n--XyZ--\r\n";
  }

  Router router_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(FrameLimits, BodiesBeyondTheRouteCapAreRefusedWhileTheyArrive) {
  start();
  const std::string json_type = "Content-Type: application/json\r\n";
  // A length one byte over the cap (1048577 is 1 MiB + 1) must be refused from the head alone, so
  // those cases send no body. Chunked bodies announce no total and can only be refused once the
  // bytes received pass the cap.
  struct Case {
    std::string what, head;
    size_t body;  // bytes of body sent after the head (chunked: in 64 KiB chunks)
    bool chunked;
    int status;
  } cases[] = {
      {"a JSON form over 1 MiB", post_head("/api/echo", json_type + "Content-Length: 1048577\r\n"), 0, false,
       413},
      {"a chunked JSON form over 1 MiB", post_head("/api/echo", json_type + "Transfer-Encoding: chunked\r\n"),
       2u << 20, true, 413},
      {"a sign-in over 64 KiB", post_head("/api/login", json_type + "Content-Length: 65537\r\n"), 0, false,
       413},
      {"a chunked sign-in over 64 KiB", post_head("/api/login", json_type + "Transfer-Encoding: chunked\r\n"),
       1u << 20, true, 413},
      {"a signed-in import over 32 MiB",
       post_head("/api/import/residents", "Authorization: Bearer good\r\nContent-Length: 33554433\r\n"), 0,
       false, 413},
      {"a gzip body (it would inflate)",
       post_head("/api/echo", json_type + "Content-Encoding: gzip\r\nContent-Length: 20\r\n"), 20, false,
       415},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Raw conn(port_);
    // Asserted before the sender thread exists: returning from the test with a thread not yet
    // joined would end the process.
    ASSERT_TRUE(conn.send(c.head));
    // Sending and reading run side by side because the answer may come while the body is still on
    // its way; sending it all first could block once the server stops reading.
    std::thread sender([&] {
      // Hexadecimal 10000 is 65536, the size of the chunk. The closing zero chunk is never sent,
      // so the refusal cannot depend on reaching the end of the body.
      const std::string chunk =
          c.chunked ? "10000\r\n" + std::string(65536, 'x') + "\r\n" : std::string(c.body, 'x');
      // 2 MiB goes out as 32 chunks, of which the 17th passes the 1 MiB cap. With body 0 the loop
      // does not run. A failed send ends it, as the server may already have closed the connection.
      for (size_t sent = 0; sent < c.body; sent += c.chunked ? 65536 : c.body)
        if (!conn.send(chunk)) break;
    });
    auto a = conn.read();
    sender.join();
    EXPECT_EQ(a.status, c.status) << a.head;
    if (c.status == 413) {
      EXPECT_EQ(a.detail(), "上传内容过大");
    }
  }
  // Within the caps, bodies arrive whole.
  auto at_cap = once(post_head("/api/login", "Content-Length: 65536\r\n") + std::string(65536, 'a'));
  // Exactly 65536 bytes are accepted and 65537 refused above, so the cap itself is still allowed.
  EXPECT_EQ(at_cap.status, 200);
  EXPECT_EQ(json::parse(at_cap.body)["n"], 65536);
  // A body without a length is no body: the bytes after the head are the
  // next request, not something to read until the connection closes.
  Raw no_length(port_);
  no_length.send(post_head("/api/echo", json_type) + "garbage that is not a request\r\n\r\n");
  // The first answer is for an empty body, which is not a JSON object. The second, on the same
  // connection, is for the garbage read as a new request.
  EXPECT_EQ(no_length.read().status, 422);
  EXPECT_EQ(no_length.read().status, 400);
}

TEST_F(FrameLimits, UploadsPassTheGateBeforeTheirBodyAndArriveWhole) {
  start();
  const std::string form = "Content-Type: multipart/form-data; boundary=XyZ\r\n";
  // A caller that is not signed in is answered from the head alone: its
  // 30 MiB never need to be sent, nor kept.
  {
    Raw c(port_);
    // 31457280 bytes are within the 32 MiB cap, so the 401 comes from the gate and not from the
    // size check.
    c.send(post_head("/api/import/residents", form + "Content-Length: 31457280\r\n"));
    auto a = c.read();
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.detail(), "未登录");
  }
  // A signed-in upload of 20 MiB with a form field: the file is the bytes
  // sent, named as sent.
  const std::string body = multipart(20u << 20, "三组");
  auto a = once(post_head("/api/import/residents", form + "Authorization: Bearer good\r\nContent-Length: " +
                                                       std::to_string(body.size()) + "\r\n") +
                body);
  // Stops here on a refusal, since the parse below needs the JSON of a successful answer.
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(json::parse(a.body),
            (json{{"size", 20u << 20}, {"name", "名单.xlsx"}, {"title", "三组"}, {"intact", true}}));
  // A client that waits for the go-ahead gets it once the gate has passed.
  {
    const std::string small = multipart(1000, "");
    Raw c(port_);
    c.send(post_head("/api/import/residents", form +
                                                  "Authorization: Bearer good\r\nExpect: 100-continue\r\n"
                                                  "Content-Length: " +
                                                  std::to_string(small.size()) + "\r\n"));
    // The interim 100 is read as an answer of its own. The body goes out only after it, and the
    // next read returns the final status.
    EXPECT_EQ(c.read().status, 100);
    c.send(small);
    EXPECT_EQ(c.read().status, 200);
  }
  // A multipart body that does not hold its boundary.
  auto bad =
      once(post_head("/api/import/residents", form + "Authorization: Bearer good\r\nContent-Length: 10\r\n") +
           "0123456789");
  // All ten announced bytes arrived, so this is refused for its content and not for being
  // incomplete.
  EXPECT_EQ(bad.status, 400);
  // Only an upload route is handed the parts: to any other route the form
  // is text (which no JSON reader takes), however it is labelled.
  const std::string small = multipart(1000, "三组");
  auto plain = once(post_head("/api/plain", form + "Authorization: Bearer good\r\nContent-Length: " +
                                                std::to_string(small.size()) + "\r\n") +
                    small);
  ASSERT_EQ(plain.status, 200) << plain.body;
  // The body length equals the whole form, boundaries included, so the text was handed over
  // unchanged.
  EXPECT_EQ(json::parse(plain.body), (json{{"body", small.size()}, {"files", 0}, {"form", 0}}));
}

TEST_F(FrameLimits, MalformedFramingIsAnsweredNotDropped) {
  start();
  // Ends without the blank line, so a case can add more headers and must close the head itself.
  const std::string get = "GET /api/echo/1 HTTP/1.1\r\nHost: t\r\n";
  // Numbers that fit 64 bits are judged as sizes: 2^63 and the chunk ffffffffffffffff (2^64 - 1)
  // answer 413. Those that do not fit, 2^64 or 17 hex digits, are malformed and answer 400. The
  // NUL case passes its length of 35, because a plain C string would end at the NUL.
  struct Case {
    std::string what, bytes;
    int status;
  } cases[] = {
      {"a length past 2^63", post_head("/api/echo", "Content-Length: 9223372036854775808\r\n"), 413},
      {"a length past 2^64", post_head("/api/echo", "Content-Length: 18446744073709551616\r\n"), 400},
      {"a negative length", post_head("/api/echo", "Content-Length: -1\r\n"), 400},
      {"two lengths", post_head("/api/echo", "Content-Length: 2\r\nContent-Length: 3\r\n") + "{}", 400},
      {"a chunk size past 2^64",
       post_head("/api/echo", "Transfer-Encoding: chunked\r\n") + "ffffffffffffffff\r\n", 413},
      {"a chunk size of 17 digits",
       post_head("/api/echo", "Transfer-Encoding: chunked\r\n") + "10000000000000000\r\n", 400},
      {"a transfer coding other than chunked", post_head("/api/echo", "Transfer-Encoding: gzip\r\n"), 400},
      {"a NUL in a header value", get + std::string("Authorization: Bearer good\0junk\r\n\r\n", 35), 400},
      {"raw bytes in the request line", "GET /api/\xff\x01\x7f HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"a request line of control bytes", std::string("\x01\x02\x03 / HTTP/1.1\r\n\r\n"), 400},
      {"no HTTP version", "GET /api/echo/1\r\n\r\n", 400},
      {"HTTP/1.1 without a Host", "GET /api/echo/1 HTTP/1.1\r\nX-A: 1\r\n\r\n", 400},
      {"two Hosts", get + "Host: u\r\n\r\n", 400},
      {"two Hosts in HTTP/1.0", "GET /api/echo/1 HTTP/1.0\r\nHost: t\r\nHost: t\r\n\r\n", 400},
      {"a header over 16 KiB", get + "X-Big: " + std::string(17000, 'a') + "\r\n\r\n", 431},
      {"101 header fields",
       [&] {
         std::string h = get;
         // These join the Host line already in the head, 102 fields in all; each is tiny, so it is
         // their number that is refused and not their size.
         for (int i = 0; i < 101; ++i) h += "X-F" + std::to_string(i) + ": 1\r\n";
         return h + "\r\n";
       }(),
       431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = once(c.bytes);
    EXPECT_EQ(a.status, c.status) << a.head;
    // Requests that never reach a route still get a detail text in the common error form.
    EXPECT_TRUE(a.detail().is_string()) << a.body;
  }
  // The unchanged prefix is accepted, so the refusals above come from what each case added.
  EXPECT_EQ(once(get + "\r\n").status, 200);
  EXPECT_EQ(once("GET /api/echo/1 HTTP/1.0\r\n\r\n").status, 200) << "HTTP/1.0 had no Host yet";
}

// With two workers, 64 unfinished requests would stop the service if reading a request occupied a
// worker.
TEST_F(FrameLimits, SlowPeersHoldNoWorkerAndAreCutOffAtTheDeadline) {
  ServerOptions opts;
  opts.worker_threads = 2;
  opts.header_seconds = 1;
  opts.body_seconds = 1;
  // Equal to the number each slow peer opens, so none of them is turned away for its share and all
  // reach the deadline.
  opts.peer_connections = 8;
  start(opts);
  // Eight peers with eight connections each, trickling headers or bodies.
  std::vector<std::unique_ptr<Raw>> slow;
  for (int peer = 2; peer < 10; ++peer) {
    const std::string from = "127.0.0." + std::to_string(peer);
    for (int i = 0; i < 8; ++i) {
      auto c = std::make_unique<Raw>(port_, from.c_str(), 5000);
      ASSERT_TRUE(c->connected());
      // Odd ones stop inside a header line, even ones after 1 of 100 body bytes, so the header and
      // the body deadline are both exercised.
      c->send(i % 2 ? "GET /api/echo/1 HTTP/1.1\r\nHost: t\r\nX-Slow: "
                    : post_head("/api/echo", "Content-Length: 100\r\n") + "{");
      slow.push_back(std::move(c));
    }
  }
  // The local client and another computer are answered at once.
  const auto t0 = std::chrono::steady_clock::now();
  for (const char* from : {"127.0.0.1", "127.0.0.20"})
    EXPECT_EQ(once("GET /api/echo/7 HTTP/1.1\r\nHost: t\r\n\r\n", from).status, 200);
  // Less than the one-second deadlines, so a client that had to sit through a full one would fail
  // this.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800));
  // A connection that keeps trickling is answered 408 at its deadline and
  // closed, however steadily it sends.
  Raw trickle(port_, "127.0.0.30", 5000);
  trickle.send("GET /api/echo/1 HTTP/1.1\r\nHost: t\r\n");
  std::atomic<bool> stop{false};
  // Drips from a second thread because read() waits for the answer. Up to 40 bytes at 100 ms last
  // about 4 seconds, so a deadline renewed by each byte would not expire while the dripping goes
  // on.
  std::thread dripping([&] {
    for (int i = 0; i < 40 && !stop; ++i) {
      trickle.send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto a = trickle.read();
  stop = true;
  // Joined before the test goes on, since the thread uses trickle and stop by reference.
  dripping.join();
  EXPECT_EQ(a.status, 408);
  EXPECT_EQ(a.detail(), "请求超时");
  for (auto& c : slow) EXPECT_EQ(c->read().status, 408);
}

TEST_F(FrameLimits, OnePeerGetsNeitherAllConnectionsNorAllWorkers) {
  ServerOptions opts;
  opts.worker_threads = 4;
  opts.peer_connections = 4;
  start(opts);
  // Four connections from one computer are its share; a fifth is refused
  // with an answer, while others are served.
  std::vector<std::unique_ptr<Raw>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<Raw>(port_, "127.0.0.2"));
    held.back()->send("GET /api/slow HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  // Gives the server time to take up the four slow requests; at 200 ms of their 1500 they are
  // still running when the fifth arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto fifth = once("GET /api/echo/1 HTTP/1.1\r\nHost: t\r\n\r\n", "127.0.0.2");
  EXPECT_EQ(fifth.status, 503);
  EXPECT_EQ(fifth.detail(), "连接过多，请稍后再试");
  // Its slow requests hold three of the four workers at most: the local
  // client does not wait for them.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(once("GET /api/echo/2 HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);
  EXPECT_EQ(once("GET /api/echo/3 HTTP/1.1\r\nHost: t\r\n\r\n", "127.0.0.3").status, 200);
  // The slow requests have roughly 1300 ms left at this point, so a client queued behind one would
  // exceed the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  // The held requests are delayed but not dropped: the one beyond the peer's three workers is
  // answered too.
  for (auto& c : held) EXPECT_EQ(c->read().status, 200);
  // Its connections closed, it is served again.
  held.clear();
  // The server needs a moment to notice the closed connections before it gives the peer its share
  // back.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(once("GET /api/echo/4 HTTP/1.1\r\nHost: t\r\n\r\n", "127.0.0.2").status, 200);
}

}  // namespace
}  // namespace tamsu::http

namespace tamsu::testing {
namespace {

// A module whose upload forgot its body cap stops the service at start, as
// a duplicate route does, before anything is served.
void upload_without_limit(Routes& r) {
  r.post_upload("/api/test/upload", Gate::Write, 0, [](Ctx&) -> Response { return json{{"ok", true}}; });
}
// A streamed upload is registered through another call, so its check for a missing cap is tested
// separately.
void streamed_without_limit(Routes& r) {
  r.post_streamed("/api/test/upload", Gate::Write, 0, [](Ctx&) -> Response { return json{{"ok", true}}; });
}
// The same path with a cap, to show that the cap is what decides whether the service starts.
void upload_with_limit(Routes& r) {
  r.post_upload("/api/test/upload", Gate::Write, http::kAttachmentBodyLimit, [](Ctx& ctx) -> Response {
    return json{{"files", ctx.req.files.size()}};
  });
}

TEST(ServiceStart, AnUploadRouteWithoutABodyLimitStopsTheStart) {
  for (auto* routes : {upload_without_limit, streamed_without_limit}) {
    const Module broken{"broken_upload", nullptr, nullptr, routes};
    // The throw must come while the service is being constructed, so no request can reach the
    // route.
    EXPECT_THROW(TestService(Backend::sqlite, {broken}), std::logic_error);
  }
  TestService svc(Backend::sqlite, {Module{"upload", nullptr, nullptr, upload_with_limit}});
  const auto* route = svc.service().router().find("POST", "/api/test/upload");
  ASSERT_NE(route, nullptr);
  // The cap and the body kind are read from the route itself: the frame needs both before the body
  // arrives, to limit it and to split it into parts.
  EXPECT_EQ(route->max_body, http::kAttachmentBodyLimit);
  EXPECT_EQ(route->body, http::BodyKind::upload);
}

class HealthTest : public ::testing::TestWithParam<Backend> {};

TEST_P(HealthTest, AnswersOkWithTheAppName) {
  // A missing MariaDB server skips that half of the test instead of failing it; the SQLite half
  // still runs.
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
  // Filled in by hand rather than from the environment, so TAMSU_* variables cannot point the test
  // at another database.
  Config config;
  config.standalone = true;
  config.sqlite_path = dir.path() / "tamsu.db";
  {
    // The inner block closes the file, and so writes it out, before the service opens it.
    std::ofstream f(config.sqlite_path, std::ios::binary);
    // SQLite recognises a database by the header at its start, which 4096 times 'z' does not have.
    // An empty file would not do, as SQLite takes that for a new database.
    f << std::string(4096, 'z');
  }
  // Construction has to succeed despite the unusable file, as the error is to be reported by the
  // health route.
  Service service(config);
  http::Server server(service.router());
  const int port = server.bind("127.0.0.1", 0);
  std::thread serving([&] { server.serve(); });
  auto r = http::call("127.0.0.1", port, "GET", "/api/health");
  // Stopped and joined before the body is parsed: json::parse may throw, and destroying a thread
  // that is still joinable ends the process.
  server.stop();
  serving.join();
  // The status is 200 even though the database is unusable, so a caller has to look at "ok" to
  // tell the two states apart.
  EXPECT_EQ(r.status, 200);
  json body = json::parse(r.body);
  EXPECT_EQ(body["ok"], false);
  EXPECT_FALSE(body.value("error", "").empty());
}

}  // namespace
}  // namespace tamsu::testing
