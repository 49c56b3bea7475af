/*
 * Gives each test case its own service and administrator's token, then lets it act through HTTP or
 * directly in SQL. The SQL helpers end in db::write or db::read on that service's database, so
 * they see what its routes have stored. SetUp has to complete first, because they reach the
 * service through svc_.
 */
#include "tests/helpers/service_test.h"

#include <cctype>
#include <cstdio>

namespace tamsu::testing {

std::string query_encode(const std::string& s) {
  std::string out;
  // Works byte by byte, so a UTF-8 character becomes several escapes; a space gives %20. The
  // unsigned type keeps bytes above 127 valid for isalnum.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

void ServiceTest::SetUp() {
  // GTEST_SKIP returns from SetUp, leaving svc_ null for a skipped case.
  if (GetParam() == Backend::mysql && !mysql_available()) GTEST_SKIP() << "no MariaDB test server";
  svc_ = std::make_unique<TestService>(GetParam(), added_modules());
  admin_ = svc_->admin_token();
}

std::int64_t ServiceTest::create_id(const std::string& path, const json& body) {
  auto r = svc().post(path, body, admin_);
  EXPECT_EQ(r.status, 200) << path << ": " << r.raw;
  return r.body.value("id", std::int64_t{0});
}

std::int64_t ServiceTest::sql_insert(const std::string& sql, const db::Params& args) {
  return db::write(svc().db(), [&](db::Connection& c) { return c.exec(sql, args).lastrowid; });
}

std::int64_t ServiceTest::insert(const std::string& table, const json& row) {
  std::string cols, marks;
  db::Params args;
  // {"a": 1, "b": 2} yields "a, b" and "%s, %s". Values are bound, but keys enter the SQL text as
  // they are, so they must be plain column names.
  for (const auto& [k, v] : row.items()) {
    cols += (cols.empty() ? "" : ", ") + k;
    marks += marks.empty() ? "%s" : ", %s";
    args.push_back(v);
  }
  return sql_insert("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", args);
}

void ServiceTest::sql_exec(const std::string& sql, const db::Params& args) {
  db::write(svc().db(), [&](db::Connection& c) { c.exec(sql, args); });
}

std::vector<db::Row> ServiceTest::sql_rows(const std::string& sql, const db::Params& args) {
  return db::read(svc().db(), [&](db::Connection& c) { return c.query(sql, args); });
}

std::vector<db::Row> ServiceTest::op_logs(const std::string& target_type) {
  const std::string cols = "SELECT action, target_type, target_id, detail FROM op_logs";
  return target_type.empty() ? sql_rows(cols + " ORDER BY id")
                             : sql_rows(cols + " WHERE target_type=%s ORDER BY id", {target_type});
}

db::Row ServiceTest::last_log() {
  auto rows = sql_rows("SELECT action, target_type, target_id, detail FROM op_logs ORDER BY id DESC LIMIT 1");
  // A null row stands for an empty log.
  return rows.empty() ? db::Row(nullptr) : rows.front();
}

}  // namespace tamsu::testing
