// Answers kept until a table they read changes, on both engines: callers at
// the same time share one making, a write to a table read (by the service
// or by another program) makes the next answer fresh, a write elsewhere
// does not, views stay apart, and without the stamps nothing is kept. The
// analyses' routes are kept this way: each answers afresh after a write.
#include "api/shared/kept_answers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api/db/open.h"
#include "tests/helpers/service_test.h"

namespace tamsu {
namespace {

using json = nlohmann::json;

class KeptAnswersTest : public testing::ServiceTest {
 protected:
  // An answer that takes a while to make and says how many were made.
  std::string answer(const KeptAnswers& kept, const std::string& view = "v") {
    return kept.answer(svc().db(), view, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return "answer " + std::to_string(++made_);
    });
  }
  void add_resident(const std::string& name) { sql_exec("INSERT INTO residents (name) VALUES (%s)", {name}); }

  std::atomic<int> made_{0};
};

TEST_P(KeptAnswersTest, CallersAtOnceShareOneMakingUntilATableReadChanges) {
  const KeptAnswers kept({"residents", "households"});
  auto first = std::async(std::launch::async, [&] { return answer(kept); });
  auto second = std::async(std::launch::async, [&] { return answer(kept); });
  EXPECT_EQ(first.get(), "answer 1");
  EXPECT_EQ(second.get(), "answer 1");
  EXPECT_EQ(answer(kept), "answer 1");
  EXPECT_EQ(made_, 1);

  sql_exec("INSERT INTO notices (title, content) VALUES ('通知', '')");
  EXPECT_EQ(answer(kept), "answer 1") << "a table the answer does not read";

  add_resident("新居民");
  EXPECT_EQ(answer(kept), "answer 2");
  sql_exec("UPDATE households SET head_name = 'x' WHERE id = 0");
  EXPECT_EQ(answer(kept), "answer 2") << "an update that changed no row";
  const auto id = create_id("/api/households", {{"household_no", "K-1"}, {"head_name", "甲"}});
  EXPECT_EQ(answer(kept), "answer 3");
  sql_exec("DELETE FROM households WHERE id = %s", {id});
  EXPECT_EQ(answer(kept), "answer 4");
  EXPECT_EQ(made_, 4);
}

TEST_P(KeptAnswersTest, ViewsAreKeptApart) {
  const KeptAnswers kept({"residents"});
  EXPECT_EQ(answer(kept, "plain"), "answer 1");
  EXPECT_EQ(answer(kept, "masked"), "answer 2");
  EXPECT_EQ(answer(kept, "plain"), "answer 1");
  EXPECT_EQ(answer(kept, "masked"), "answer 2");
}

TEST_P(KeptAnswersTest, AWriteByAnotherProgramIsNoticed) {
  const KeptAnswers kept({"residents"});
  add_resident("原名");
  EXPECT_EQ(answer(kept), "answer 1");
  if (GetParam() == testing::Backend::sqlite) {
    // Straight into the file, as a tool beside the service would.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(svc().config().sqlite_path.c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "UPDATE residents SET name = '改名'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
  } else {
    // A session of its own, as another service on the same server.
    db::write(db::make_opener(svc().config()),
              [](db::Connection& c) { c.exec("UPDATE residents SET name = '改名'"); });
  }
  EXPECT_EQ(answer(kept), "answer 2");
}

TEST_P(KeptAnswersTest, WithoutItsTriggersNothingIsKeptUntilTheyAreMadeAgain) {
  const KeptAnswers kept({"residents"});
  EXPECT_EQ(answer(kept), "answer 1");
  sql_exec("DROP TRIGGER residents_table_stamp_insert");
  EXPECT_EQ(answer(kept), "answer 2");
  add_resident("无人察觉");
  // The stamps are made again beside the requests; meanwhile every call
  // makes its answer.
  std::string last;
  for (int i = 0; i < 40; ++i) {
    last = answer(kept);
    if (answer(kept) == last) break;
  }
  EXPECT_EQ(answer(kept), last) << "kept again once the trigger is back";
  const int made = made_;
  add_resident("再添一人");
  answer(kept);
  EXPECT_EQ(made_, made + 1);
}

TAMSU_ON_BOTH_ENGINES(KeptAnswersTest);

// ---- the analyses' routes ------------------------------------------------------

class KeptAnalyses : public testing::ServiceTest {};

TEST_P(KeptAnalyses, AnswerAfreshAfterAWriteToWhatTheyRead) {
  struct Case {
    const char* path;
    const char* pointer;  // the figure the write changes
    const char* write;    // one statement
    int by;
  };
  const Case cases[] = {
      {"/api/stats", "/residents", "INSERT INTO residents (name) VALUES ('甲')", 1},
      {"/api/dashboard", "/totals/residents", "INSERT INTO residents (name) VALUES ('乙')", 1},
      {"/api/screen", "/totals/living", "INSERT INTO residents (name) VALUES ('丙')", 1},
      {"/api/quality/checkup", "/summary/missing_id_card", "INSERT INTO residents (name) VALUES ('丁')", 1},
      {"/api/quality/duplicates", "/summary/exact_id_card",
       "INSERT INTO residents (name, id_card) VALUES ('戊', '430102199001011234'), ('己', '430102199001011234')",
       1},
      {"/api/workbench", "/stats/living_residents", "INSERT INTO residents (name) VALUES ('庚')", 1},
      {"/api/workbench", "/stats/disputes_open",
       "INSERT INTO disputes (title, status) VALUES ('争议', '待处理')", 1},
      {"/api/todos", "/summary/dispute", "INSERT INTO disputes (title, status) VALUES ('又一争议', '处理中')",
       1},
      {"/api/workbench", "/my_grids/0/households", "INSERT INTO households (house_id) VALUES (1)", 1},
  };
  // A grid over one building with a house in it, for the workbench's grids.
  sql_exec("INSERT INTO houses (id, building) VALUES (1, '一栋')");
  const auto grid = create_id("/api/grids", {{"name", "一网格"}, {"buildings", "一栋"}});
  ASSERT_GT(grid, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.path) + " " + k.pointer);
    const auto before = svc().get(k.path, admin_);
    ASSERT_EQ(before.status, 200) << before.raw;
    EXPECT_EQ(svc().get(k.path, admin_).raw, before.raw) << "nothing changed in between";
    sql_exec(k.write);
    const auto after = svc().get(k.path, admin_);
    ASSERT_EQ(after.status, 200) << after.raw;
    const json::json_pointer at(k.pointer);
    EXPECT_EQ(after.body.at(at).get<int>(), before.body.at(at).get<int>() + k.by);
  }
}

TEST_P(KeptAnalyses, MaskedAndPlainAnswersAreKeptApart) {
  sql_exec(
      "INSERT INTO residents (name, id_card) VALUES ('甲', '4301021990010112'), ('乙', '4301021990010112')");
  const std::string viewer = svc().token_for("viewer");
  for (const char* path : {"/api/quality/checkup", "/api/quality/duplicates"}) {
    SCOPED_TRACE(path);
    const auto plain = svc().get(path, admin_);
    const auto masked = svc().get(path, viewer);
    ASSERT_EQ(plain.status, 200);
    ASSERT_EQ(masked.status, 200);
    EXPECT_NE(plain.raw.find("4301021990010112"), std::string::npos);
    EXPECT_EQ(masked.raw.find("4301021990010112"), std::string::npos);
    EXPECT_EQ(svc().get(path, admin_).raw, plain.raw);
  }
}

TAMSU_ON_BOTH_ENGINES(KeptAnalyses);

}  // namespace
}  // namespace tamsu
