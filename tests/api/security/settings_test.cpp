// The organisation's settings, one's own password, the security status and
// the token secret, as an administrator and the other roles use them.
#include <gtest/gtest.h>

#include "api/shared/token_secret.h"
#include "api/shared/tokens.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

// These tests send settings, password and secret changes through the routes and compare the
// answers with the rows left in app_settings and op_logs. Tables of refused requests come first
// where a route has several checks; they change nothing, so the accepted request after them starts
// from a known state. Once the token secret has changed, the administrator's first token is
// refused, and any later request needs a token from a new sign-in.
class SettingsRoutes : public ServiceTest {
 protected:
  // A missing row, a NULL and an empty value all come back as an empty string, so comparing with
  // "" shows that nothing is set, not which of the three it was.
  std::string stored(const std::string& key) {
    auto rows = sql_rows("SELECT v FROM app_settings WHERE k=%s", {key});
    return rows.empty() || rows[0]["v"].is_null() ? "" : rows[0]["v"].get<std::string>();
  }
  // Signs in through the real route, so it also proves that the password is accepted. Without a
  // token in the answer it returns an empty string.
  std::string token_of(const std::string& user, const std::string& password) {
    auto r = svc().post("/api/login", {{"username", user}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("token", "");
  }
};

TEST_P(SettingsRoutes, OrganisationIsPublicAndTitledByTheVillageName) {
  // Without a village name the system's name is the title. Once a name is saved it becomes the
  // title, and the system's name moves to the subtitle.
  sql_exec("DELETE FROM app_settings WHERE k=%s", {"village_name"});
  auto r = svc().get("/api/org");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["display_title"], "塔穗系统");
  EXPECT_EQ(r.body["subtitle"], "社区户籍 · 专项档案 · 内网办公");
  EXPECT_EQ(r.body["office_label"], "村委会");
  EXPECT_TRUE(r.body["office_lat"].is_null());

  // The blanks around the name are trimmed before it is stored, shown or logged.
  auto put = svc().put("/api/org", {{"village_name", "  塔穗村 "}, {"village_intro", "概况"}}, admin_);
  ASSERT_EQ(put.status, 200) << put.raw;
  EXPECT_EQ(put.body["ok"], true);
  EXPECT_EQ(put.body["display_title"], "塔穗村");
  EXPECT_EQ(put.body["subtitle"], "塔穗系统");
  EXPECT_EQ(svc().get("/api/org").body["village_intro"], "概况");
  EXPECT_EQ(last_log()["detail"], "village_name=塔穗村;office=clear");
  // Stored positions that cannot be read, or lie out of range, are null.
  for (const char* lat : {"abc", "95.0000000"}) {
    sql_exec("UPDATE app_settings SET v=%s WHERE k=%s", {lat, "office_lat"});
    // This longitude is valid by itself, yet both values must come back null: half a position is
    // never shown.
    sql_exec("UPDATE app_settings SET v=%s WHERE k=%s", {"112.5", "office_lng"});
    auto o = svc().get("/api/org").body;
    EXPECT_TRUE(o["office_lat"].is_null() && o["office_lng"].is_null()) << lat;
  }
}

TEST_P(SettingsRoutes, OrganisationChangesAreCheckedAndReplaceEveryKey) {
  struct Case {
    json body;
    int status;
    std::string detail;  // for 400s
  };
  // Input of the wrong shape (empty, too long, missing, an array) gets 422, while a broken rule
  // gets 400 with a message. So "" is a 422, but three blanks pass the first check and fail after
  // trimming. In the fourth 400 case the latitude 20 is fine and only the longitude, just below
  // -180, is refused.
  const Case cases[] = {
      {{{"village_name", "   "}}, 400, "请填写村名"},
      {{{"village_name", ""}}, 422, ""},
      {{{"village_name", std::string(81 * 3, 'a')}}, 422, ""},
      {{{"village_code", "x"}}, 422, ""},
      {{{"village_name", "村"}, {"office_lat", 28.1}}, 400, "村委会经纬度需同时填写或同时清空"},
      {{{"village_name", "村"}, {"office_lat", 90.5}, {"office_lng", 112}}, 400, "村委会坐标无效"},
      {{{"village_name", "村"}, {"office_lat", 20}, {"office_lng", -180.01}}, 400, "村委会坐标无效"},
      {{{"village_name", "村"}, {"office_lat", json::array()}, {"office_lng", 1}}, 422, ""},
  };
  for (const auto& c : cases) {
    auto r = svc().put("/api/org", c.body, admin_);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.raw;
    if (c.status == 400) EXPECT_EQ(r.body["detail"], c.detail) << c.body.dump();
  }

  // 90 and -180 are the outermost values allowed. An overlong code or introduction is not refused
  // but cut, here from 50 to 40 and from 2,100 to 2,000 characters.
  auto ok = svc().put("/api/org",
                      {{"village_name", "塔穗村"},
                       {"village_code", std::string(50, '7')},
                       {"village_intro", std::string(2100, 'i')},
                       {"office_lat", 90},
                       {"office_lng", -180}},
                      admin_);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  // Positions are stored as text with seven decimals, while the answer gives numbers and the log a
  // short form.
  EXPECT_EQ(stored("office_lat"), "90.0000000");
  EXPECT_EQ(stored("office_lng"), "-180.0000000");
  EXPECT_EQ(stored("village_code"), std::string(40, '7'));
  EXPECT_EQ(stored("village_intro").size(), 2000u);
  EXPECT_EQ(ok.body["office_lat"], 90.0);
  EXPECT_EQ(last_log()["detail"], "village_name=塔穗村;office=90,-180");
  auto log = last_log();
  EXPECT_EQ(log["action"], "update");
  EXPECT_EQ(log["target_type"], "settings");
  EXPECT_TRUE(log["target_id"].is_null());

  // A body without code, introduction or position clears them.
  ASSERT_EQ(svc().put("/api/org", {{"village_name", "塔穗村"}}, admin_).status, 200);
  // Since each save replaces everything, a client that changes only the name must send the other
  // fields again to keep them.
  EXPECT_EQ(stored("office_lat"), "");
  EXPECT_EQ(stored("village_code"), "");
  EXPECT_EQ(stored("village_intro"), "");
  EXPECT_TRUE(svc().get("/api/org").body["office_lng"].is_null());
}

TEST_P(SettingsRoutes, PasswordChangeChecksInOrderAndKeepsIssuedTokens) {
  svc().add_user("clerk", "staff");
  const std::string clerk = token_of("clerk", kTestPassword);
  struct Case {
    std::string old_pw, new_pw;
    int status;
    std::string detail;
  };
  // The old password is checked before the rule on weak ones, as the second case breaks both.
  // Length is checked twice: "abc" is too short as sent (422), while "  abcde   " below has ten
  // characters and fails only when trimmed to five (400).
  const Case cases[] = {
      {"wrong-one", "another-1", 400, "原密码不正确"},
      {"wrong-one", "admin123", 400, "原密码不正确"},
      {kTestPassword, "abc", 422, ""},
      {kTestPassword, "     ", 422, ""},
      {kTestPassword, kTestPassword, 400, "新密码不能与原密码相同"},
      {kTestPassword, "admin123", 400, "请勿使用默认弱密码"},
      {kTestPassword, std::string(80, 'p'), 400, ""},
  };
  for (const auto& c : cases) {
    auto r = svc().post("/api/me/password", {{"old_password", c.old_pw}, {"new_password", c.new_pw}}, clerk);
    EXPECT_EQ(r.status, c.status) << c.old_pw << " → " << c.new_pw << ": " << r.raw;
    // An empty detail means that only the status is compared.
    if (!c.detail.empty()) EXPECT_EQ(r.body["detail"], c.detail) << c.new_pw;
  }
  EXPECT_EQ(svc().post("/api/me/password", {{"old_password", kTestPassword}}, clerk).status, 422);

  // The blanks around a password are no part of it, here as at sign-in.
  EXPECT_EQ(
      svc()
          .post("/api/me/password", {{"old_password", kTestPassword}, {"new_password", "  abcde   "}}, clerk)
          .body["detail"],
      "新密码至少 6 位");
  // Both values are trimmed first, so they match the current password and then each other.
  EXPECT_EQ(svc()
                .post("/api/me/password",
                      {{"old_password", " " + std::string(kTestPassword)},
                       {"new_password", kTestPassword + std::string("  ")}},
                      clerk)
                .body["detail"],
            "新密码不能与原密码相同");
  auto ok = svc().post("/api/me/password", {{"old_password", kTestPassword}, {"new_password", " new-pw-2 "}},
                       clerk);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body, json({{"ok", true}}));
  EXPECT_EQ(svc().get("/api/me", clerk).status, 200) << "tokens already issued stay valid";
  EXPECT_FALSE(token_of("clerk", "new-pw-2").empty());
  EXPECT_FALSE(token_of("clerk", " new-pw-2 ").empty());
  // One character short of the new password; a failed sign-in answers 400, not 401.
  EXPECT_EQ(svc().post("/api/login", {{"username", "clerk"}, {"password", "new-pw-"}}).status, 400);
  auto log = sql_rows("SELECT user_id, target_id, detail FROM op_logs WHERE action=%s", {"update"});
  // One entry only: the refused attempts above left none. It names the account as both actor and
  // target.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["detail"], "change_password");
  EXPECT_EQ(log[0]["target_id"], log[0]["user_id"]);
}

