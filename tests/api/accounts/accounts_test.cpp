// Account management by administrators: listing, creating and changing
// accounts, the reimbursement-clerk PIN, binding to a committee member, and
// the guards that keep an administrator from locking themselves out.
#include <gtest/gtest.h>

#include <cctype>

#include "api/shared/passwords.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::testing {
namespace {

// Drives the account routes over HTTP against a service that SetUp builds anew for each test, and
// checks both the answer and what was stored. Requests go out with the administrator token from
// SetUp. Results come back through account(), which reads the list route, or through scalar(),
// which reads the database for what the list does not carry, such as log rows. Tests that bind
// members call create_roster() first, because a new service has none. Refusals with a single
// message go through expect_detail(); the 422 answers carry an array of field errors instead and
// are checked in place.
constexpr const char* kPassword = "abc123";

// Callers pass the id from an insert or a create answer, so no test but the role check relies on a
// fixed number.
std::string user_path(std::int64_t id) { return std::string("/api/users/").append(std::to_string(id)); }

// "YYYY-MM-DD HH:MM:SS"
bool is_timestamp(const std::string& s) {
  // Only the shape is compared, not the calendar: "2024-01-05 09:07:30" passes and so would month
  // 99, while "2024-1-5 9:07:30" already fails on its length.
  const std::string shape = "dddd-dd-dd dd:dd:dd";
  if (s.size() != shape.size()) return false;
  // A 'd' in the shape asks for a digit, and any other character must match itself. The cast
  // matters because isdigit is undefined for negative char values, which UTF-8 bytes can be where
  // char is signed.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
  return true;
}

// The parameter is the database engine, so a rule checked here has to hold on both SQL backends.
class AccountRoutes : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so svc_ stays null
    // without being used.
    if (GetParam() == Backend::mysql && !mysql_available()) GTEST_SKIP() << "no MariaDB test server";
    svc_ = std::make_unique<TestService>(GetParam());
    admin_ = svc_->admin_token();
    // Looked up by name, so the tests on the administrator's own account do not depend on which id
    // the service gave it.
    admin_id_ = scalar("SELECT id FROM users WHERE username=%s", {"admin"});
  }

  // Returns the first column of the first row as an integer, so queries should select one integer
  // column. No row gives -1, which cannot be confused with a count of 0.
  std::int64_t scalar(const std::string& sql, const db::Params& args = {}) const {
    return db::read(svc_->db(), [&](db::Connection& c) {
      auto row = c.query_one(sql, args);
      return row ? row->begin()->get<std::int64_t>() : -1;
    });
  }
  std::int64_t log_rows() const { return scalar("SELECT COUNT(*) AS n FROM op_logs"); }

  json accounts() const {
    // The expectation does not stop the test: after a failed request the caller gets an empty
    // array if the answer has no items, and the raw answer is already in the failure message.
    auto r = svc_->get("/api/users", admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("items", json::array());
  }
  // Fetches the whole list on every call and returns a copy. A test that changes an account must
  // call this again to see the change.
  json account(std::int64_t id) const {
    for (const auto& item : accounts())
      if (item["id"] == id) return item;
    // Records a failure and carries on, since a function with a return value cannot use the fatal
    // assertions. The empty object only lets the caller finish.
    ADD_FAILURE() << "no account " << id;
    return json::object();
  }

  Reply put(std::int64_t id, const json& body) const { return svc_->put(user_path(id), body, admin_); }

  // Members in the roster's table, as the schema steps make it.
  void create_roster() const {
    db::write(svc_->db(), [](db::Connection& c) {
      // The blanks, the empty title and the blank name are the test data: the label and display
      // name tests depend on them, so tidying a row changes what those tests prove.
      const json rows[] = {
          {1, " 张三 ", "主任", "committee"}, {3, "王五", "", "grid"},          {4, "赵六", "队长", "other"},
          {5, "  ", "书记", "committee"},     {6, "钱七", "组长", "stationed"},
      };
      for (const auto& r : rows)
        c.exec("INSERT INTO committee_members (id, name, role_title, team_type) VALUES (%s, %s, %s, %s)",
               {r[0], r[1], r[2], r[3]});
      // Without a team type: the column's default.
      c.exec("INSERT INTO committee_members (id, name, role_title) VALUES (%s, %s, %s)",
             {2, "李四", " 委员 "});
    });
  }

  // Owns the service with its database, so no account, roster or log row carries over from one
  // test to the next.
  std::unique_ptr<TestService> svc_;
  std::string admin_;
  std::int64_t admin_id_ = 0;
};

