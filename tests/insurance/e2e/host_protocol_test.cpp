// The browser host's control protocol, spoken by hand to the real host
// (Qt WebEngine under Xvfb) with the fake insurance site on 127.0.0.1.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "tests/insurance/support/fake_site.h"
#include "tests/insurance/support/raw_host.h"
#include "tests/insurance/support/waiting.h"

namespace tamsu::testing {
namespace {

class HostProtocolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site = new FakeSite;
    host = new RawHost(site->origin());
    ASSERT_TRUE(host->listening());
  }
  static void TearDownTestSuite() {
    delete host;
    delete site;
  }
  static FakeSite* site;
  static RawHost* host;
  QByteArray host_header() const { return "127.0.0.1:" + QByteArray::number(host->port); }
};
FakeSite* HostProtocolTest::site = nullptr;
RawHost* HostProtocolTest::host = nullptr;

TEST_F(HostProtocolTest, HealthAnswersOnceListening) {
  const Probe p = host->get("/health");
  EXPECT_EQ(p.status, 200);
  EXPECT_TRUE(p.json.value("ok").toBool());
  EXPECT_TRUE(p.json.value("core").toBool());
  EXPECT_TRUE(p.raw.contains("Content-Type: application/json; charset=utf-8"));
}

TEST_F(HostProtocolTest, OnlyOurClientMayCall) {
  const QByteArray port = QByteArray::number(host->port);
  const QByteArray bearer = "Bearer " + host->token;
  struct Case {
    const char* what;
    QByteArray method;
    Headers headers;
    QByteArray body;
    int status;
  };
  const QList<Case> cases = {
      {"no token", "GET", {{"Host", host_header()}}, {}, 401},
      {"wrong token",
       "GET",
       {{"Host", host_header()}, {"Authorization", "Bearer " + QByteArray(64, 'a')}},
       {},
       401},
      {"token cut short",
       "GET",
       {{"Host", host_header()}, {"Authorization", bearer.left(bearer.size() - 1)}},
       {},
       401},
      {"another host name", "GET", {{"Host", "localhost:" + port}, {"Authorization", bearer}}, {}, 403},
      {"no host", "GET", {{"Authorization", bearer}}, {}, 403},
      {"a web page",
       "GET",
       {{"Host", host_header()}, {"Authorization", bearer}, {"Origin", "http://127.0.0.1"}},
       {},
       403},
      {"a form post",
       "POST",
       {{"Host", host_header()}, {"Authorization", bearer}, {"Content-Type", "text/plain"}},
       R"({"url":"http://127.0.0.1/"})",
       415},
      {"not JSON",
       "POST",
       {{"Host", host_header()}, {"Authorization", bearer}, {"Content-Type", "application/json"}},
       "{url",
       400},
  };
  for (const Case& c : cases) {
    const Probe p =
        http_request(host->port, c.method, c.method == "GET" ? "/health" : "/navigate", c.headers, c.body);
    EXPECT_EQ(p.status, c.status) << c.what;
    EXPECT_FALSE(p.json.value("ok").toBool(true)) << c.what;
  }
  // Still serving afterwards.
  EXPECT_EQ(host->get("/health").status, 200);
}

TEST_F(HostProtocolTest, RoutesAnswerTheirErrors) {
  EXPECT_EQ(host->post("/navigate", {}).status, 400);
  EXPECT_EQ(host->post("/navigate", {}).json.value("error").toString(), "missing url");
  EXPECT_EQ(host->post("/navigate", {{"url", "   "}}).status, 400);
  EXPECT_EQ(host->post("/navigate", {{"url", "http://example.com/hsa-gw/"}}).json.value("error").toString(),
            "https only");
  EXPECT_EQ(host->post("/navigate", {{"url", "file:///etc/passwd"}}).status, 400);
  EXPECT_EQ(host->post("/query_and_capture", {{"id_card", " "}}).json.value("error").toString(),
            "missing id_card");
  const Probe missing = host->get("/nothing?x=1");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json.value("error").toString(), "not found");
  EXPECT_EQ(host->get("/health?ignored=1").status, 200);  // only the path picks the route
}

TEST_F(HostProtocolTest, TheQueueKeepsTheNewest200AndHandsOut50PerCall) {
  ASSERT_EQ(host->post("/navigate", {{"url", site->page_url()}}).status, 200);
  // Each injection on the site posts one "ready" message.
  ASSERT_TRUE(
      wait_until([&] { return host->post("/inject_auto").json.value("result").toString() == "ok"; }, 20000));
  ASSERT_TRUE(
      wait_until([&] { return host->get("/events").json.value("events").toArray().size() > 0; }, 10000));
  while (!host->get("/events").json.value("events").toArray().isEmpty()) {
  }
  for (int i = 0; i < 260; ++i) ASSERT_EQ(host->post("/inject_auto").status, 200);
  pump(1500);
  QList<int> sizes;
  int ready = 0;
  for (int i = 0; i < 6; ++i) {
    const QJsonArray events = host->get("/events").json.value("events").toArray();
    sizes << static_cast<int>(events.size());
    for (const QJsonValue& e : events)
      ready += e.toObject().value("type").toString() == "yibao_capture_ready";
  }
  EXPECT_EQ(sizes, (QList<int>{50, 50, 50, 50, 0, 0}));
  EXPECT_EQ(ready, 200);
}

TEST_F(HostProtocolTest, BoundsPlaceAndHideTheWindow) {
  ASSERT_EQ(host->post("/bounds", {{"x", 100}, {"y", 80}, {"w", 50}, {"h", 500}}).status, 200);
  QJsonObject w;
  ASSERT_TRUE(wait_until([&] {
    w = host->get("/health").json.value("window").toObject();
    return w.value("visible").toBool() && w.value("x").toInt() == 100;
  }));
  EXPECT_EQ(w.value("y").toInt(), 80);
  EXPECT_EQ(w.value("w").toInt(), 120);  // at least 120 wide
  EXPECT_EQ(w.value("h").toInt(), 500);
  ASSERT_EQ(host->post("/bounds", {{"visible", false}}).status, 200);
  EXPECT_TRUE(wait_until(
      [&] { return !host->get("/health").json.value("window").toObject().value("visible").toBool(); }));
  ASSERT_EQ(host->post("/visible", {{"visible", true}}).status, 200);
  EXPECT_TRUE(wait_until(
      [&] { return host->get("/health").json.value("window").toObject().value("visible").toBool(); }));
}

TEST(HostLifeTest, TheHostEndsWithItsInputAndRefusesAMissingHandshake) {
  FakeSite site;
  {
    RawHost host(site.origin());
    ASSERT_TRUE(host.listening());
    host.close_input();
    EXPECT_TRUE(host.proc.waitForFinished(10000));
    EXPECT_EQ(host.proc.exitCode(), 0);
  }
  {
    RawHost host(site.origin(), QByteArray(R"({"token": "short", "site": "http://127.0.0.1:1"})"));
    EXPECT_TRUE(host.proc.waitForFinished(10000));
    EXPECT_EQ(host.proc.exitCode(), 2);
  }
  {
    RawHost host(site.origin());
    ASSERT_TRUE(host.listening());
    EXPECT_EQ(host.post("/quit").status, 200);
    EXPECT_TRUE(host.proc.waitForFinished(10000));
    EXPECT_EQ(host.proc.exitCode(), 0);
  }
}

}  // namespace
}  // namespace tamsu::testing