TEST_P(SettingsRoutes, StatusTellsTheCallersWeakPasswordAndTheBackupSettings) {
  // Removing the rows brings out the defaults, and lets the plain INSERTs further down add them
  // anew.
  sql_exec("DELETE FROM app_settings WHERE k IN (%s, %s, %s)",
           {"jwt_secret", "last_backup_at", "backup_interval_hours"});
  auto r = svc().get("/api/security/status", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, json({{"must_change_password", true},
                          {"jwt_customized", false},
                          {"last_backup_at", ""},
                          {"backup_interval_hours", 24},
                          {"last_offline_snapshot_at", ""}}));
  // The flag belongs to the caller's account: the administrator still has the default password,
  // the viewer does not.
  EXPECT_EQ(svc().get("/api/security/status", svc().token_for("viewer")).body["must_change_password"], false);
  sql_exec("INSERT INTO app_settings (k, v) VALUES (%s, %s)", {"backup_interval_hours", "6"});
  sql_exec("INSERT INTO app_settings (k, v) VALUES (%s, %s)", {"jwt_secret", "   "});
  r = svc().get("/api/security/status", admin_);
  EXPECT_EQ(r.body["backup_interval_hours"], 6);
  EXPECT_EQ(r.body["jwt_customized"], false) << "a blank secret is none";
  // A stored interval no route writes, unreadable: the default, not a failure.
  sql_exec("UPDATE app_settings SET v=%s WHERE k=%s", {"每天", "backup_interval_hours"});
  r = svc().get("/api/security/status", admin_);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body["backup_interval_hours"], 24);
}

