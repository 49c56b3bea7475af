// Memory freed goes back to the system after a large request: the frame asks
// the allocator to hand back the free pages of every thread's heap, this
// test thread's included, so that a heap left full of holes shows whether
// the request was followed by a trim.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

// This process's resident anonymous memory (its heaps), in bytes.
std::int64_t resident_heap() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stoll(line.substr(8)) * 1024;
  return -1;
}

// 256 MB written and freed in this thread's heap below one block still in
// use, so that the allocator cannot give them back by shrinking the heap's
// end: they stay resident until it is told to return free pages.
class FreedButHeld {
 public:
  static constexpr std::int64_t kBytes = 256ll << 20;
  FreedButHeld() {
    std::vector<void*> blocks;
    for (std::int64_t n = 0; n < kBytes; n += kBlock) {
      void* p = std::malloc(kBlock);
      std::memset(p, 1, kBlock);
      // Kept from the optimiser, which may drop a block nobody reads.
      asm volatile("" : : "r"(p) : "memory");
      blocks.push_back(p);
    }
    pin_ = std::malloc(kBlock);
    asm volatile("" : : "r"(pin_) : "memory");
    for (void* p : blocks) std::free(p);
  }
  ~FreedButHeld() { std::free(pin_); }

 private:
  static constexpr std::size_t kBlock = 4096;
  void* pin_ = nullptr;
};

class MemoryReturn : public ServiceTest {
 protected:
  // Whether the heap falls by most of what was freed within a few seconds.
  bool heap_falls_below(std::int64_t limit) {
    for (int i = 0; i < 100; ++i) {
      if (resident_heap() < limit) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_P(MemoryReturn, ALargeRequestGivesFreedMemoryBackAndASmallOneCostsNoTrim) {
#ifndef __GLIBC__
  GTEST_SKIP() << "only glibc keeps freed memory";
#endif
  ASSERT_EQ(svc().get("/api/health").status, 200);
  const std::int64_t idle = resident_heap();
  FreedButHeld held;
  const std::int64_t holding = resident_heap();
  ASSERT_GT(holding - idle, FreedButHeld::kBytes * 3 / 4) << "the freed memory is held";

  // A small request leaves the heap as it is.
  ASSERT_EQ(svc().get("/api/health").status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_GT(resident_heap() - idle, FreedButHeld::kBytes * 3 / 4) << "a small request trimmed";

  // An upload of a few hundred kilobytes (refused: it is no backup) is a
  // large request.
  const std::string b = "----tamsu-test-boundary";
  const std::string body = "--" + b +
                           "\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nbench-pw\r\n--" + b +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.zip\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           std::string(300 << 10, 'x') + "\r\n--" + b + "--\r\n";
  const auto r = svc().raw(
      "POST", "/api/backups/upload", body,
      {{"Authorization", "Bearer " + admin_}, {"Content-Type", "multipart/form-data; boundary=" + b}});
  EXPECT_EQ(r.status, 400) << r.raw;
  EXPECT_TRUE(heap_falls_below(idle + FreedButHeld::kBytes / 4))
      << "still " << (resident_heap() - idle) / (1 << 20) << " MB above idle";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, MemoryReturn, ::testing::Values(Backend::sqlite));

}  // namespace
}  // namespace tamsu::testing
