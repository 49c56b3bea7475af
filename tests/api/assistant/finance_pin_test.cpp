// The second password and the gate of the finance area: status, unlock with
// its attempt limit, setting one's own PIN, and who the finance routes
// refuse, on both database engines.
#include <gtest/gtest.h>

#include <ctime>

#include "api/assistant/pin_attempts.h"
#include "api/shared/token_secret.h"
#include "tests/api/assistant/finance_fixture.h"

namespace tamsu::assistant {
namespace {

// Tests the unlock at three depths: the attempt counter alone on a clock moved by hand, the PIN
// routes through the service, and a sweep over the router's own list of finance routes. Calls
// carry the sign-in token and, if the Clerk has one, its unlock token; a right PIN posted to
// kUnlock returns the token that the finance routes then ask for. Refusals are compared by status
// and full text, so a change of wording has to be made here too. The counter is kept by account,
// which is why tests add a second clerk to show that others are unaffected.
constexpr const char* kUnlock = "/api/portal/auth/unlock";
constexpr const char* kSetPin = "/api/portal/auth/set-pin";
constexpr const char* kNoUnlock = "请先二次密码登录账本/报账";
constexpr const char* kNoClerk = "无报账员权限，不能使用塔穗账本/报账";

TEST(PinAttempts, FiveWrongInARowCloseTheUnlockForFiveMinutes) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The clock lambda holds now by reference, so adding to now is what moves time for the counter.
  PinAttempts attempts(5, std::chrono::minutes(5), [&] { return now; });
  auto wrong = [&](std::int64_t uid) {
    // begin() returns the seconds still to wait; 0 admits one check, which end() must then close
    // with its result.
    ASSERT_EQ(attempts.begin(uid), 0);
    attempts.end(uid, false);
  };
  for (int i = 0; i < 4; ++i) wrong(7);
  ASSERT_EQ(attempts.begin(7), 0);
  attempts.end(7, true);  // a right PIN starts the count again
  // Five more are needed because of the right PIN before them. Had the four earlier ones still
  // counted, the first of these would close the unlock and the next begin() would not return 0.
  for (int i = 0; i < 5; ++i) wrong(7);
  EXPECT_EQ(attempts.begin(7), 300);
  EXPECT_EQ(attempts.begin(8), 0) << "another account is not held";
  attempts.end(8, true);
  now += std::chrono::seconds(299);
  EXPECT_EQ(attempts.begin(7), 1);
  now += std::chrono::seconds(1);
  EXPECT_EQ(attempts.begin(7), 0) << "the lock has run out";
  // One wrong PIN after the lock ran out. If the old five were still counted, this would lock the
  // account again at once.
  attempts.end(7, false);
  EXPECT_EQ(attempts.begin(7), 0) << "and the count began again";
  attempts.end(7, true);

