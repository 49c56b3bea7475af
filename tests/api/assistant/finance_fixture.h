// The finance suites' fixture: clerks with a PIN and an unlock token of
// their own, and calls that carry both tokens.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/shared/passwords.h"
#include "api/shared/tokens.h"
#include "tests/helpers/service_test.h"

namespace tamsu::assistant {

using json = nlohmann::json;
using testing::Reply;

inline constexpr const char* kTestPin = "2468";

struct Clerk {
  std::int64_t id = 0;
  std::string bearer, unlock;
};

class FinanceTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (!svc_) return;  // skipped
    clerk_ = add_clerk("clerk_a", "staff");
  }

  // A new account of `role` that is a clerk with the PIN kTestPin (hashed
  // once for the whole run), and its tokens.
  Clerk add_clerk(const std::string& name, const std::string& role, bool clerk = true) {
    static const std::string pin_hash = auth::hash_password(kTestPin);
    Clerk c;
    c.id = svc().add_user(name, role);
    sql_exec("UPDATE users SET is_reimburse_clerk=%s, portal_pin_hash=%s WHERE id=%s",
             {clerk ? 1 : 0, pin_hash, c.id});
    c.bearer = auth::create_token(c.id, name, role);
    c.unlock = auth::create_portal_unlock_token(c.id);
    return c;
  }

  Reply call(const std::string& method, const std::string& path, const json& body, const Clerk& who) {
    std::map<std::string, std::string> headers = {{"Authorization", "Bearer " + who.bearer},
                                                  {"Content-Type", "application/json"}};
    if (!who.unlock.empty()) headers["X-Portal-Unlock"] = who.unlock;
    return svc().raw(method, path, body.is_null() ? "" : body.dump(), headers);
  }
  Reply get(const std::string& path, const Clerk& who) { return call("GET", path, nullptr, who); }
  Reply get(const std::string& path) { return get(path, clerk_); }
  Reply post(const std::string& path, const json& body, const Clerk& who) {
    return call("POST", path, body, who);
  }
  Reply post(const std::string& path, const json& body) { return post(path, body, clerk_); }
  Reply put(const std::string& path, const json& body, const Clerk& who) {
    return call("PUT", path, body, who);
  }
  Reply put(const std::string& path, const json& body) { return put(path, body, clerk_); }
  Reply del(const std::string& path, const Clerk& who) { return call("DELETE", path, nullptr, who); }
  Reply del(const std::string& path) { return del(path, clerk_); }

  // POSTs as `who`, expects 200 and returns the answer's id.
  std::int64_t add(const std::string& path, const json& body, const Clerk& who) {
    auto r = post(path, body, who);
    EXPECT_EQ(r.status, 200) << path << ": " << r.raw;
    return r.body.value("id", std::int64_t{0});
  }
  std::int64_t add(const std::string& path, const json& body) { return add(path, body, clerk_); }

  // A refusal's status and text.
  static void expect_refused(const Reply& r, int status, const std::string& detail) {
    EXPECT_EQ(r.status, status) << r.raw;
    EXPECT_EQ(r.body.value("detail", json()), detail) << r.raw;
  }

  Clerk clerk_;
};

}  // namespace tamsu::assistant
