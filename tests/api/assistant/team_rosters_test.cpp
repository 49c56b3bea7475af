// The roster table as the schema steps make it, on both engines: its
// columns, the server's indexes, and an older table brought up to date.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "api/db/migrations.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

const std::vector<std::string> kColumns = {"id",         "resident_id", "name",       "id_card", "phone",
                                           "gender",     "role_title",  "duty_desc",  "grid_id", "team_type",
                                           "term_start", "term_end",    "is_current", "address", "remark",
                                           "sort_order", "created_at",  "updated_at"};

class TeamRosterTable : public ServiceTest {
 protected:
  std::vector<std::string> columns() {
    return db::read(svc().db(), [](db::Connection& c) { return db::column_names(c, "committee_members"); });
  }
  std::set<std::string> indexed_columns() {
    std::set<std::string> out;
    for (const auto& row : sql_rows("SHOW INDEX FROM committee_members"))
      if (row["Key_name"] != "PRIMARY") out.insert(row["Column_name"].get<std::string>());
    return out;
  }
};

TEST_P(TeamRosterTable, IsMadeWithItsColumnsAndDefaults) {
  EXPECT_EQ(columns(), kColumns);
  sql_exec("INSERT INTO committee_members (name) VALUES ('某')");
  const auto row = sql_rows(
      "SELECT resident_id, id_card, gender, role_title, duty_desc, grid_id, team_type, term_start, "
      "is_current, "
      "sort_order, created_at FROM committee_members")[0];
  EXPECT_TRUE(row["resident_id"].is_null());
  EXPECT_EQ(row["id_card"], "");
  EXPECT_EQ(row["gender"], "未知");
  EXPECT_EQ(row["role_title"], "村委委员");
  EXPECT_EQ(row["duty_desc"], "");
  EXPECT_TRUE(row["grid_id"].is_null());
  EXPECT_EQ(row["team_type"], "committee");
  EXPECT_TRUE(row["term_start"].is_null());
  EXPECT_EQ(row["is_current"], 1);
  EXPECT_EQ(row["sort_order"], 0);
  EXPECT_FALSE(row["created_at"].is_null());
  if (GetParam() == Backend::mysql)
    EXPECT_EQ(indexed_columns(),
              (std::set<std::string>{"resident_id", "role_title", "team_type", "grid_id"}));
}

TEST_P(TeamRosterTable, AnOlderTableGetsTheColumnsItLacks) {
  // A roster from before teams, duties and grids were kept, with a member.
  sql_exec("DROP TABLE committee_members");
  sql_exec(
      GetParam() == Backend::sqlite
          ? "CREATE TABLE committee_members (id INTEGER PRIMARY KEY AUTOINCREMENT, resident_id INTEGER, "
            "name TEXT NOT NULL DEFAULT '', role_title TEXT NOT NULL DEFAULT '村委委员', "
            "is_current INTEGER NOT NULL DEFAULT 1, sort_order INTEGER NOT NULL DEFAULT 0)"
          : "CREATE TABLE committee_members (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
            "resident_id INT UNSIGNED, name VARCHAR(50) NOT NULL DEFAULT '', "
            "role_title VARCHAR(50) NOT NULL DEFAULT '村委委员', is_current TINYINT(1) NOT NULL DEFAULT 1, "
            "sort_order INT NOT NULL DEFAULT 0)");
  sql_exec("INSERT INTO committee_members (name, role_title) VALUES ('老书记', '村党组织书记')");
  sql_exec("DELETE FROM schema_migrations WHERE id LIKE 'committee_members.%'");
  svc().restart();

  const auto cols = columns();
  for (const char* c : {"team_type", "duty_desc", "grid_id"})
    EXPECT_NE(std::find(cols.begin(), cols.end(), c), cols.end()) << c;
  const auto row = sql_rows("SELECT name, team_type, duty_desc, grid_id FROM committee_members")[0];
  EXPECT_EQ(row["name"], "老书记");
  EXPECT_EQ(row["team_type"], "committee");
  EXPECT_EQ(row["duty_desc"], "");
  EXPECT_TRUE(row["grid_id"].is_null());
  if (GetParam() == Backend::mysql)
    EXPECT_EQ(indexed_columns(),
              (std::set<std::string>{"resident_id", "role_title", "team_type", "grid_id"}));

  // The workbench reads the upgraded roster.
  auto w = svc().get("/api/workbench", admin_);
  ASSERT_EQ(w.status, 200) << w.raw;
  EXPECT_EQ(w.body["roster"]["committee"],
            (json{{{"name", "老书记"}, {"role_title", "村党组织书记"}, {"duty_desc", ""}}}));
}

TAMSU_ON_BOTH_ENGINES(TeamRosterTable);

}  // namespace
}  // namespace tamsu::testing
