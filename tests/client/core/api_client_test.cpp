/*
 * Checks how Api turns answers and failures into an ApiResult: first the static text and type
 * helpers, then requests to a running service, then addresses that refuse, hang up or stay silent.
 * Requests are asynchronous: a callback fills local variables while wait_until or pump runs the
 * event loop. client::api() is one shared object that keeps base and token between calls, so a
 * test sets what its request depends on before sending it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "client/core/api.h"
#include "tests/client/support/client_harness.h"

namespace tamsu::testing {
namespace {

using client::Api;
using client::ApiResult;

TEST(ApiErrorText, DetailListStringOrRawBody) {
  struct Case {
    const char* body;
    const char* type;
    QString want;
  };
  // Entries of a detail list are joined by a newline, each as label, full-width colon and message.
  // A loc of only "body" names no field, so its message stands alone. An empty detail string,
  // plain text and broken JSON all give back the raw body, so the error text is not left blank.
  const Case cases[] = {
      {R"({"detail":"账号或密码错误"})", "application/json", "账号或密码错误"},
      // A field error names the field by its label, the service's name where
      // the program has none; a list's position and the request's part are
      // not fields.
      {R"({"detail":[{"loc":["body","name"],"msg":"不能超过 64 个字符"},{"loc":["query","page"],"msg":"必须是整数"}]})",
       "application/json; charset=utf-8", "姓名：不能超过 64 个字符\n页码：必须是整数"},
      {R"({"detail":[{"loc":["body","ids","2"],"msg":"必须是整数"},{"loc":["body"],"msg":"请求内容不是有效的 JSON"}]})",
       "application/json", "所选记录：必须是整数\n请求内容不是有效的 JSON"},
      {R"({"detail":[{"loc":["body","dibao_monthly_amount"],"msg":"金额超出范围"},{"loc":["body","odd_field"],"msg":"缺少必填项"}]})",
       "application/json", "月保障金：金额超出范围\nodd_field：缺少必填项"},
      {R"({"detail":""})", "application/json", R"({"detail":""})"},
      {"Internal Server Error", "text/plain", "Internal Server Error"},
      {"{not json", "application/json", "{not json"},
  };
  for (const auto& c : cases) EXPECT_EQ(Api::error_text(c.body, c.type), c.want) << c.body;
}

// A type passed by the caller wins over the file name: a.zip with text/csv stays text/csv. Without
// one, the ending is matched regardless of case.
TEST(ApiUploadMime, ZipByNameElseSpreadsheet) {
  EXPECT_EQ(Api::upload_mime("/tmp/a.ZIP"), "application/zip");
  EXPECT_EQ(Api::upload_mime("a.xlsx"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(Api::upload_mime("a.zip", "text/csv"), "text/csv");
}

using ApiAgainstService = ClientTest;

TEST_F(ApiAgainstService, ErrorsCarryDetailAndAnswersDecode) {
  client::api().base = base_url(service);
  client::api().token.clear();
  ApiResult login, health, bad_type;
  // Counts answers instead of relying on their order, since three requests are under way at once.
  int answers = 0;
  // Declared after the variables the callbacks write to, so it is destroyed before them. If the
  // wait below fails and the test returns early, a late answer finds its context gone and cannot
  // write to dead locals.
  QObject ctx;
  client::api().post("/api/login", {{"username", "admin"}, {"password", "wrong-password"}}, &ctx,
                     [&](const ApiResult& r) { login = r, ++answers; });
  client::api().get("/api/health", {}, &ctx, [&](const ApiResult& r) { health = r, ++answers; });
  // The first two calls are made without a token and the third with the admin's, so that its 422
  // is about the value of page and not about signing in.
  client::api().token = QString::fromStdString(service.admin_token());
  client::api().get("/api/residents", {{"page", "x"}}, &ctx,
                    [&](const ApiResult& r) { bad_type = r, ++answers; });
  ASSERT_TRUE(wait_until([&] { return answers == 3; }));
  EXPECT_FALSE(login.ok);
  EXPECT_EQ(login.status, 400);
  EXPECT_EQ(login.error, "账号或密码错误");
  EXPECT_TRUE(health.ok);
  EXPECT_EQ(bad_type.status, 422);
  EXPECT_EQ(bad_type.error.toStdString(), "页码：必须是整数");
}

TEST_F(ApiAgainstService, FieldErrorsNameTheFieldByItsLabel) {
  client::api().base = base_url(service);
  client::api().token = QString::fromStdString(service.admin_token());
  ApiResult r;
  bool done = false;
  QObject ctx;
  // 65 characters is one more than the 64 a name may have, and household_id gets text where a
  // whole number is needed, so one request breaks two rules.
  client::api().post("/api/residents", {{"name", QString(65, QChar(0x5F20))}, {"household_id", "一户"}}, &ctx,
                     [&](const ApiResult& a) { r = a, done = true; });
  ASSERT_TRUE(wait_until([&] { return done; }));
  EXPECT_EQ(r.status, 422);
  // Both errors arrive in one answer. The expected text also fixes their order, household_id
  // before name.
  EXPECT_EQ(r.error.toStdString(), "户籍户ID：必须是整数\n姓名：不能超过 64 个字符") << r.bytes.toStdString();
}

TEST_F(ApiAgainstService, AnswerForADestroyedContextIsDropped) {
  client::api().base = base_url(service);
  bool called = false;
  auto ctx = std::make_unique<QObject>();
  client::api().get("/api/health", {}, ctx.get(), [&](const ApiResult&) { called = true; });
  // The context goes before the event loop has run again, so the answer cannot have been delivered
  // yet. The pump that follows gives a wrong delivery time to show.
  ctx.reset();
  pump(300);
  EXPECT_FALSE(called);
  // Nobody reads the answer any more: the request is aborted and freed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(client::api().pending_replies(), 0);
}

// What a request to `base` ends with (a POST with a time-out of 1 s).
ApiResult failure_of(const QString& base) {
  client::api().base = base;
  ApiResult r;
  bool done = false;
  QObject ctx;
  client::api().post(
      "/api/login", {{"username", "admin"}}, &ctx, [&](const ApiResult& a) { r = a, done = true; }, 1000);
  EXPECT_TRUE(wait_until([&] { return done; }));
  EXPECT_FALSE(r.ok);
  // Status 0 marks a request that got no HTTP answer, unlike the 400 and 422 of a service that did
  // reply.
  EXPECT_EQ(r.status, 0);
  return r;
}

// A port of this computer that nobody listens on.
quint16 closed_port() {
  // Port 0 lets the system choose a free port. Closing the probe gives it up again while the
  // number is kept, so connecting there is refused as long as no other program takes it.
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

TEST(ApiUnreachable, ConnectionFailuresAreSaidInOurWords) {
  const quint16 port = closed_port();
  EXPECT_EQ(failure_of(QStringLiteral("http://127.0.0.1:%1").arg(port)).error.toStdString(),
            QStringLiteral("无法连接到 127.0.0.1:%1：连接被拒绝").arg(port).toStdString());

  // A listener that hangs up on every connection, and one that never answers.
  QTcpServer hang_up;
  ASSERT_TRUE(hang_up.listen(QHostAddress::LocalHost, 0));
  // One signal can stand for several waiting connections, so the loop takes them until
  // nextPendingConnection returns null.
  QObject::connect(&hang_up, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = hang_up.nextPendingConnection()) {
      s->readAll();
      s->disconnectFromHost();
      s->deleteLater();
    }
  });
  const QString hang_up_at = QStringLiteral("127.0.0.1:%1").arg(hang_up.serverPort());
  EXPECT_EQ(failure_of("http://" + hang_up_at).error.toStdString(),
            ("无法连接到 " + hang_up_at + "：连接被中断").toStdString());

  // The connection is made but nobody answers on it, so the 1000 ms that failure_of passes run
  // out. The message shows them as 1 second.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  const QString silent_at = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
  EXPECT_EQ(failure_of("http://" + silent_at).error.toStdString(),
            ("无法连接到 " + silent_at + "：连接超时（1 秒内没有回应）").toStdString());

  // No scheme: the address cannot be reached at all.
  EXPECT_EQ(failure_of(QStringLiteral("127.0.0.1:%1").arg(port)).error.toStdString().find("服务地址无效"),
            0u);
}

}  // namespace
}  // namespace tamsu::testing
