// Deep pages of the residents and households lists start from marks kept
// for their group: page after page they give the same rows, in the same
// order, as one page holding them all, on both engines, also after a write
// has moved the rows (the marks are read again).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/helpers/service_test.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;

class DeepPages : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped()) return;
    const auto big = insert("village_groups", {{"name", "1组"}, {"sort_order", 1}});
    const auto small = insert("village_groups", {{"name", "2组"}, {"sort_order", 2}});
    // Numbers that sort apart from their ids, some households sharing a
    // number, members whose head is not the first entered.
    db::write(svc().db(), [&](db::Connection& c) {
      for (int h = 0; h < 600; ++h) {
        const std::string no = "H" + std::to_string((h * 37) % 550);
        const auto hid =
            c.exec("INSERT INTO households (household_no, group_id, head_name) VALUES (%s, %s, %s)",
                   {no, h % 10 == 9 ? small : big, "户" + std::to_string(h)})
                .lastrowid;
        for (int m = 0; m < 3; ++m)
          c.exec("INSERT INTO residents (name, household_id, relation, life_status) VALUES (%s, %s, %s, %s)",
                 {"民" + std::to_string(h) + "-" + std::to_string(m), hid, m == 1 ? "户主" : "子",
                  h % 13 == 0 && m == 2 ? "去世" : ""});
      }
      // Residents without a household come last.
      for (int i = 0; i < 150; ++i)
        c.exec("INSERT INTO residents (name) VALUES (%s)", {"散" + std::to_string(i)});
    });
  }

  std::vector<std::int64_t> ids(const std::string& path) {
    const auto r = svc().get(path, admin_);
    EXPECT_EQ(r.status, 200) << r.raw.substr(0, 300);
    std::vector<std::int64_t> out;
    for (const auto& item : r.body["items"]) out.push_back(item["id"].get<std::int64_t>());
    return out;
  }
  // Every row page by page against one page holding them all.
  void pages_equal_the_whole(const std::string& list, std::int64_t size) {
    const auto whole = ids(list + "page_size=2000");
    ASSERT_GT(whole.size(), 500u);
    std::vector<std::int64_t> paged;
    for (std::int64_t page = 1;; ++page) {
      const auto part = ids(list + "page=" + std::to_string(page) + "&page_size=" + std::to_string(size));
      if (part.empty()) break;
      paged.insert(paged.end(), part.begin(), part.end());
    }
    EXPECT_EQ(paged, whole);
  }
};

TEST_P(DeepPages, PageByPageEqualsOnePageOfAll) {
  for (std::int64_t size : {20, 97}) {
    SCOPED_TRACE(size);
    pages_equal_the_whole("/api/residents?life_status=all&", size);
    pages_equal_the_whole("/api/residents?", size);
    pages_equal_the_whole("/api/households?", size);
  }
}

TEST_P(DeepPages, ADeepPageFollowsAWriteBeforeIt) {
  const std::string page = "/api/residents?page=60&page_size=20";
  const auto before = ids(page);
  ASSERT_EQ(before.size(), 20u);
  // A new member of the first household puts every later row one further.
  const auto first = sql_rows("SELECT id FROM households ORDER BY household_no, id LIMIT 1");
  sql_exec("INSERT INTO residents (name, household_id, relation) VALUES ('新生', %s, '子')",
           {first[0]["id"]});
  const auto after = ids(page);
  ASSERT_EQ(after.size(), 20u);
  EXPECT_EQ(std::vector<std::int64_t>(after.begin() + 1, after.end()),
            std::vector<std::int64_t>(before.begin(), before.end() - 1));
  const auto households = ids("/api/households?page=20&page_size=20");
  sql_exec("INSERT INTO households (household_no, group_id) VALUES ('H0', %s)",
           {sql_rows("SELECT id FROM village_groups WHERE name = '1组'")[0]["id"]});
  const auto moved = ids("/api/households?page=20&page_size=20");
  EXPECT_EQ(std::vector<std::int64_t>(moved.begin() + 1, moved.end()),
            std::vector<std::int64_t>(households.begin(), households.end() - 1));
}

TAMSU_ON_BOTH_ENGINES(DeepPages);

}  // namespace
}  // namespace tamsu::registry
