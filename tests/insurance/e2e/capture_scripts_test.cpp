// The capture scripts in the real browser against the fake insurance site:
// what lands in which box, which columns the rows are read from, what the
// sweep posts, and that nothing happens on another site.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "tests/insurance/support/fake_site.h"
#include "tests/insurance/support/raw_host.h"
#include "tests/insurance/support/waiting.h"

namespace tamsu::testing {
namespace {

constexpr const char* kId = "430124198001011234";

class CaptureScriptsTest : public ::testing::Test {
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
  void SetUp() override {
    site->reports.clear();
    events.clear();
  }

  // Loads a page of the site and waits until its query button is drawn.
  void open(const QString& url) {
    ASSERT_EQ(host->post("/navigate", {{"url", url}}).status, 200);
    pump(1500);
    take_events();
    events.clear();
  }
  void take_events() {
    for (const QJsonValue& e : host->get("/events").json.value("events").toArray()) events << e.toObject();
  }
  // Collects the page's messages until one says `phase` (or the time passes).
  bool until_phase(const QString& phase, int timeout_ms = 30000) {
    return wait_until(
        [&] {
          take_events();
          for (const QJsonObject& e : events)
            if (e.value("phase").toString() == phase) return true;
          return false;
        },
        timeout_ms);
  }
  QStringList phases() const {
    QStringList out;
    for (const QJsonObject& e : events)
      if (e.value("type").toString() == "yibao_auto_status") out << e.value("phase").toString();
    return out;
  }
  QJsonObject bundle() const {
    for (const QJsonObject& e : events)
      if (e.value("type").toString() == "yibao_capture_bundle") return e;
    return {};
  }
  QJsonObject message_of(const QString& phase) const {
    for (const QJsonObject& e : events)
      if (e.value("phase").toString() == phase) return e;
    return {};
  }
  QString query(const QString& id_card) {
    return host->post("/query_and_capture", {{"id_card", id_card}}).json.value("result").toString();
  }

