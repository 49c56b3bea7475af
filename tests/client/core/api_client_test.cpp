#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QObject>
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
  const Case cases[] = {
      {R"({"detail":"账号或密码错误"})", "application/json", "账号或密码错误"},
      {R"({"detail":[{"loc":["body","page"],"msg":"应为整数"},{"loc":["query","q"],"msg":"过长"}]})",
       "application/json; charset=utf-8", "page: 应为整数\nq: 过长"},
      {R"({"detail":""})", "application/json", R"({"detail":""})"},
      {"Internal Server Error", "text/plain", "Internal Server Error"},
      {"{not json", "application/json", "{not json"},
  };
  for (const auto& c : cases) EXPECT_EQ(Api::error_text(c.body, c.type), c.want) << c.body;
}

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
  int answers = 0;
  QObject ctx;
  client::api().post("/api/login", {{"username", "admin"}, {"password", "wrong-password"}}, &ctx,
                     [&](const ApiResult& r) { login = r, ++answers; });
  client::api().get("/api/health", {}, &ctx, [&](const ApiResult& r) { health = r, ++answers; });
  client::api().token = QString::fromStdString(service.admin_token());
  client::api().get("/api/residents", {{"page", "x"}}, &ctx,
                    [&](const ApiResult& r) { bad_type = r, ++answers; });
  ASSERT_TRUE(wait_until([&] { return answers == 3; }));
  EXPECT_FALSE(login.ok);
  EXPECT_EQ(login.status, 400);
  EXPECT_EQ(login.error, "账号或密码错误");
  EXPECT_TRUE(health.ok);
  EXPECT_EQ(bad_type.status, 422);
  EXPECT_TRUE(bad_type.error.startsWith("page")) << bad_type.error.toStdString();
}

TEST_F(ApiAgainstService, AnswerForADestroyedContextIsDropped) {
  client::api().base = base_url(service);
  bool called = false;
  auto ctx = std::make_unique<QObject>();
  client::api().get("/api/health", {}, ctx.get(), [&](const ApiResult&) { called = true; });
  ctx.reset();
  pump(300);
  EXPECT_FALSE(called);
  // Nobody reads the answer any more: the request is aborted and freed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(client::api().pending_replies(), 0);
}

TEST(ApiUnreachable, ConnectionFailureIsAnError) {
  client::api().base = "http://127.0.0.1:9";
  ApiResult r;
  bool done = false;
  QObject ctx;
  client::api().get("/api/health", {}, &ctx, [&](const ApiResult& a) { r = a, done = true; });
  ASSERT_TRUE(wait_until([&] { return done; }));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.isEmpty());
}

}  // namespace
}  // namespace tamsu::testing
