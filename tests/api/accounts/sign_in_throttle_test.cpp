// Repeated failed sign-ins are refused for a while, per user name and per
// address, before any password is checked.
#include "api/accounts/sign_in_throttle.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/helpers/test_service.h"

namespace tamsu::accounts {
namespace {

using namespace std::chrono_literals;
using tamsu::testing::TestService;

TEST(SignInThrottle, TenFailuresWithinTenMinutesBlockTheNameOrTheAddress) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  SignInThrottle t(10, 10min, [&] { return now; });
  for (int i = 0; i < 9; ++i) t.failed("admin", "10.0.0.5");
  EXPECT_FALSE(t.blocked("admin", "10.0.0.9"));
  t.failed("admin", "10.0.0.5");
  // The name, from any address; the address, for any name.
  EXPECT_TRUE(t.blocked("admin", "10.0.0.9"));
  EXPECT_TRUE(t.blocked("clerk", "10.0.0.5"));
  EXPECT_FALSE(t.blocked("clerk", "10.0.0.9"));
  // The oldest failures age out of the window.
  now += 10min;
  EXPECT_FALSE(t.blocked("admin", "10.0.0.5"));

  // A correct password clears the name, not the address.
  for (int i = 0; i < 10; ++i) t.failed("clerk", "10.0.0.7");
  t.succeeded("clerk");
  EXPECT_FALSE(t.blocked("clerk", "10.0.0.8"));
  EXPECT_TRUE(t.blocked("other", "10.0.0.7"));
}

TEST(SignInThrottle, TheRouteAnswers429AndLeavesSessionsAlone) {
  TestService svc;
  const std::string admin = svc.admin_token();
  for (int i = 0; i < 10; ++i) {
    auto r = svc.post("/api/login", {{"username", "admin"}, {"password", "wrong-" + std::to_string(i)}});
    ASSERT_EQ(r.status, 400) << i;
  }
  // Even the right password waits now.
  auto r = svc.post("/api/login", {{"username", "admin"}, {"password", svc.config().initial_admin_password}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body["detail"], "尝试过于频繁，请稍后再试");
  // The administrator's signed-in sessions go on.
  EXPECT_EQ(svc.get("/api/me", admin).status, 200);
}

TEST(SignInThrottle, AnUnknownNameCostsAPasswordCheck) {
  TestService svc;
  const auto started = std::chrono::steady_clock::now();
  auto r = svc.post("/api/login", {{"username", "nobody-here"}, {"password", "whatever-1"}});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.status, 400);
  // A bcrypt check of cost 12 takes well over 50 ms on any machine; an
  // answer without one comes back in a few milliseconds.
  EXPECT_GT(took, 50ms);
}

}  // namespace
}  // namespace tamsu::accounts
