// A list's total under writes, on both engines: a total that takes long to
// count is answered from its count of a moment ago while it is counted
// again beside the request, and the next request has the new count; one
// that is quick to count is counted afresh after every write.
#include "api/registry/kept_counts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/helpers/service_test.h"

namespace tamsu::registry {
namespace {

using Clock = std::chrono::steady_clock;

class KeptCountsTest : public testing::ServiceTest {
 protected:
  // The total under `key` as a request sees it now, counted by `count`.
  std::int64_t total(const std::string& key, const KeptCounts::View::Count& count) {
    return db::read(svc().db(),
                    [&](db::Connection& c) { return kept_.view(c, svc().db()).total(c, key, count); });
  }
  std::optional<std::int64_t> recent(const std::string& key) {
    return db::read(svc().db(), [&](db::Connection& c) { return kept_.view(c, svc().db()).recent(key); });
  }
  void write() { sql_exec("INSERT INTO residents (name) VALUES ('新来的')"); }

  KeptCounts kept_;
};

TEST_P(KeptCountsTest, ASlowTotalIsAnsweredFromItsLastCountWhileItIsCountedAgain) {
  std::atomic<int> counted{0};
  std::atomic<std::int64_t> truth{10};
  const auto slow = [&](db::Connection&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ++counted;
    return truth.load();
  };
  EXPECT_EQ(total("q", slow), 10);
  EXPECT_EQ(total("q", slow), 10);
  EXPECT_EQ(counted, 1) << "kept while nothing changed";

  write();
  truth = 11;
  const auto asked = Clock::now();
  EXPECT_EQ(total("q", slow), 10) << "the last count, at once";
  EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(100));
  // Counted again beside the request, then kept under the new stamp.
  for (int i = 0; i < 100 && counted < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(counted, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(total("q", slow), 11);
  EXPECT_EQ(counted, 2);
  // What would be answered at once from a moment ago, also under a newer stamp.
  write();
  EXPECT_EQ(recent("q"), 11);
}

TEST_P(KeptCountsTest, AQuickTotalIsCountedAfreshAfterEveryWrite) {
  std::int64_t truth = 3;
  int counted = 0;
  const auto quick = [&](db::Connection&) {
    ++counted;
    return truth;
  };
  EXPECT_EQ(total("q", quick), 3);
  for (int i = 0; i < 3; ++i) {
    write();
    ++truth;
    EXPECT_EQ(total("q", quick), truth);
  }
  EXPECT_EQ(total("q", quick), truth);
  EXPECT_EQ(counted, 4);
  EXPECT_EQ(recent("q"), std::nullopt) << "a quick count is made again, not answered from before";
}

TAMSU_ON_BOTH_ENGINES(KeptCountsTest);

}  // namespace
}  // namespace tamsu::registry
