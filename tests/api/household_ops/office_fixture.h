// The fixture of the office's service tests: houses, households, residents,
// visits and disputes written in few words, and the dates the office's
// figures are reckoned from.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "api/shared/tokens.h"
#include "api/util/clock.h"
#include "tests/helpers/service_test.h"

namespace tamsu::household_ops {

// Gives service tests short helpers for putting records in place and for naming dates relative to
// today. Houses, households and disputes go through create_id with an API path, while residents
// and visits are inserted by SQL, so their rows hold just the columns the statement names. The id
// one helper returns feeds the next: a house id goes into add_household, a household id into
// add_visit or bin_household. The date helpers all start from clock::today_text(), read anew on
// each call, so their results move with the day the tests run.
class OfficeTest : public tamsu::testing::ServiceTest {
 protected:
  using json = nlohmann::json;

  std::int64_t add_house(const std::string& building, const std::string& room = "",
                         const std::string& unit = "", const std::string& address = "");
  std::int64_t add_household(std::int64_t house_id, const std::string& number, const std::string& head);
  // A resident written straight into the table: `life_status`, `relation`,
  // `birth_date` and the rest as the registry would hold them.
  std::int64_t add_resident(const json& columns);
  std::int64_t add_visit(std::int64_t household_id, const std::string& visit_date,
                         const json& next_follow_date = nullptr);
  std::int64_t add_dispute(const json& body);
  void bin_household(std::int64_t id);

  // A text field of every item of a list answer, and of GET `path`'s answer.
  static std::vector<std::string> texts_of(const json& items, const char* field = "title");
  std::vector<std::string> listed(const std::string& path, const std::string& token,
                                  const char* field = "title");

  // A user of `role` and a token for him.
  struct User {
    std::int64_t id;
    std::string token;
  };
  User add_user(const std::string& name, const std::string& role);

