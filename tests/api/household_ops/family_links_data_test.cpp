// The generated township's family links: in pairs, inside one household, and
// free of contradictions, so that the benchmarks' family views and head
// changes read the links an office would have.
#include "bench/family_links_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/db/sqlite_connection.h"
#include "api/household_ops/family_conflicts.h"
#include "api/util/json_values.h"
#include "bench/registry_data.h"
#include "tests/helpers/test_service.h"

namespace tamsu::bench {
namespace {

TEST(FamilyLinksData, TheTownshipsLinksComeInPairsWithinHouseholdsAndAgree) {
  testing::TempDir dir;
  RegistryOptions options;
  options.households = 300;
  options.residents = 1000;
  options.groups = 6;
  options.today = "2024-06-01";
  const RegistryCounts counts = generate_registry(dir.path() / "tamsu.db", options);
  ASSERT_GT(counts.family_links, counts.households);

  db::SqliteConnection c(dir.path() / "tamsu.db");
  auto n = [&](const char* sql) { return int_of(c.query_one(sql)->at("n")).value_or(-1); };
  EXPECT_EQ(n("SELECT COUNT(*) AS n FROM resident_links"), counts.family_links);
  EXPECT_EQ(n("SELECT COUNT(*) AS n FROM resident_links l WHERE NOT EXISTS (SELECT 1 FROM resident_links r "
              "WHERE r.resident_id=l.related_id AND r.related_id=l.resident_id)"),
            0);
  EXPECT_EQ(
      n("SELECT COUNT(*) AS n FROM resident_links l JOIN residents a ON a.id=l.resident_id JOIN residents b "
        "ON b.id=l.related_id WHERE a.household_id<>l.household_id OR b.household_id<>l.household_id"),
      0);
  // Married children are linked to their spouse and children by hand.
  EXPECT_GT(n("SELECT COUNT(*) AS n FROM resident_links WHERE remark='手工关联'"), 0);

  std::vector<std::int64_t> households;
  for (const auto& row : c.query("SELECT id FROM households ORDER BY id"))
    households.push_back(*int_of(row["id"]));
  const auto conflicts = household_ops::family_conflicts(c, households);
  EXPECT_TRUE(conflicts.empty()) << (conflicts.empty() ? "" : conflicts.front().text);
}

}  // namespace
}  // namespace tamsu::bench
