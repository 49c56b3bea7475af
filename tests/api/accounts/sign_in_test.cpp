// Sign-in, tokens, role gates, masking and the operation log.
#include <gtest/gtest.h>
#include <jwt.h>

#include <cstdlib>
#include <ctime>

#include "api/shared/kit.h"
#include "api/shared/masking.h"
#include "api/shared/op_log.h"
#include "api/shared/passwords.h"
#include "api/shared/token_secret.h"
#include "api/shared/tokens.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::testing {
namespace {

// Checks who gets in and what they then see: sign-in, the two kinds of signed token, the operation
// log and the masking of numbers. Tokens that must be refused are made by sign_with() and
// b64url(), so they can carry claims, algorithms and keys that the service's own functions would
// not produce. The signing secret is shared by the whole process rather than held by a test's
// service, so a test that replaces it has to put it back. The masking test at the end needs
// neither a service nor a database.
std::string bearer_get(const TestService& svc, const std::string& path, const std::string& authorization) {
  return std::to_string(svc.raw("GET", path, "", {{"Authorization", authorization}}).status);
}

// Signs the claims exactly as given and adds none, which is what lets the tests leave out the
// expiry or the subject. The algorithm and key must be set before encoding, because encoding is
// what signs.
std::string sign_with(jwt_alg_t alg, const std::string& key, const json& claims) {
  jwt_t* t = nullptr;
  jwt_new(&t);
  jwt_add_grants_json(t, claims.dump().c_str());
  jwt_set_alg(t, alg, key.empty() ? nullptr : reinterpret_cast<const unsigned char*>(key.data()),
              static_cast<int>(key.size()));
  char* s = jwt_encode_str(t);
  // An encoding failure becomes an empty string. The library's buffer is copied here because it is
  // freed on the next line.
  std::string out = s ? s : "";
  std::free(s);
  jwt_free(t);
  return out;
}

std::string b64url(const std::string& in) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned val = 0;
  // Counts the bits waiting in val, less six, so zero or more means a full 6-bit group is ready.
  // Three bytes give four characters and bring it back to -6. Older bits shifted out of the
  // unsigned val do no harm, as only the low ones are still used.
  int bits = -6;
  for (unsigned char c : in) {
    val = (val << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(tbl[(val >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  // Two or four bits are left over and are filled up with zeros: the single byte "a" (97) gives
  // 'Y' in the loop and 'Q' here. No '=' is added, because the parts of a JWT carry no padding.
  if (bits > -6) out.push_back(tbl[((val << 8) >> (bits + 8)) & 0x3F]);
  return out;
}

// Keeps no ready token, unlike the account tests, since signing in is itself under test here.
class SignInTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::mysql && !mysql_available()) GTEST_SKIP() << "no MariaDB test server";
    svc_ = std::make_unique<TestService>(GetParam());
  }
  std::unique_ptr<TestService> svc_;
};

TEST_P(SignInTest, AdminSignsInWithTheInitialPasswordAndMustChangeIt) {
  auto r = svc_->post("/api/login",
                      {{"username", "  admin "}, {"password", svc_->config().initial_admin_password}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["must_change_password"].get<bool>());
  EXPECT_EQ(r.body["user"]["username"], "admin");
  EXPECT_EQ(r.body["user"]["role"], "admin");
  // The first administrator becomes a finance clerk once (promotion on first sign-in).
  EXPECT_EQ(r.body["user"]["is_reimburse_clerk"], true);
  // These two flags are JSON booleans here, while the account list gives the same flags as 0 and
  // 1, so clients cannot treat the two answers alike.
  EXPECT_EQ(r.body["user"]["has_portal_pin"], false);
  EXPECT_EQ(r.body["org"]["village_name"], "本村（单机版）");
  EXPECT_EQ(r.body["org"]["display_title"], "本村（单机版）");
  EXPECT_EQ(r.body["org"]["subtitle"], "塔穗系统");
  EXPECT_TRUE(r.body["org"]["office_lat"].is_null());
  EXPECT_EQ(r.body["org"]["office_label"], "村委会");

  auto me = svc_->get("/api/me", r.body["token"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["user"]["username"], "admin");
  EXPECT_EQ(me.body["user"]["is_reimburse_clerk"], true);
  // The user object reports whether a PIN exists and must not carry its hash.
  EXPECT_FALSE(me.body["user"].contains("portal_pin_hash"));

  auto logs = svc_->get("/api/op_logs?action=login", r.body["token"]);
  ASSERT_EQ(logs.status, 200);
  // Exactly one row: the sign-in above is logged, and the calls made with its token add no further
  // login row.
  EXPECT_EQ(logs.body["total"], 1);
  EXPECT_EQ(logs.body["items"][0]["target_type"], "user");
  EXPECT_EQ(logs.body["items"][0]["username"], "admin");
}

TEST_P(SignInTest, WrongPasswordUnknownOrDisabledAccountGetOneMessage) {
  svc_->add_user("clerk", "staff");
  // The last argument is the status, 0 for disabled. This account is tried with its correct
  // password below, so its refusal comes from the status alone.
  svc_->add_user("gone", "staff", 0);
  struct Case {
    std::string user, pw;
  } cases[] = {{"admin", "wrong-password"},
               {"nobody", kTestPassword},
               {"gone", kTestPassword},
               {"clerk", kTestPassword + std::string("x")}};
  for (const auto& c : cases) {
    auto r = svc_->post("/api/login", {{"username", c.user}, {"password", c.pw}});
    // The same status and text for each cause, so an answer does not tell whether the name exists
    // or is disabled.
    EXPECT_EQ(r.status, 400) << c.user;
    EXPECT_EQ(r.body["detail"], "账号或密码错误") << c.user;
  }
  // The blanks around a password are no part of it.
  EXPECT_EQ(svc_->post("/api/login", {{"username", "clerk"}, {"password", std::string(" ") + kTestPassword}})
                .status,
            200);
  auto ok = svc_->post("/api/login", {{"username", "clerk"}, {"password", kTestPassword}});
  ASSERT_EQ(ok.status, 200);
  EXPECT_FALSE(ok.body["must_change_password"].get<bool>());

  auto missing = svc_->post("/api/login", {{"username", "admin"}});
  // A missing field is a malformed request and gets 422 with the field's location, not the 400 for
  // wrong credentials.
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body["detail"][0]["loc"], json({"body", "password"}));
}

TEST_P(SignInTest, StaffWithTheInitialAdministratorPasswordMustChangeIt) {
  const std::string initial = svc_->config().initial_admin_password;
  auto id = svc_->add_user("weak", "staff");
  db::write(svc_->db(), [&](db::Connection& c) {
    // The hash is written directly to give a staff account this password. The demand to change it
    // therefore follows from the password and not from the role.
    c.exec("UPDATE users SET password_hash=%s WHERE id=%s", {auth::hash_password(initial), id});
  });
  auto r = svc_->post("/api/login", {{"username", "weak"}, {"password", initial}});
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.body["must_change_password"].get<bool>());
}

TEST_P(SignInTest, RefusedTokens) {
  const std::string secret = auth::get_secret();
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const json claims = {{"sub", "1"}, {"username", "admin"}, {"role", "admin"}, {"exp", now + 3600}};
  const std::string valid = auth::create_token(1, "admin", "admin");
  // The control for the cases below: an untouched token passes, so each refusal comes from the one
  // thing that was altered.
  ASSERT_EQ(bearer_get(*svc_, "/api/me", "Bearer " + valid), "200");

  // The payload of a valid token, edited to another account.
  std::string edited = valid;
  {
    auto p1 = edited.find('.'), p2 = edited.find('.', p1 + 1);
    json other = claims;
    other["sub"] = "2";
    // Replaces the middle part and keeps the header and the signature. The first piece includes
    // the first dot and the last piece starts at the second, so the result is well formed but its
    // signature belongs to the old payload.
    edited = edited.substr(0, p1 + 1) + b64url(other.dump()) + edited.substr(p2);
  }
  // HS512 is refused even with the right secret, so the algorithm is fixed to HS256 and not taken
  // from the token's header. An unlock token, or one with any other type, is signed correctly but
  // must not serve as a sign-in.
  struct Case {
    std::string name, token;
  } cases[] = {
      {"alg none", b64url(R"({"alg":"none","typ":"JWT"})") + "." + b64url(claims.dump()) + "."},
      {"other key", sign_with(JWT_ALG_HS256, "another-secret", claims)},
      {"HS512 with our secret", sign_with(JWT_ALG_HS512, secret, claims)},
      {"expired", sign_with(JWT_ALG_HS256, secret, json{{"sub", "1"}, {"exp", now - 5}})},
      {"no exp", sign_with(JWT_ALG_HS256, secret, json{{"sub", "1"}})},
      {"no sub", sign_with(JWT_ALG_HS256, secret, json{{"exp", now + 3600}})},
      {"non-numeric sub", sign_with(JWT_ALG_HS256, secret, json{{"sub", "abc"}, {"exp", now + 3600}})},
      {"edited payload", edited},
      {"garbage", "not-a-token"},
      {"an unlock token", auth::create_portal_unlock_token(1)},
      {"a token of any other type",
       sign_with(JWT_ALG_HS256, secret, json{{"sub", "1"}, {"typ", "other"}, {"exp", now + 3600}})},
  };
  for (const auto& c : cases) {
    auto r = svc_->raw("GET", "/api/me", "", {{"Authorization", "Bearer " + c.token}});
    EXPECT_EQ(r.status, 401) << c.name;
    EXPECT_EQ(r.body["detail"], "登录已失效") << c.name;
  }

  // A header that carries no bearer token is told apart from a bad token: the status is 401 both
  // times, but the message says "not signed in" rather than "no longer valid".
  for (const std::string& h :
       {std::string("Basic YWRtaW46eA=="), std::string("Bearer "), std::string("Bearer")}) {
    auto r = svc_->raw("GET", "/api/me", "", {{"Authorization", h}});
    EXPECT_EQ(r.status, 401) << h;
    EXPECT_EQ(r.body["detail"], "未登录") << h;
  }
  EXPECT_EQ(svc_->get("/api/me").body["detail"], "未登录");

  // A valid token with bytes after a NUL: the whole header value counts.
  EXPECT_TRUE(auth::verify_token(valid).has_value());
  // The explicit length keeps the NUL and the four letters after it. Code reading the token as a C
  // string would stop at the NUL and see only the valid part.
  EXPECT_FALSE(auth::verify_token(valid + std::string("\0junk", 5)).has_value());
  EXPECT_FALSE(auth::verify_token(valid + " ").has_value());

  // A token signed before the secret was replaced.
  auth::set_secret("a-new-secret-for-this-test");
  auto r = svc_->get("/api/me", valid);
  // Restored before the answer is checked, since the secret outlives this test and later ones sign
  // with it.
  auth::set_secret(secret);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body["detail"], "登录已失效");
}

TEST_P(SignInTest, UnlockTokensHoldForTheirAccountAloneAndForFourHours) {
  const std::string secret = auth::get_secret();
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // No account with id 7 is set up: issuing and verifying an unlock token use only the id and the
  // secret.
  const std::string token = auth::create_portal_unlock_token(7);
  EXPECT_TRUE(auth::verify_portal_unlock_token(token, 7));
  {
    // The claims are the ones the clients and other services of the office read.
    jwt_t* raw = nullptr;
    // Decoded with the library itself and not with the service's verifier, so the claims are
    // checked independently. Fatal, because raw is used right after.
    ASSERT_EQ(jwt_decode(&raw, token.c_str(), reinterpret_cast<const unsigned char*>(secret.data()),
                         static_cast<int>(secret.size())),
              0);
    EXPECT_STREQ(jwt_get_grant(raw, "sub"), "7");
    EXPECT_STREQ(jwt_get_grant(raw, "typ"), "portal_unlock");
    // The clock was read just before the token was made, so the expiry may fall slightly after now
    // + 14400 seconds; the margin of 5 allows for that.
    EXPECT_NEAR(static_cast<double>(jwt_get_grant_int(raw, "exp")), static_cast<double>(now + 4 * 3600), 5);
    jwt_free(raw);
  }
  auto unlock = [&](const json& claims) { return sign_with(JWT_ALG_HS256, secret, claims); };
  // Most rows differ from a good token in one respect. The first uses the valid token for account
  // 8, which shows that the subject is compared with the user passed in.
  struct Case {
    std::string name, token;
    std::int64_t user;
  } refused[] = {
      {"another account's", token, 8},
      {"empty", "", 7},
      {"a sign-in token", auth::create_token(7, "clerk", "staff"), 7},
      {"expired", unlock({{"sub", "7"}, {"typ", "portal_unlock"}, {"exp", now - 5}}), 7},
      {"no type", unlock({{"sub", "7"}, {"exp", now + 3600}}), 7},
      {"another type", unlock({{"sub", "7"}, {"typ", "portal"}, {"exp", now + 3600}}), 7},
      {"no sub", unlock({{"typ", "portal_unlock"}, {"exp", now + 3600}}), 7},
      {"HS512",
       sign_with(JWT_ALG_HS512, secret, {{"sub", "7"}, {"typ", "portal_unlock"}, {"exp", now + 3600}}), 7},
      {"another key",
       sign_with(JWT_ALG_HS256, "another-secret",
                 {{"sub", "7"}, {"typ", "portal_unlock"}, {"exp", now + 3600}}),
       7},
      {"cut off", token.substr(0, token.size() - 3), 7},
  };
  for (const auto& c : refused) EXPECT_FALSE(auth::verify_portal_unlock_token(c.token, c.user)) << c.name;
  // A new secret ends every unlock.
  auth::set_secret("a-new-secret-for-this-test");
  // The result is kept and judged only after the old secret is back in place.
  const bool after_renewal = auth::verify_portal_unlock_token(token, 7);
  auth::set_secret(secret);
  EXPECT_FALSE(after_renewal);
}

// The token stays correctly signed and unexpired throughout, so the refusal shows that the account
// is read on each call. A disabled and a deleted account get the same message.
TEST_P(SignInTest, DisabledOrRemovedAccountIsRefusedOnItsNextCall) {
  auto id = svc_->add_user("soon-off", "staff");
  const std::string token = auth::create_token(id, "soon-off", "staff");
  EXPECT_EQ(svc_->get("/api/me", token).status, 200);
  db::write(svc_->db(), [&](db::Connection& c) { c.exec("UPDATE users SET status=0 WHERE id=%s", {id}); });
  auto r = svc_->get("/api/me", token);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body["detail"], "账号不可用");
  db::write(svc_->db(), [&](db::Connection& c) { c.exec("DELETE FROM users WHERE id=%s", {id}); });
  EXPECT_EQ(svc_->get("/api/me", token).body["detail"], "账号不可用");
}

