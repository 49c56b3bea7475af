// The registry order is one order: the household list and the resident list
// put households of groups that tie on the order's keys in the same place.
#include "api/registry/registry_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/helpers/service_test.h"

namespace tamsu::registry {
namespace {

using tamsu::testing::ServiceTest;

class RegistryOrderTest : public ServiceTest {};

TEST_P(RegistryOrderTest, HouseholdAndResidentListsAgreeOnTiedGroups) {
  // Two groups of one name and sort order tie everywhere; "A组" and "a组" tie
  // where the database compares names without case (MariaDB).
  std::vector<std::int64_t> groups;
  for (const auto& [name, order] : std::vector<std::pair<std::string, int>>{
           {"同名组", 2}, {"同名组", 2}, {"A组", 1}, {"a组", 1}, {"10组", 0}, {"2组", 0}})
    groups.push_back(
        sql_insert("INSERT INTO village_groups (name, sort_order) VALUES (%s, %s)", {name, order}));

  // Households with numbers interleaved across the groups, and enough
  // residents that the resident list walks group by group.
  db::write(svc().db(), [&](db::Connection& c) {
    for (int i = 0; i < 60; ++i) {
      char no[16];
      std::snprintf(no, sizeof no, "H%03d", (i * 37) % 60);
      const std::int64_t hid =
          c.exec("INSERT INTO households (household_no, group_id, head_name) VALUES (%s, %s, %s)",
                 {no, groups[i % groups.size()], "户主"})
              .lastrowid;
      for (int k = 0; k < 20; ++k)
        c.exec("INSERT INTO residents (household_id, name, relation) VALUES (%s, %s, %s)",
               {hid, "居民" + std::to_string(i) + "-" + std::to_string(k), k == 0 ? "户主" : "子"});
    }
  });

  auto households = svc().get("/api/households?page=1&page_size=2000", admin_);
  ASSERT_EQ(households.status, 200) << households.raw;
  std::vector<std::int64_t> by_households;
  for (const auto& h : households.body["items"]) by_households.push_back(h["id"].get<std::int64_t>());
  ASSERT_EQ(by_households.size(), 60u);

  auto residents = svc().get("/api/residents?page=1&page_size=2000", admin_);
  ASSERT_EQ(residents.status, 200) << residents.raw;
  ASSERT_EQ(residents.body["total"], 1200);
  std::vector<std::int64_t> by_residents;
  for (const auto& r : residents.body["items"]) {
    const std::int64_t hid = r["household_id"].get<std::int64_t>();
    if (by_residents.empty() || by_residents.back() != hid) by_residents.push_back(hid);
  }
  EXPECT_EQ(by_residents, by_households);
}

TAMSU_ON_BOTH_ENGINES(RegistryOrderTest);

}  // namespace
}  // namespace tamsu::registry
