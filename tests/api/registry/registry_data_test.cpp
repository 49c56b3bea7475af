/*
 * Generates one small registry database with fixed options, then questions it with SQL to see that
 * the data hangs together. The suite setup writes the database, keeps the counts the generator
 * reports and opens a connection that the cases share. Each case turns a rule into a query, often
 * one that counts the rows breaking it, so that zero is the passing answer. The cases only read,
 * so they can run in any order.
 */
#include "bench/registry_data.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "helpers/test_service.h"

namespace tamsu::bench {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A small township generated once for all the cases below.
class RegistryDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    options_.households = 200;
    options_.residents = 700;
    options_.groups = 12;
    options_.today = "2024-02-29";  // a leap day, the awkward case for ages
    options_.recycle_bin_share = 0.01;
    counts_ = generate_registry(dir_->path() / "tamsu.db", options_);
    // Opened only after generate_registry has returned, so the cases read finished data. A throw
    // here stops the suite before a case can use an unopened handle.
    if (sqlite3_open((dir_->path() / "tamsu.db").c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("open");
  }
  static void TearDownTestSuite() {
    sqlite3_close(db_);
    delete dir_;
  }

  // Every row of a query, values as text ("" for null).
  static Rows rows(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    Rows out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto& row = out.emplace_back();
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        // SQLite returns a null pointer for a NULL value, and its text is valid only until the
        // next step or finalize. It is therefore copied into the row at once.
        const auto* t = sqlite3_column_text(st, i);
        row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      }
    }
    sqlite3_finalize(st);
    return out;
  }
  // COUNT(*) gives one row even when nothing matches, so at(0) finds a value. A query without rows
  // would throw instead.
  static long long count(const std::string& sql) { return std::stoll(rows(sql).at(0).at(0)); }

  static inline testing::TempDir* dir_ = nullptr;
  static inline RegistryOptions options_;
  static inline RegistryCounts counts_;
  static inline sqlite3* db_ = nullptr;
};

TEST_F(RegistryDataTest, CountsMatchTheOptions) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM households"), options_.households);
  EXPECT_EQ(count("SELECT COUNT(*) FROM residents"), options_.residents);
  EXPECT_EQ(count("SELECT COUNT(*) FROM village_groups WHERE sort_order = 0"), options_.groups);
  EXPECT_EQ(counts_.households, options_.households);
  EXPECT_EQ(counts_.residents, options_.residents);
  EXPECT_EQ(count("SELECT COUNT(*) FROM residents WHERE life_status = '去世'"), counts_.deceased);
  EXPECT_EQ(counts_.deceased, 14);  // 2 % of 700
  EXPECT_GT(counts_.recycled, 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM households WHERE group_id IS NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'admin'"), 1);
}

TEST_F(RegistryDataTest, IdentityNumbersAreValidAndAgreeWithGenderAndBirthDate) {
  const Rows all = rows("SELECT id_card, gender, birth_date, life_status FROM residents");
  std::set<std::string> seen;
  for (const auto& r : all) {
    const std::string& id = r[0];
    ASSERT_EQ(id.size(), 18u) << id;
    EXPECT_EQ(id.substr(0, 17).find_first_not_of("0123456789"), std::string::npos) << id;
    EXPECT_EQ(id[17], id_card_check_char(id.substr(0, 17))) << id;
    EXPECT_EQ(r[1], (id[16] - '0') % 2 ? "男" : "女") << id;
    EXPECT_EQ(r[2], id.substr(6, 4) + "-" + id.substr(10, 2) + "-" + id.substr(12, 2)) << id;
    // The months and days compare as text. Someone born on 2000-03-01 has "0301" > "0229", so 2024
    // - 2000 - 1 = 23, while a birth on 2000-02-29 gives 24.
    if (r[3] != "去世") {
      // Whole years on 2024-02-29.
      const int age = 2024 - std::stoi(id.substr(6, 4)) - (id.substr(10, 4) > "0229" ? 1 : 0);
      EXPECT_GE(age, 0) << id;
      EXPECT_LE(age, 95) << id;
    }
    EXPECT_TRUE(seen.insert(id).second) << "duplicate " << id;
  }
}

TEST_F(RegistryDataTest, EachHouseholdHasExactlyOneLivingHeadNamedInTheHousehold) {
  // The head's conditions stand in the ON clause, not in a WHERE, so a household without a living
  // head still gives a row, with a count of 0, and fails below.
  const Rows heads = rows(
      "SELECT h.id, h.head_name, COUNT(r.id), MAX(r.name) FROM households h "
      "LEFT JOIN residents r ON r.household_id = h.id AND r.relation = '户主' AND r.deleted_at IS NULL "
      "AND COALESCE(r.life_status, '在世') = '在世' GROUP BY h.id");
  ASSERT_EQ(heads.size(), static_cast<std::size_t>(options_.households));
  for (const auto& h : heads) {
    EXPECT_EQ(h[2], "1") << "household " << h[0];
    EXPECT_EQ(h[1], h[3]) << "household " << h[0];
  }
}

TEST_F(RegistryDataTest, DeceasedResidentsLeftTheirHouseholdButKeepTheLastOne) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM residents r LEFT JOIN households h ON h.id = r.last_household_id "
                  "WHERE r.life_status = '去世' AND (r.household_id IS NOT NULL OR h.id IS NULL "
                  "OR r.death_date IS NULL OR r.death_date <= r.birth_date OR r.death_date >= '2024-02-29')"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM residents WHERE COALESCE(life_status, '在世') = '在世' "
                  "AND (household_id IS NULL OR last_household_id IS NOT NULL)"),
            0);
}

// The farm roll: two thirds of the households hold land, three planting rows
// a plot, each row within its plot's land and carrying crops that may share it.
TEST_F(RegistryDataTest, TheFarmRollSplitsTwoThirdsOfTheHouseholdsLand) {
  // Integer division rounds down: 200 * 2 / 3 is 133 plots, and the next check expects 133 * 3 =
  // 399 planting rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM farm_plots"), options_.households * 2 / 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM farm_plantings"), options_.households * 2 / 3 * 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM farm_plots WHERE household = '' OR group_name NOT IN "
                  "(SELECT name FROM village_groups)"),
            0);
  // The 0.001 leaves room for rounding when areas are added as floating-point numbers.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM (SELECT p.id FROM farm_plots p JOIN farm_plantings t ON t.plot_id = p.id "
            "GROUP BY p.id HAVING SUM(t.area) > MAX(p.land_area) + 0.001)"),
      0);
  // Early and late rice may share a row, but not together with ratoon rice. MAX with several
  // arguments is SQLite's scalar form, the largest value within one row.
  EXPECT_EQ(
      count(
          "SELECT COUNT(*) FROM farm_plantings WHERE area <= 0 OR (early_rice > 0 AND middle_rice > 0) "
          "OR (middle_rice > 0 AND late_rice > 0) OR (early_rice > 0 AND late_rice > 0 AND ratoon_rice > 0) "
          "OR MAX(early_rice, middle_rice, late_rice, ratoon_rice) > area + 0.001"),
      0);
}

}  // namespace
}  // namespace tamsu::bench