TEST_P(SignInTest, OperationLogCutsDetailsAndListsNewestFirst) {
  const auto& shared = svc_->service().shared();
  std::string long_detail;
  // Each of these characters takes three bytes in UTF-8. The cut is at 500 characters, so 1500 of
  // the 1800 bytes remain; a cut at 500 bytes would split a character.
  for (int i = 0; i < 600; ++i) long_detail += "户";
  shared.write_log(1, "create", "house", 7, long_detail);
  // A row without a user or target must still be listed, with a null user name, so the list cannot
  // drop rows that match no account.
  shared.write_log(std::nullopt, "export", "residents", std::nullopt, "100% 导出");
  shared.write_log(1, "update", "house", 7, "门牌_变更");
  const std::string admin = svc_->admin_token();

  auto all = svc_->get("/api/op_logs", admin);
  ASSERT_EQ(all.status, 200);
  // Three rows exactly, so getting the administrator token just before has added none.
  ASSERT_EQ(all.body["total"], 3);
  EXPECT_EQ(all.body["items"][0]["action"], "update");
  EXPECT_EQ(all.body["items"][2]["detail"].get<std::string>(), long_detail.substr(0, 500 * 3));
  EXPECT_TRUE(all.body["items"][1]["username"].is_null());
  const std::string created = all.body["items"][0]["created_at"];
  EXPECT_EQ(created.size(), 19u) << created;
  EXPECT_EQ(created[10], ' ');

  // "%" and "_" are wildcards in SQL LIKE and would match all three rows; a count of 1 shows they
  // are searched for literally. "admin" finds its two rows by user name, text and action filters
  // narrow together, and total counts all matches and not just the page.
  struct Case {
    std::string query;
    int total;
  } cases[] = {{"q=%25", 1},
               {"q=_", 1},
               {"q=admin", 2},
               {"q=%E7%B3%BB%E7%BB%9F", 2},
               {"action=export", 1},
               {"q=house&action=update", 1},
               {"page=2&page_size=2", 3}};
  for (const auto& c : cases) {
    auto r = svc_->get("/api/op_logs?" + c.query, admin);
    ASSERT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.body["total"], c.total) << c.query;
  }
  // Three rows in pages of two leave one for the second page.
  EXPECT_EQ(svc_->get("/api/op_logs?page=2&page_size=2", admin).body["items"].size(), 1u);
  EXPECT_EQ(svc_->get("/api/op_logs?page=99999999999999999", admin).body["items"].size(), 0u);
  // Both numbers start at 1, and a page size of 201 is refused rather than lowered to a limit.
  for (const char* bad : {"page=0", "page_size=0", "page_size=201", "page=x"})
    EXPECT_EQ(svc_->get(std::string("/api/op_logs?") + bad, admin).status, 422) << bad;
}