TEST_P(SettingsRoutes, SettingTheSecretTrimsItAndSignsEveryoneOut) {
  struct Case {
    std::string secret;
    int status;
    std::string detail;
  };
  // The second secret has 19 characters as sent but 15 once trimmed, one too few. The third is
  // long enough and is refused for being the placeholder.
  const Case cases[] = {
      {"short", 422, ""},
      {"  abcdefghijklmno  ", 400, "密钥至少 16 位"},
      {"change-me-in-production", 400, "请勿使用占位密钥"},
  };
  for (const auto& c : cases) {
    auto r = svc().put("/api/security/jwt", {{"secret", c.secret}}, admin_);
    EXPECT_EQ(r.status, c.status) << c.secret << ": " << r.raw;
    if (!c.detail.empty()) EXPECT_EQ(r.body["detail"], c.detail);
  }
  const std::string secret = "village-office-secret-2025";
  auto r = svc().put("/api/security/jwt", {{"secret", "  " + secret + " "}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, json({{"ok", true}}));
  EXPECT_EQ(stored("jwt_secret"), secret);
  // The secret in use must equal the stored one; otherwise tokens signed now would fail after a
  // restart.
  EXPECT_EQ(auth::get_secret(), secret);
  auto old = svc().get("/api/me", admin_);
  EXPECT_EQ(old.status, 401);
  EXPECT_EQ(old.body["detail"], "登录已失效");
  // The old token has just been refused, so the status can only be read after signing in again.
  const std::string fresh = token_of("admin", "admin123");
  EXPECT_EQ(svc().get("/api/security/status", fresh).body["jwt_customized"], true);
  EXPECT_EQ(op_logs("settings").back()["detail"], "jwt_secret");
  // The secret is in no answer and no log entry.
  for (const auto& row : op_logs()) EXPECT_EQ(row.dump().find(secret), std::string::npos);
}

TEST_P(SettingsRoutes, RotationSignsEveryoneOutWithoutShowingTheSecret) {
  const std::string before = auth::get_secret();
  auto r = svc().post("/api/security/jwt/rotate", json::object(), admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  // Comparing the whole body proves that the new secret is not in the answer.
  EXPECT_EQ(r.body, json({{"ok", true}}));
  const std::string now = stored("jwt_secret");
  EXPECT_NE(now, before);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix. Its
  // 9 characters leave 32 of the 41 for the rest.
  EXPECT_EQ(now.rfind("DyjchKew@", 0), 0u);
  EXPECT_EQ(now.size(), 41u);
  EXPECT_EQ(auth::get_secret(), now);
  EXPECT_EQ(svc().get("/api/me", admin_).status, 401) << "the caller's own token too";
  const std::string fresh = token_of("admin", "admin123");
  EXPECT_EQ(svc().get("/api/me", fresh).status, 200);
  EXPECT_EQ(op_logs("settings").back()["detail"], "jwt_rotate");
  // The next start takes the stored secret: tokens signed now stay valid.
  svc().restart();
  EXPECT_EQ(svc().get("/api/me", fresh).status, 200);
}

// The TEST_P bodies above run only through this line, once for each database engine.
TAMSU_ON_BOTH_ENGINES(SettingsRoutes);

}  // namespace
}  // namespace tamsu::testing
