// Writers that check before they write never race each other: on MariaDB as
// on the embedded database, identical creates sent at once give one record.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/service_test.h"

namespace tamsu::registry {
namespace {

using tamsu::testing::ServiceTest;

class ConcurrentWritesTest : public ServiceTest {
 protected:
  // Sends the same POST from `n` threads at once; returns the statuses.
  std::vector<int> at_once(const std::string& path, const json& body, int n = 32) {
    std::vector<int> statuses(n);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] {
        ++ready;
        while (ready < n) std::this_thread::yield();
        statuses[i] = svc().post(path, body, admin_).status;
      });
    for (auto& t : threads) t.join();
    return statuses;
  }
  static int count(const std::vector<int>& v, int status) {
    int n = 0;
    for (int s : v) n += s == status;
    return n;
  }
};

TEST_P(ConcurrentWritesTest, IdenticalCreatesGiveOneRecord) {
  const std::int64_t resident = create_id("/api/residents", {{"name", "退伍甲"}});
  struct Case {
    const char* path;
    json body;
    const char* stored;  // how many records the body made
  } cases[] = {
      {"/api/households",
       {{"household_no", "H-race"}, {"head_name", "甲"}},
       "SELECT COUNT(*) AS n FROM households WHERE household_no='H-race'"},
      {"/api/residents",
       {{"name", "乙"}, {"id_card", "110101199003077777"}},
       "SELECT COUNT(*) AS n FROM residents WHERE id_card='110101199003077777'"},
      {"/api/veterans",
       {{"resident_id", resident}},
       "SELECT COUNT(*) AS n FROM veterans WHERE resident_id=%s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto statuses = at_once(c.path, c.body);
    EXPECT_EQ(count(statuses, 200), 1);
    EXPECT_EQ(count(statuses, 400), 31);
    const db::Params args =
        std::string(c.stored).find("%s") != std::string::npos ? db::Params{resident} : db::Params{};
    EXPECT_EQ(sql_rows(c.stored, args)[0]["n"], 1);
  }
}

TEST_P(ConcurrentWritesTest, AGroupIsNeverDeletedWhileAHouseholdMovesIntoIt) {
  for (int round = 0; round < 8; ++round) {
    const std::int64_t gid = create_id("/api/groups", {{"name", "组" + std::to_string(round)}});
    const std::int64_t hid = create_id("/api/households", {{"head_name", "丙"}});
    std::thread move([&] {
      svc().put("/api/households/" + std::to_string(hid) + "/group", {{"group_id", gid}}, admin_);
    });
    std::thread remove([&] { svc().del("/api/groups/" + std::to_string(gid), admin_); });
    move.join();
    remove.join();
    // Either the move came first and the delete was refused, or the delete
    // came first and the move found no group.
    auto dangling = sql_rows(
        "SELECT COUNT(*) AS n FROM households h LEFT JOIN village_groups g ON g.id=h.group_id "
        "WHERE h.group_id IS NOT NULL AND g.id IS NULL");
    EXPECT_EQ(dangling[0]["n"], 0) << "round " << round;
  }
}

TAMSU_ON_BOTH_ENGINES(ConcurrentWritesTest);

}  // namespace
}  // namespace tamsu::registry