TAMSU_ON_BOTH_ENGINES(SignInTest);

TEST(Masking, IdentityAndMobileNumbers) {
  // An identity number keeps its first and last four characters with one star for each between
  // them, so 18 digits get 10 stars and 15 get 7. A phone number keeps three and four around a
  // fixed four stars, whatever its length. Seven characters are too few for the first rule and
  // just enough for the second; six stay as they are in both. The flag turns masking off.
  struct Case {
    std::string value;
    bool online;
    std::string id_card, phone;
  } cases[] = {
      {"430102199001011234", false, "4301**********1234", "430****1234"},
      {"430102900101123", false, "4301*******1123", "430****1123"},
      {"13812345678", false, "1381***5678", "138****5678"},
      {"1234567", false, "1234567", "123****4567"},
      {"123456", false, "123456", "123456"},
      {"", false, "", ""},
      {"430102199001011234", true, "430102199001011234", "430102199001011234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth::mask_id_card(c.value, c.online), c.id_card) << c.value;
    EXPECT_EQ(auth::mask_phone(c.value, c.online), c.phone) << c.value;
  }
  // Viewers never see plain values; others when they ask.
  auto user = [](const char* role) { return CurrentUser::from_record(json{{"id", 1}, {"role", role}}); };
  EXPECT_FALSE(user("viewer").can_see_plain(true));
  EXPECT_TRUE(user("staff").can_see_plain(true));
  // The role alone is not enough: an administrator who does not ask gets masked values too.
  EXPECT_FALSE(user("admin").can_see_plain(false));
}

}  // namespace
}  // namespace tamsu::testing