  // Today, the month's first day, the first day of last month and of last
  // year,
  // "YYYY-MM-DD" in local time.
  static std::string today();
  static std::string month_start();
  static std::string last_month();
  static std::string last_year();
  // `days` days before (negative: after) today.
  static std::string days_ago(int days);
  // The day `years` years before today (28 February for a 29th), `days_after`
  // days later.
  static std::string years_ago(int years, int days_after = 0);
};

namespace office_fixture_detail {

// Zero padding turns year 2024, month 3, day 5 into 2024-03-05, so results of four-digit years
// compare as text in date order.
inline std::string ymd(std::chrono::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

// Cuts the text at fixed positions, 4 characters at 0, 2 at 5 and 2 at 8, so the clock's text must
// begin as YYYY-MM-DD does.
inline std::chrono::year_month_day local_today() {
  const std::string t = clock::today_text();
  return {std::chrono::year(std::stoi(t.substr(0, 4))), std::chrono::month(std::stoul(t.substr(5, 2))),
          std::chrono::day(std::stoul(t.substr(8, 2)))};
}

}  // namespace office_fixture_detail

inline std::int64_t OfficeTest::add_house(const std::string& building, const std::string& room,
                                          const std::string& unit, const std::string& address) {
  return create_id("/api/houses",
                   {{"building", building}, {"unit", unit}, {"room_no", room}, {"address", address}});
}

inline std::int64_t OfficeTest::add_household(std::int64_t house_id, const std::string& number,
                                              const std::string& head) {
  json body = {{"household_no", number}, {"head_name", head}};
  // A house id of 0 leaves the key out of the request, which is how a test asks for a household
  // without a house.
  if (house_id) body["house_id"] = house_id;
  return create_id("/api/households", body);
}

inline std::int64_t OfficeTest::add_resident(const json& columns) {
  std::string names, marks;
  db::Params args;
  // Names, placeholders and values grow in the same pass, so the n-th %s belongs to the n-th
  // column. The names are joined into the SQL as they stand; only the values are bound.
  for (const auto& [k, v] : columns.items()) {
    names += (names.empty() ? "" : ", ") + k;
    marks += marks.empty() ? "%s" : ", %s";
    args.push_back(v);
  }
  return sql_insert("INSERT INTO residents (" + names + ") VALUES (" + marks + ")", args);
}

inline std::int64_t OfficeTest::add_visit(std::int64_t household_id, const std::string& visit_date,
                                          const json& next_follow_date) {
  // A household id of 0 is stored as NULL, as is the default next_follow_date.
  return sql_insert(
      "INSERT INTO visit_records (household_id, visit_date, visit_type, reason, next_follow_date) VALUES "
      "(%s, %s, "
      "%s, %s, %s)",
      {household_id ? json(household_id) : json(nullptr), visit_date, "走访", "了解近况", next_follow_date});
}

inline std::int64_t OfficeTest::add_dispute(const json& body) { return create_id("/api/disputes", body); }

inline void OfficeTest::bin_household(std::int64_t id) {
  // Goes through the delete route and not an UPDATE, so whatever the service does along with the
  // deletion happens here too.
  auto r = svc().del("/api/households/" + std::to_string(id), admin_);
  EXPECT_EQ(r.status, 200) << r.raw;
}

inline std::vector<std::string> OfficeTest::texts_of(const json& items, const char* field) {
  std::vector<std::string> out;
  // An absent field gives an empty text, so positions still match the items; a field that is
  // present but null or not text makes value() throw.
  for (const auto& it : items) out.push_back(it.value(field, ""));
  return out;
}

inline std::vector<std::string> OfficeTest::listed(const std::string& path, const std::string& token,
                                                   const char* field) {
  auto r = svc().get(path, token);
  EXPECT_EQ(r.status, 200) << path << ": " << r.raw;
  return texts_of(r.body["items"], field);
}

inline OfficeTest::User OfficeTest::add_user(const std::string& name, const std::string& role) {
  // The user is added first because the token is made from the id this returns.
  const std::int64_t id = svc().add_user(name, role);
  return {id, auth::create_token(id, name, role)};
}

inline std::string OfficeTest::today() { return clock::today_text(); }

inline std::string OfficeTest::month_start() { return today().substr(0, 8) + "01"; }

inline std::string OfficeTest::last_month() {
  const auto t = office_fixture_detail::local_today();
  // Going to the 1st before subtracting keeps the date valid: 31 March less one month would be 31
  // February. January carries into the year before, 2024-01-15 giving 2023-12-01.
  return office_fixture_detail::ymd(std::chrono::year_month_day(t.year() / t.month() / 1) -
                                    std::chrono::months(1));
}

inline std::string OfficeTest::last_year() {
  const auto t = office_fixture_detail::local_today();
  return office_fixture_detail::ymd(std::chrono::year_month_day(t.year() / std::chrono::January / 1) -
                                    std::chrono::years(1));
}

inline std::string OfficeTest::days_ago(int days) {
  // Subtracting on sys_days counts real days across month ends: one day before 2024-03-01 is
  // 2024-02-29.
  return office_fixture_detail::ymd(std::chrono::year_month_day(
      std::chrono::sys_days(office_fixture_detail::local_today()) - std::chrono::days(days)));
}

inline std::string OfficeTest::years_ago(int years, int days_after) {
  using namespace std::chrono;
  const auto t = office_fixture_detail::local_today();
  year_month_day then{t.year() - std::chrono::years(years), t.month(), t.day()};
  // One year before 2024-02-29 is 2023-02-29, which is no date, so the month's last day,
  // 2023-02-28, is taken.
  if (!then.ok()) then = then.year() / then.month() / last;
  // The extra days are added after that correction; years_ago(18, 1) is thus the birth date of
  // someone who turns 18 tomorrow.
  return office_fixture_detail::ymd(year_month_day(sys_days(then) + days(days_after)));
}

}  // namespace tamsu::household_ops