  static FakeSite* site;
  static RawHost* host;
  QList<QJsonObject> events;
};
FakeSite* CaptureScriptsTest::site = nullptr;
RawHost* CaptureScriptsTest::host = nullptr;

TEST_F(CaptureScriptsTest, AQueryTypesTheNumberIntoItsBoxAndCapturesTheThreePages) {
  site->set_person(kId, FakeSite::normal_person());
  open(site->page_url());
  EXPECT_EQ(query(QString(" 430124 198001011234 ")), "ok");
  EXPECT_EQ(query(kId), "busy");  // a second query while one runs changes nothing
  ASSERT_TRUE(until_phase("done"));

  EXPECT_EQ(site->values_of("idcard"), QStringList{kId});
  EXPECT_TRUE(site->values_of("certtype").isEmpty());  // never in the drop-downs
  EXPECT_EQ(phases(),
            (QStringList{"fill", "waiting", "waiting", "insure", "resident_fee", "national_insure", "done"}));
  EXPECT_EQ(message_of("done").value("tabs").toInt(), 3);

  const QJsonObject b = bundle();
  EXPECT_EQ(b.value("reason").toString(), "query_auto");
  EXPECT_EQ(b.value("id_card").toString(), kId);  // the capture names the person queried
  EXPECT_TRUE(b.value("url").toString().startsWith(site->origin()));
  EXPECT_GT(b.value("ts").toDouble(), 1.6e12);
  const QJsonObject pages = b.value("pages").toObject();
  const QJsonArray insure = pages.value("insure").toArray();
  ASSERT_EQ(insure.size(), 1);
  const QJsonObject row = insure[0].toObject();
  EXPECT_EQ(row.value("人员参保状态").toString(), "正常参保");  // read under "人员参保状态（当前）"
  EXPECT_EQ(row.value("参保单位").toString(), "塔穗村民委员会");
  EXPECT_EQ(row.value("参保单位编号").toString(), "4301240001");
  EXPECT_EQ(row.value("暂停参保时间").toString(), "");
  const QJsonArray fee = pages.value("resident_fee").toArray();
  ASSERT_EQ(fee.size(), 2);
  EXPECT_EQ(fee[0].toObject().value("费款所属期").toString(), "2026");
  EXPECT_EQ(fee[0].toObject().value("对应费款所属期起始").toString(), "2026-01-01");
  EXPECT_EQ(fee[0].toObject().value("个人实缴金额").toString(), "380.00");  // read under "个人实缴金额(元)"
  const QJsonArray national = pages.value("national_insure").toArray();
  ASSERT_EQ(national.size(), 1);
  EXPECT_EQ(national[0].toObject().value("单位编号").toString(), "4301240001");
  EXPECT_EQ(national[0].toObject().value("单位名称").toString(), "塔穗村民委员会");

  // The diagnostic capture reads the page as it stands (the national page).
  const Probe capture = host->get("/capture?max=5000");
  ASSERT_EQ(capture.status, 200);
  EXPECT_FALSE(capture.json.value("tables").toArray().isEmpty());
  EXPECT_TRUE(capture.json.value("text").toString().startsWith("单位编号 | 单位名称 | 险种类型"))
      << capture.json.value("text").toString().toStdString();
}

TEST_F(CaptureScriptsTest, SuspendedRowsAreLeftOutAlsoFromAFrame) {
  site->set_person(kId, FakeSite::suspended_person());
  open(site->page_url("frame"));
  ASSERT_EQ(query(kId), "ok");
  ASSERT_TRUE(until_phase("done"));
  const QJsonObject pages = bundle().value("pages").toObject();
  EXPECT_TRUE(pages.value("insure").toArray().isEmpty());
  EXPECT_TRUE(pages.value("national_insure").toArray().isEmpty());
  EXPECT_EQ(pages.value("resident_fee").toArray().size(), 1);  // read inside the results frame
  EXPECT_EQ(message_of("done").value("tabs").toInt(), 1);
}

TEST_F(CaptureScriptsTest, ASlowPageIsWaitedForAndMixedRowsKeepTheNormalOnes) {
  site->set_person(kId, FakeSite::mixed_person());
  open(site->page_url("slow"));
  ASSERT_EQ(query(kId), "ok");
  ASSERT_TRUE(until_phase("done", 60000));
  const QJsonObject pages = bundle().value("pages").toObject();
  ASSERT_EQ(pages.value("insure").toArray().size(), 1);
  EXPECT_EQ(pages.value("insure").toArray()[0].toObject().value("人员参保状态").toString(), "正常参保");
  ASSERT_EQ(pages.value("national_insure").toArray().size(), 1);
  EXPECT_EQ(pages.value("national_insure").toArray()[0].toObject().value("参保状态").toString(), "正常参保");
}

TEST_F(CaptureScriptsTest, MissingControlsAreReported) {
  open(site->page_url("noinput"));
  EXPECT_EQ(query(kId), "no_input");
  ASSERT_TRUE(until_phase("error", 5000));
  EXPECT_EQ(message_of("error").value("message").toString(), "找不到身份证号码输入框");
  EXPECT_TRUE(site->values_of("certtype").isEmpty());

  events.clear();
  open(site->page_url("nobutton"));
  EXPECT_EQ(query(kId), "ok");
  ASSERT_TRUE(until_phase("error", 5000));
  EXPECT_EQ(message_of("error").value("message").toString(), "找不到查询按钮");
  pump(1500);
  take_events();
  EXPECT_TRUE(bundle().isEmpty());  // no sweep after a failed press
  EXPECT_EQ(query(kId), "ok");      // and the next query is not refused as busy
}

TEST_F(CaptureScriptsTest, AManualQueryIsCapturedWithoutAPerson) {
  site->set_person(kId, FakeSite::normal_person());
  open(site->page_url("selfclick", QString("id=") + kId));
  ASSERT_EQ(host->post("/inject_auto").json.value("result").toString(), "ok");
  ASSERT_TRUE(until_phase("done"));
  const QJsonObject b = bundle();
  EXPECT_EQ(b.value("reason").toString(), "query_click");
  EXPECT_FALSE(b.contains("id_card"));
  EXPECT_EQ(b.value("pages").toObject().value("insure").toArray().size(), 1);
}

TEST_F(CaptureScriptsTest, NothingIsTypedIntoOrTakenFromAnotherSite) {
  FakeSite other(QHostAddress("127.0.0.2"));
  other.set_person(kId, FakeSite::normal_person());
  open(other.page_url());
  EXPECT_EQ(query(kId), "wrong_site");
  EXPECT_EQ(host->post("/trigger_auto").json.value("result").toString(), "wrong_site");
  EXPECT_EQ(host->post("/inject_auto").json.value("result").toString(), "wrong_site");
  EXPECT_EQ(host->get("/capture").json.value("result").toString(), "wrong_site");
  pump(1500);
  take_events();
  EXPECT_TRUE(other.values_of("idcard").isEmpty());
  EXPECT_TRUE(events.isEmpty());

  // On the right site the page's own scripts cannot reach our channel.
  open(site->page_url("forge"));
  ASSERT_EQ(host->post("/inject_auto").json.value("result").toString(), "ok");
  pump(1500);
  take_events();
  EXPECT_TRUE(site->values_of("forged").isEmpty());
  for (const QJsonObject& e : events) EXPECT_NE(e.value("reason").toString(), "forged");
  EXPECT_EQ(events.size(), 1);  // our script's own "ready"
}

}  // namespace
}  // namespace tamsu::testing