  // Checks still running count against the limit: a burst of guesses sent
  // at once gets no more than five.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempts.begin(9), 0);
  // The sixth is turned away while five are open. Only that it must wait is checked; the full 300
  // seconds are expected once the five have ended as wrong. A begin() that was refused gets no
  // end().
  EXPECT_GT(attempts.begin(9), 0);
  for (int i = 0; i < 5; ++i) attempts.end(9, false);
  EXPECT_EQ(attempts.begin(9), 300);
}

class FinancePinTest : public FinanceTest {
 protected:
  Reply unlock(const std::string& pin, const Clerk& who) { return post(kUnlock, {{"pin", pin}}, who); }
};

TEST_P(FinancePinTest, StatusSaysWhetherTheAccountMayEnter) {
  auto s = get("/api/portal/auth/status");
  // clerk_ sends a fresh unlock token with this call and unlocked is still false, so the flag does
  // not tell whether that token is good.
  EXPECT_EQ(s.body, json({{"can_access", true}, {"has_portal_pin", true}, {"unlocked", false}}));
  const Clerk plain = add_clerk("not_clerk", "admin", false);
  sql_exec("UPDATE users SET portal_pin_hash='' WHERE id=%s", {plain.id});
  EXPECT_EQ(get("/api/portal/auth/status", plain).body,
            json({{"can_access", false}, {"has_portal_pin", false}, {"unlocked", false}}));
}

TEST_P(FinancePinTest, UnlockGivesAFourHourTokenForTheRightPin) {
  const Clerk no_pin = add_clerk("no_pin", "staff");
  sql_exec("UPDATE users SET portal_pin_hash='' WHERE id=%s", {no_pin.id});
  const Clerk not_clerk = add_clerk("admin_b", "admin", false);
  struct Case {
    std::string pin;
    const Clerk* who;
    int status;
    std::string detail;
  };
  // The first case has the right PIN and still gets 403: the clerk flag is tested before the PIN,
  // and being an administrator does not replace it. Only the last case is a wrong guess at an
  // existing PIN, so the limit stays far off.
  const std::vector<Case> cases = {
      {kTestPin, &not_clerk, 403, "无报账员权限"},
      {"   ", &clerk_, 400, "请输入二次密码"},
      {"", &clerk_, 400, "请输入二次密码"},
      {"1234", &no_pin, 400, "尚未设置二次密码，请先由管理员设置或本人首次设置"},
      {"1357", &clerk_, 400, "二次密码错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    expect_refused(unlock(c.pin, *c.who), c.status, c.detail);
  }
  // The copy starts without an unlock token, so the 200 from the ledger below can only come from
  // the token just issued.
  Clerk signed_in = clerk_;
  signed_in.unlock.clear();
  auto r = unlock(std::string("  ") + kTestPin + " ", signed_in);  // the PIN is trimmed
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["expires_hours"], 4);
  signed_in.unlock = r.body["unlock_token"].get<std::string>();
  EXPECT_EQ(get("/api/portal/ledger/records", signed_in).status, 200);
  const db::Row log = last_log();
  EXPECT_EQ(log["action"], "portal_unlock");
  EXPECT_EQ(log["target_type"], "portal");
  EXPECT_EQ(log["target_id"], clerk_.id);
  EXPECT_EQ(log["detail"], "账本报账二次登录");
}

TEST_P(FinancePinTest, FiveWrongPinsInARowCloseThatAccountsUnlock) {
  for (int i = 0; i < 4; ++i) expect_refused(unlock("0000", clerk_), 400, "二次密码错误");
  EXPECT_EQ(unlock(kTestPin, clerk_).status, 200);  // the count starts again
  for (int i = 0; i < 5; ++i) expect_refused(unlock("0000", clerk_), 400, "二次密码错误");
  const std::string held = "二次密码连续输错次数过多，请 5 分钟后再试";
  // The right PIN is refused as well: while the lock lasts, the answer does not depend on what was
  // typed.
  expect_refused(unlock(kTestPin, clerk_), 429, held);
  // Changing the PIN asks for the old one: that is held too.
  expect_refused(post(kSetPin, {{"pin", "9999"}, {"old_pin", kTestPin}}), 429, held);
  const Clerk other = add_clerk("clerk_b", "staff");
  EXPECT_EQ(unlock(kTestPin, other).status, 200);
}

TEST_P(FinancePinTest, OwnPinNeedsTheOldOneOnceThereIsOne) {
  const Clerk fresh = add_clerk("fresh", "viewer");  // read-only clerks keep a PIN too
  sql_exec("UPDATE users SET portal_pin_hash='' WHERE id=%s", {fresh.id});
  // Length is measured after trimming: " 123 " has five characters but counts as three.
  expect_refused(post(kSetPin, {{"pin", " 123 "}}, fresh), 400, "二次密码至少4位");
  expect_refused(post(kSetPin, {{"pin", std::string(80, '7')}}, fresh), 400, "二次密码不能超过 72 个字节");
  EXPECT_EQ(post(kSetPin, {{"pin", " 1234 "}}, fresh).status, 200);  // the first needs no old one
  EXPECT_EQ(get("/api/portal/auth/status", fresh).body["has_portal_pin"], true);
  const db::Row log = last_log();
  EXPECT_EQ(log["action"], "set_portal_pin");
  EXPECT_EQ(log["target_type"], "user");
  EXPECT_EQ(log["target_id"], fresh.id);
  EXPECT_EQ(log["detail"], "设置二次密码");

  // A missing old PIN and a wrong one get the same words.
  expect_refused(post(kSetPin, {{"pin", "5678"}}, fresh), 400, "请填写正确的原二次密码");
  expect_refused(post(kSetPin, {{"pin", "5678"}, {"old_pin", "4321"}}, fresh), 400, "请填写正确的原二次密码");
  EXPECT_EQ(post(kSetPin, {{"pin", "5678"}, {"old_pin", " 1234"}}, fresh).status, 200);
  expect_refused(unlock("1234", fresh), 400, "二次密码错误");
  EXPECT_EQ(unlock("5678", fresh).status, 200);
  // Tokens given before the change stay valid.
  EXPECT_EQ(get("/api/portal/ledger/records", fresh).status, 200);

  const Clerk not_clerk = add_clerk("nc", "staff", false);
  expect_refused(post(kSetPin, {{"pin", "5678"}, {"old_pin", kTestPin}}, not_clerk), 403, "无报账员权限");
}

// Every route behind the finance gates, against everyone it must refuse.
TEST_P(FinancePinTest, EveryFinanceRouteRefusesAllButAClerkWithItsOwnUnlock) {
  const Clerk other = add_clerk("clerk_b", "staff");
  const Clerk viewer = add_clerk("viewer_clerk", "viewer");
  const Clerk admin = add_clerk("admin_not_clerk", "admin", false);
  Clerk no_header = clerk_, sign_in_token = clerk_, foreign = clerk_, expired = clerk_, rotated = clerk_;
  no_header.unlock.clear();
  sign_in_token.unlock = clerk_.bearer;
  foreign.unlock = other.unlock;
  // The token is issued four hours and one second in the past, so it is just over its life when
  // the service checks it by the real clock.
  auth::set_token_clock([] { return static_cast<std::int64_t>(std::time(nullptr)) - 4 * 3600 - 1; });
  expired.unlock = auth::create_portal_unlock_token(clerk_.id);
  auth::set_token_clock(nullptr);
  const std::string secret = auth::get_secret();
  auth::set_secret("a-secret-of-yesterday-0123456789");
  rotated.unlock = auth::create_portal_unlock_token(clerk_.id);
  // The secret has to be back before any call, or the sign-in tokens made earlier would fail too
  // and the refusals would no longer be about the unlock token.
  auth::set_secret(secret);
  struct Case {
    std::string who;
    const Clerk* as;
    std::string detail;
    bool writes_only = false;
  };
  const std::vector<Case> cases = {
      {"an administrator who is no clerk", &admin, kNoClerk},
      {"no unlock header", &no_header, kNoUnlock},
      {"the sign-in token as unlock token", &sign_in_token, kNoUnlock},
      {"another clerk's unlock token", &foreign, kNoUnlock},
      {"an expired unlock token", &expired, kNoUnlock},
      {"an unlock token from before the secret was renewed", &rotated, kNoUnlock},
      {"a read-only clerk writing", &viewer, "只读账号无写权限", true},
  };
  int routes = 0;
  // Going through the router's own list means a newly added finance route is tested without an
  // edit here, apart from the count at the end.
  for (const auto& route : svc().service().router().routes()) {
    if (route.gate != http::Gate::Finance && route.gate != http::Gate::FinanceWrite) continue;
    if (route.pattern.rfind("/api/portal/", 0) != 0) continue;
    ++routes;
    std::string path;
    // Placeholders become 1, so "/x/{id}" is called as "/x/1". No such record has to exist, as the
    // refusals must come from the gate.
    for (const auto& seg : route.segments) path += "/" + (seg.front() == '{' ? std::string("1") : seg);
    for (const auto& c : cases) {
      if (c.writes_only && route.gate != http::Gate::FinanceWrite) continue;
      SCOPED_TRACE(route.method + " " + route.pattern + ": " + c.who);
      expect_refused(call(route.method, path, json::object(), *c.as), 403, c.detail);
    }
    auto ok = call(route.method, path, json::object(), clerk_);
    // Any answer but 401 and 403 shows that the gate let the clerk through; an empty body may well
    // be refused for its content.
    EXPECT_TRUE(ok.status != 401 && ok.status != 403) << route.pattern << ": " << ok.raw;
    if (route.gate == http::Gate::Finance) {
      EXPECT_EQ(call(route.method, path, nullptr, viewer).status, 200);
    }
  }
  // Without the count, a route that lost its gate would just drop out of the loop unnoticed.
  EXPECT_EQ(routes, 19);  // the cash book's 6 and its audit, the register's 12
}

TAMSU_ON_BOTH_ENGINES(FinancePinTest);

}  // namespace
}  // namespace tamsu::assistant