// A missing detail is read as null, which differs from any string, so an answer without a message
// fails here even when its status is right.
void expect_detail(const Reply& r, int status, const std::string& detail) {
  EXPECT_EQ(r.status, status) << r.raw;
  EXPECT_EQ(r.body.value("detail", json()), detail) << r.raw;
}

// The bodies would pass for an administrator, and an empty update answers 200 for one, so the 403
// can only come from the role. A request with no token at all gets 401 instead.
TEST_P(AccountRoutes, OnlyAdministratorsReachTheRoutes) {
  const std::string staff = svc_->token_for("staff");
  const std::string viewer = svc_->token_for("viewer");
  for (const auto& token : {staff, viewer}) {
    expect_detail(svc_->get("/api/users", token), 403, "需要管理员权限");
    expect_detail(svc_->post("/api/users", {{"username", "x"}, {"password", kPassword}}, token), 403,
                  "需要管理员权限");
    expect_detail(svc_->put("/api/users/1", json::object(), token), 403, "需要管理员权限");
  }
  EXPECT_EQ(svc_->get("/api/users").status, 401);
}

TEST_P(AccountRoutes, ListShowsEveryAccountInIdOrderWithoutSecrets) {
  const std::int64_t staff = svc_->add_user("clerk_li", "staff");
  auto r = svc_->get("/api/users", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& items = r.body["items"];
  // The administrator plus the one account added make two. This must be a fatal assertion, because
  // the lines below index into the array.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["id"], admin_id_);
  const json& item = items[1];
  EXPECT_EQ(item["id"], staff);
  EXPECT_EQ(item["username"], "clerk_li");
  EXPECT_EQ(item["role"], "staff");
  EXPECT_EQ(item["status"], 1);
  EXPECT_EQ(item["is_reimburse_clerk"], 0);
  EXPECT_EQ(item["has_portal_pin"], 0);
  EXPECT_TRUE(item["committee_member_id"].is_null());
  // No roster table yet: the list still answers, without member details.
  EXPECT_EQ(item["cadre_label"], "");
  EXPECT_TRUE(is_timestamp(item["created_at"].get<std::string>())) << item["created_at"];
  // Bcrypt hashes begin with "$2", so searching the raw answer finds one under any field name; the
  // next check also rules out a field that has "hash" in its name.
  EXPECT_EQ(r.raw.find("$2"), std::string::npos) << "a hash leaked";
  EXPECT_EQ(r.raw.find("hash"), std::string::npos);
}

TEST_P(AccountRoutes, CreatedAccountSignsInAndIsLoggedByTheNameAsSent) {
  auto r = svc_->post("/api/users", {{"username", "  zhang  "}, {"password", kPassword}, {"role", "viewer"}},
                      admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const std::int64_t id = r.body["id"];
  // Read back through the list rather than from the create answer, so this checks what was stored:
  // the name has lost its blanks.
  const json item = account(id);
  EXPECT_EQ(item["username"], "zhang");
  EXPECT_EQ(item["display_name"], "zhang");  // no display name and no member: the user name
  EXPECT_EQ(item["role"], "viewer");
  EXPECT_EQ(item["status"], 1);

  auto login = svc_->post("/api/login", {{"username", "zhang"}, {"password", kPassword}});
  EXPECT_EQ(login.status, 200) << login.raw;
  EXPECT_EQ(login.body["user"]["id"], id);

  // The log keeps the name with its blanks although the account was stored as "zhang". Filtering
  // on action, type, id and detail together and expecting 1 rules out both a wrong row and a
  // second one.
  const auto logged = scalar(
      "SELECT COUNT(*) AS n FROM op_logs WHERE action=%s AND target_type=%s AND target_id=%s AND detail=%s",
      {"create", "user", id, "  zhang  "});
  EXPECT_EQ(logged, 1);
}

// Setting a password trims it, and sign-in accepts the typed text either as it is or trimmed. Both
// halves are needed: the trimming for new passwords, the text as typed for hashes made with the
// blanks.
TEST_P(AccountRoutes, APasswordSetAnywhereSignsInWithOrWithoutItsBlanks) {
  auto signs_in = [&](const std::string& user, const std::string& pw) {
    return svc_->post("/api/login", {{"username", user}, {"password", pw}}).status == 200;
  };
  auto r = svc_->post("/api/users", {{"username", "li"}, {"password", " padded-pw1  "}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const std::int64_t id = r.body["id"];
  EXPECT_TRUE(signs_in("li", "padded-pw1"));
  EXPECT_TRUE(signs_in("li", " padded-pw1  "));
  // A tab counts as a blank just as a space does, and the reset ends the old password at once.
  ASSERT_EQ(put(id, {{"password", "\treset-pw2 "}}).status, 200);
  EXPECT_TRUE(signs_in("li", "reset-pw2"));
  EXPECT_FALSE(signs_in("li", "padded-pw1"));
  // Six characters only with the blanks: too short as entered.
  EXPECT_EQ(svc_->post("/api/users", {{"username", "short"}, {"password", "  abc   "}}, admin_).status, 422);
  // Nine characters as sent but three once trimmed, so the minimum length has to be counted after
  // trimming, on update as on create.
  EXPECT_EQ(put(id, {{"password", "   abc   "}}).status, 422);
  // An account whose password was stored with its blanks before still signs in as typed.
  db::write(svc_->db(), [&](db::Connection& c) {
    // Written straight to the table because the routes would trim the password before hashing it.
    c.exec("UPDATE users SET password_hash=%s WHERE id=%s", {auth::hash_password(" old-style "), id});
  });
  EXPECT_TRUE(signs_in("li", " old-style "));
}

TEST_P(AccountRoutes, CreateTakesTheDefaultRoleAndTrimmedDisplayName) {
  auto r = svc_->post("/api/users", {{"username", "wu"}, {"password", kPassword}, {"display_name", " 吴六 "}},
                      admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json item = account(r.body["id"]);
  EXPECT_EQ(item["role"], "staff");
  // Create trims the display name, whereas an update keeps it as sent; the update test below pins
  // that other half.
  EXPECT_EQ(item["display_name"], "吴六");
  EXPECT_EQ(item["is_reimburse_clerk"], 0);
}

// The name is trimmed before it is compared, so " li " collides with "li". The unchanged count
// shows that the refusal left no row behind.
TEST_P(AccountRoutes, DuplicateUserNameIsRefused) {
  svc_->add_user("li", "staff");
  const auto before = scalar("SELECT COUNT(*) AS n FROM users");
  expect_detail(svc_->post("/api/users", {{"username", " li "}, {"password", kPassword}}, admin_), 400,
                "用户名已存在");
  EXPECT_EQ(scalar("SELECT COUNT(*) AS n FROM users"), before);
}

TEST_P(AccountRoutes, ClerkIsCreatedOnlyWithAPin) {
  const json base = {{"password", kPassword}, {"is_reimburse_clerk", true}};
  // Two messages are told apart: no PIN (null, or blank once trimmed) and a PIN that is too short.
  // " 12  " has five characters as sent but two once trimmed, so it passes the field check that
  // answers 422 for "k7z" and is refused afterwards with 400.
  struct Case {
    json pin;
    std::string detail;
  } refused[] = {
      {nullptr, "报账员必须设置二次密码（至少4位）"},
      {"    ", "报账员必须设置二次密码（至少4位）"},  // four characters, but nothing once trimmed
      {" 12  ", "二次密码至少4位"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.pin.dump());
    json body = base;
    body["username"] = "clerk";
    body["portal_pin"] = c.pin;
    expect_detail(svc_->post("/api/users", body, admin_), 400, c.detail);
  }

  json body = base;
  // The refused requests used the same name. Since a taken name is refused, success here also
  // shows that none of them left an account behind.
  body["username"] = "clerk";
  body["portal_pin"] = "4321";
  auto r = svc_->post("/api/users", body, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json item = account(r.body["id"]);
  EXPECT_EQ(item["is_reimburse_clerk"], 1);
  EXPECT_EQ(item["has_portal_pin"], 1);
}

TEST_P(AccountRoutes, MalformedBodiesAreRefusedWithFieldErrors) {
  const std::int64_t staff = svc_->add_user("target", "staff");
  const std::string put_path = user_path(staff);
  const json ok = {{"username", "newbie"}, {"password", kPassword}};
  // Starts from a body that would be accepted and changes only the given fields, so a refusal is
  // due to the field under test. The marker string removes a key, which a null value would not do.
  auto with = [&](const json& changes) {
    json b = ok;
    for (auto& [k, v] : changes.items()) {
      if (v.is_string() && v == "<absent>")
        b.erase(k);
      else
        b[k] = v;
    }
    return b;
  };
  // Each row names the one field the error must point at. "pw9x1" has five characters and "k7z"
  // three, one below the minimum of each. The strings with a NUL are built with an explicit
  // length, since the plain constructor would stop at the NUL and yield a shorter, different
  // value.
  struct Case {
    std::string method;
    std::string path;
    json body;
    std::string field;
  } cases[] = {
      {"POST", "/api/users", with({{"password", "pw9x1"}}), "password"},
      {"POST", "/api/users", with({{"password", "<absent>"}}), "password"},
      {"POST", "/api/users", with({{"username", "<absent>"}}), "username"},
      {"POST", "/api/users", with({{"username", "   "}}), "username"},
      {"POST", "/api/users", with({{"username", std::string(65, 'a')}}), "username"},
      {"POST", "/api/users", with({{"role", "boss"}}), "role"},
      {"POST", "/api/users", with({{"portal_pin", "k7z"}}), "portal_pin"},
      {"POST", "/api/users", with({{"is_reimburse_clerk", "maybe"}}), "is_reimburse_clerk"},
      {"POST", "/api/users", with({{"display_name", json::array({1})}}), "display_name"},
      {"PUT", put_path, {{"password", "pw9x1"}}, "password"},
      {"PUT", put_path, {{"portal_pin", "k7z"}}, "portal_pin"},
      {"PUT", put_path, {{"role", "Admin"}}, "role"},
      {"PUT", put_path, {{"status", "on"}}, "status"},
      {"PUT", put_path, {{"is_reimburse_clerk", json::object()}}, "is_reimburse_clerk"},
      {"PUT", put_path, {{"display_name", std::string(65, 'b')}}, "display_name"},
      // Stored as typed or not at all: bcrypt stops at a NUL byte and reads
      // 72 bytes (six NULs would otherwise make the password "").
      {"POST", "/api/users", with({{"password", std::string(6, '\0')}}), "password"},
      {"POST", "/api/users", with({{"password", std::string("abc123\0xyz", 10)}}), "password"},
      {"POST", "/api/users", with({{"password", std::string(73, 'p')}}), "password"},
      {"POST", "/api/users", with({{"password", std::string(512, 'p')}}), "password"},
      {"POST", "/api/users", with({{"portal_pin", std::string("1234\0", 5)}}), "portal_pin"},
      {"PUT", put_path, {{"password", std::string(600, 'p')}}, "password"},
      {"PUT", put_path, {{"portal_pin", std::string(4, '\0')}}, "portal_pin"},
      {"POST", "/api/users", with({{"portal_pin", std::string(512, '7')}}), "portal_pin"},
      {"PUT", put_path, {{"portal_pin", std::string(73, '7')}}, "portal_pin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body.dump());
    // Sent through raw() because the method varies by row, so the administrator's token has to be
    // put in the header by hand. dump() writes a NUL as an escape, which keeps the body valid
    // JSON.
    auto r = svc_->raw(c.method, c.path, c.body.dump(), {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(r.status, 422) << r.raw;
    ASSERT_TRUE(r.body.is_object() && r.body["detail"].is_array()) << r.raw;
    bool names_field = false;
    // Passes if at least one error is located at ["body", field]; further errors in the same
    // answer do not matter.
    for (const auto& e : r.body["detail"]) names_field = names_field || e["loc"] == json{"body", c.field};
    EXPECT_TRUE(names_field) << r.raw;
    // The refused secret is not echoed back.
    EXPECT_EQ(r.raw.find("pw9x1"), std::string::npos);
    // The two short secrets are unusual strings on purpose: a common one could turn up in the
    // answer by chance and fail the test for no reason.
    EXPECT_EQ(r.raw.find("k7z"), std::string::npos);
  }
  // Still the administrator and "target": no refused POST created an account, and the refused role
  // change below left the role alone.
  EXPECT_EQ(accounts().size(), 2u);
  EXPECT_EQ(account(staff)["role"], "staff");
}

TEST_P(AccountRoutes, UpdateChangesTheSentFieldsAndLogsOnce) {
  const std::int64_t id = svc_->add_user("wang", "staff");
  const auto logs = log_rows();
  auto r = put(id, {{"display_name", " 王五 "}, {"role", "viewer"}, {"status", 0}, {"password", "n3w-pass"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // The inner parentheses are needed: without them the macro would take the comma inside the
  // braces as the end of its argument.
  EXPECT_EQ(r.body, (json{{"ok", true}}));
  const json item = account(id);
  EXPECT_EQ(item["display_name"], " 王五 ");  // a changed name is kept as sent
  EXPECT_EQ(item["role"], "viewer");
  EXPECT_EQ(item["status"], 0);
  // The hash is read from the table because the list route does not give it out.
  const std::string hash = db::read(svc_->db(), [&](db::Connection& c) {
    return c.query_one("SELECT password_hash FROM users WHERE id=%s", {id})
        ->at("password_hash")
        .get<std::string>();
  });
  // Bcrypt salts each hash, so two hashes of one password differ as text; only verification can
  // compare them.
  EXPECT_TRUE(auth::verify_password("n3w-pass", hash));

  // Four fields changed in one request give one log row, not four, and that row has an empty
  // detail.
  EXPECT_EQ(log_rows(), logs + 1);
  EXPECT_EQ(
      scalar("SELECT COUNT(*) AS n FROM op_logs WHERE action=%s AND target_type=%s AND target_id=%s AND "
             "detail=%s",
             {"update", "user", id, ""}),
      1);

  // Any non-zero status enables.
  ASSERT_EQ(put(id, {{"status", 7}}).status, 200);
  // The list shows 1 rather than the 7 that was sent, so status stays a plain 0 or 1 for its
  // readers.
  EXPECT_EQ(account(id)["status"], 1);
}

TEST_P(AccountRoutes, NothingToChangeAnswersOkWithoutALogRow) {
  const std::int64_t id = svc_->add_user("zhao", "staff");
  const json before = account(id);
  const auto logs = log_rows();
  // A null here means the same as leaving the field out, and an unknown field is ignored rather
  // than refused.
  const json bodies[] = {
      json::object(),
      {{"display_name", nullptr},
       {"role", nullptr},
       {"status", nullptr},
       {"password", nullptr},
       {"is_reimburse_clerk", nullptr},
       {"portal_pin", nullptr}},
      {{"portal_pin", "    "}},  // a blank PIN cannot clear the stored one
      {{"unknown_field", 1}},
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.dump());
    auto r = put(id, body);
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body, (json{{"ok", true}}));
  }
  EXPECT_EQ(log_rows(), logs);
  // Compares the whole listed item, so a change to any listed field is caught, not just to those
  // sent.
  EXPECT_EQ(account(id), before);
  // The account is looked up even when there is nothing to change, so an unknown id gets 404 and
  // not the plain ok.
  expect_detail(put(987654, json::object()), 404, "用户不存在");
}

TEST_P(AccountRoutes, AdministratorCannotLockThemselvesOut) {
  expect_detail(put(admin_id_, {{"status", 0}}), 400, "不能停用当前登录账号");
  expect_detail(put(admin_id_, {{"role", "staff"}}), 400, "不能取消自己的管理员角色");
  // The guard holds when the role comes along with a harmless field, so it cannot be passed by
  // bundling changes.
  expect_detail(put(admin_id_, {{"role", "viewer"}, {"display_name", "x"}}), 400, "不能取消自己的管理员角色");
  // Sending the current role and status is allowed: the guard is against losing them, not against
  // naming them, so a form that sends all its fields can be saved.
  EXPECT_EQ(put(admin_id_, {{"role", "admin"}, {"status", 1}, {"display_name", "管理员甲"}}).status, 200);
  const json me = account(admin_id_);
  EXPECT_EQ(me["role"], "admin");
  EXPECT_EQ(me["status"], 1);
  EXPECT_EQ(me["display_name"], "管理员甲");

  // Another administrator may be demoted and disabled.
  const std::int64_t other = svc_->add_user("boss", "admin");
  // Same change, another account: the guard depends on whose account it is, not on its being an
  // administrator's.
  ASSERT_EQ(put(other, {{"role", "staff"}, {"status", 0}}).status, 200);
  EXPECT_EQ(account(other)["role"], "staff");
  EXPECT_EQ(account(other)["status"], 0);
}

// The flag needs a PIN from the request or from storage. A blank PIN counts as none, while " 12  "
// is two characters once trimmed and gets the message for a short one.
TEST_P(AccountRoutes, ClerkFlagOnUpdateNeedsABodyOrStoredPin) {
  const std::int64_t id = svc_->add_user("sun", "staff");
  expect_detail(put(id, {{"is_reimburse_clerk", true}}), 400, "设为报账员时请填写二次密码（至少4位）");
  expect_detail(put(id, {{"is_reimburse_clerk", true}, {"portal_pin", "    "}}), 400,
                "设为报账员时请填写二次密码（至少4位）");
  expect_detail(put(id, {{"is_reimburse_clerk", true}, {"portal_pin", " 12  "}}), 400, "二次密码至少4位");
  EXPECT_EQ(account(id)["is_reimburse_clerk"], 0);

  // A PIN on its own is stored without making the account a clerk.
  ASSERT_EQ(put(id, {{"portal_pin", " 5678 "}}).status, 200);
  EXPECT_EQ(account(id)["has_portal_pin"], 1);
  EXPECT_EQ(account(id)["is_reimburse_clerk"], 0);
  // The stored PIN suffices now.
  ASSERT_EQ(put(id, {{"is_reimburse_clerk", true}}).status, 200);
  EXPECT_EQ(account(id)["is_reimburse_clerk"], 1);
  ASSERT_EQ(put(id, {{"is_reimburse_clerk", false}}).status, 200);
  EXPECT_EQ(account(id)["is_reimburse_clerk"], 0);
  // Taking the flag away keeps the PIN, so the account can be made a clerk again without a new
  // one.
  EXPECT_EQ(account(id)["has_portal_pin"], 1);
}

TEST_P(AccountRoutes, AdministratorsBecomeClerksOnceOnly) {
  // A database from before the promotion, as the service finds it at its
  // next start.
  const std::int64_t boss = svc_->add_user("boss", "admin");
  const std::int64_t staff = svc_->add_user("helper", "staff");
  // Clears the flags and both records of the promotion having run, the setting and the migration
  // row, so that the restart finds it still to be done.
  db::write(svc_->db(), [](db::Connection& c) {
    c.exec("UPDATE users SET is_reimburse_clerk=0");
    c.exec("DELETE FROM app_settings WHERE k='reimburse_clerk_flag_v1'");
    c.exec("DELETE FROM schema_migrations WHERE id='users.admins_are_clerks'");
  });
  const char* marker = "SELECT COUNT(*) AS n FROM app_settings WHERE k=%s AND v=%s";
  // Fatal, because the count of 1 after the restart proves nothing if the marker was there
  // beforehand.
  ASSERT_EQ(scalar(marker, {"reimburse_clerk_flag_v1", "1"}), 0)
      << "the database starts before the promotion";
  // The token in admin_ was signed before this restart and is still used afterwards, so the
  // restart must keep accepting it.
  svc_->restart();

  EXPECT_EQ(account(admin_id_)["is_reimburse_clerk"], 1);
  EXPECT_EQ(account(boss)["is_reimburse_clerk"], 1);
  EXPECT_EQ(account(staff)["is_reimburse_clerk"], 0);
  EXPECT_EQ(scalar(marker, {"reimburse_clerk_flag_v1", "1"}), 1);

  // Un-flagged by an administrator, and a new administrator: neither is
  // promoted again, not even at a later start.
  ASSERT_EQ(put(boss, {{"is_reimburse_clerk", false}}).status, 200);
  const std::int64_t later = svc_->add_user("later_admin", "admin");
  // The second restart is the actual proof of "once": with the marker stored, it must leave the
  // removed flag off and the newer administrator without one.
  svc_->restart();
  EXPECT_EQ(account(boss)["is_reimburse_clerk"], 0);
  EXPECT_EQ(account(later)["is_reimburse_clerk"], 0);
  EXPECT_EQ(account(admin_id_)["is_reimburse_clerk"], 1);
}

// create_roster() is left out on purpose. The text "3" is read as an id and finds no member, while
// "abc" is no id at all and gets a different message.
TEST_P(AccountRoutes, AnEmptyRosterBindsNobody) {
  const std::int64_t id = svc_->add_user("zhou", "staff");
  expect_detail(svc_->post("/api/users",
                           {{"username", "m1"}, {"password", kPassword}, {"committee_member_id", 3}}, admin_),
                400, "所选村干部不存在");
  expect_detail(put(id, {{"committee_member_id", "3"}}), 400, "所选村干部不存在");
  expect_detail(put(id, {{"committee_member_id", "abc"}}), 400, "村干部无效");
  // Naming no member needs no roster.
  for (const json& v : {json(nullptr), json(""), json(" "), json(0), json("0")}) {
    SCOPED_TRACE(v.dump());
    EXPECT_EQ(put(id, {{"committee_member_id", v}}).status, 200);
  }
  // The accepted values above name no member, so the column is null and not 0.
  EXPECT_TRUE(account(id)["committee_member_id"].is_null());
}

TEST_P(AccountRoutes, BoundMemberGivesTheCadreLabel) {
  create_roster();
  // The full label is the team's label, a middle dot, the title, a blank and the name. Member 1 is
  // committee, " 张三 " and "主任", which gives "村委·主任 张三". Without a title the team's label goes as
  // well, so member 3 shows only the name.
  struct Case {
    int member;
    std::string label;
  } cases[] = {
      {1, "村委·主任 张三"},  // names and titles are trimmed
      {2, "村委·委员 李四"},  // no team type: a committee member
      {3, "王五"},            // no title: the name alone
      {4, "队长 赵六"},       // a team type without a label
      {5, ""},                // no name: no label
      {6, "驻村·组长 钱七"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // One account for each member, because a member can be bound to only one account.
    const std::int64_t id = svc_->add_user(std::string("cadre").append(std::to_string(c.member)), "staff");
    ASSERT_EQ(put(id, {{"committee_member_id", c.member}}).status, 200);
    const json item = account(id);
    EXPECT_EQ(item["committee_member_id"], c.member);
    EXPECT_EQ(item["cadre_label"], c.label);
  }
  const json li = account(scalar("SELECT id FROM users WHERE username=%s", {"cadre2"}));
  EXPECT_EQ(li["cadre_name"], "李四");
  // The title comes back as stored, blanks included; only the label is built from trimmed parts.
  EXPECT_EQ(li["cadre_role"], " 委员 ");
  EXPECT_EQ(li["cadre_team_type"], "committee");
}

TEST_P(AccountRoutes, MemberNameFillsAnEmptyDisplayName) {
  create_roster();
  // On create: no display name sent, so the member's trimmed name.
  auto r = svc_->post("/api/users",
                      {{"username", "zs"}, {"password", kPassword}, {"committee_member_id", "1"}}, admin_);
  // The member id was sent as the text "1" and is taken like the number.
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(account(r.body["id"])["display_name"], "张三");

  // On update: only when the stored name is blank and no name is sent.
  const std::int64_t blank = svc_->add_user("blank", "staff");
  // Works as the set-up because an update keeps a display name as sent, so the stored name is now
  // two blanks.
  ASSERT_EQ(put(blank, {{"display_name", "  "}}).status, 200);
  ASSERT_EQ(put(blank, {{"committee_member_id", 2}}).status, 200);
  EXPECT_EQ(account(blank)["display_name"], "李四");

  const std::int64_t named = svc_->add_user("named", "staff");
  ASSERT_EQ(put(named, {{"committee_member_id", 3}}).status, 200);
  EXPECT_EQ(account(named)["display_name"], "named");

  const std::int64_t both = svc_->add_user("both", "staff");
  ASSERT_EQ(put(both, {{"display_name", ""}, {"committee_member_id", 4}}).status, 200);
  // An empty name that was sent still counts as sent, so member 4's name does not replace it.
  EXPECT_EQ(account(both)["display_name"], "");
}

// The refusal names the account that holds the member, on update and on create alike. The check
// has to leave out the account being saved, or saving it unchanged would collide with itself.
TEST_P(AccountRoutes, AMemberIsBoundToOneAccountOnly) {
  create_roster();
  const std::int64_t first = svc_->add_user("first", "staff");
  const std::int64_t second = svc_->add_user("second", "staff");
  ASSERT_EQ(put(first, {{"committee_member_id", 1}}).status, 200);

  expect_detail(put(second, {{"committee_member_id", 1}}), 400, "该村干部已绑定账号「first」");
  expect_detail(
      svc_->post("/api/users", {{"username", "third"}, {"password", kPassword}, {"committee_member_id", 1}},
                 admin_),
      400, "该村干部已绑定账号「first」");
  // Saving the bound account with its own member again is fine.
  EXPECT_EQ(put(first, {{"committee_member_id", 1}, {"display_name", "甲"}}).status, 200);
  EXPECT_TRUE(account(second)["committee_member_id"].is_null());
  EXPECT_EQ(account(first)["committee_member_id"], 1);
}

TEST_P(AccountRoutes, MemberFieldSentEmptyUnbindsWhileOmittedKeeps) {
  create_roster();
  const std::int64_t id = svc_->add_user("qian", "staff");
  // Binds again in each round so that each empty form starts from a bound account. Null unbinds
  // here, although for the other fields it means "not sent".
  for (const json& unbind : {json(""), json("  "), json(0), json(nullptr)}) {
    SCOPED_TRACE(unbind.dump());
    ASSERT_EQ(put(id, {{"committee_member_id", 6}}).status, 200);
    // An update that leaves the member field out; the check below shows the binding is untouched.
    ASSERT_EQ(put(id, {{"display_name", "钱"}}).status, 200);
    EXPECT_EQ(account(id)["committee_member_id"], 6);
    ASSERT_EQ(put(id, {{"committee_member_id", unbind}}).status, 200);
    const json item = account(id);
    EXPECT_TRUE(item["committee_member_id"].is_null());
    EXPECT_EQ(item["cadre_label"], "");
  }
}

TEST_P(AccountRoutes, UnknownOrInvalidMembersAreRefused) {
  create_roster();
  const std::int64_t id = svc_->add_user("feng", "staff");
  // "-1" can be read as an id and is merely not found. A fraction, a boolean and an array are no
  // ids: true is not taken as member 1, nor 1.5 cut down to it.
  struct Case {
    json value;
    std::string detail;
  } cases[] = {
      {999, "所选村干部不存在"}, {"-1", "所选村干部不存在"}, {"abc", "村干部无效"},
      {1.5, "村干部无效"},       {true, "村干部无效"},       {json::array({1}), "村干部无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    expect_detail(put(id, {{"committee_member_id", c.value}}), 400, c.detail);
  }
  EXPECT_TRUE(account(id)["committee_member_id"].is_null());
}

// Parameterized tests run only for the values a suite is instantiated with; these are the engines
// that GetParam() returns.
TAMSU_ON_BOTH_ENGINES(AccountRoutes);

}  // namespace
}  // namespace tamsu::testing
