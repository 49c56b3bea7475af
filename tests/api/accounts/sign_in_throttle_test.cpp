// Failed sign-ins: an address that guesses is locked out for a while, a user
// name that is guessed at is slowed down, and nobody is locked out by the
// failures of another computer.
#include "api/accounts/sign_in_throttle.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/helpers/test_service.h"

namespace tamsu::accounts {
namespace {

using namespace std::chrono_literals;
using tamsu::testing::TestService;
using Verdict = SignInThrottle::Verdict;

struct FakeClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  SignInThrottle::Clock fn() {
    return [this] { return now; };
  }
};

TEST(SignInThrottle, TenFailuresLockThatNameFromThatAddressOnly) {
  FakeClock clock;
  SignInThrottle t({}, clock.fn());
  for (int i = 0; i < 9; ++i) t.failed("admin", "10.0.0.5");
  EXPECT_EQ(t.check("admin", "10.0.0.5"), Verdict::allowed);
  t.failed("admin", "10.0.0.5");
  EXPECT_EQ(t.check("admin", "10.0.0.5"), Verdict::locked);
  // The name from elsewhere, and other names from there, go on.
  EXPECT_EQ(t.check("admin", "10.0.0.9"), Verdict::allowed);
  EXPECT_EQ(t.check("admin", "127.0.0.1"), Verdict::allowed);
  EXPECT_EQ(t.check("clerk", "10.0.0.5"), Verdict::allowed);
  // The failures age out of the window.
  clock.now += 10min;
  EXPECT_EQ(t.check("admin", "10.0.0.5"), Verdict::allowed);
}

TEST(SignInThrottle, ThirtyFailuresForAnyNamesLockTheAddress) {
  FakeClock clock;
  SignInThrottle t({}, clock.fn());
  for (int i = 0; i < 30; ++i) t.failed("name-" + std::to_string(i), "10.0.0.5");
  EXPECT_EQ(t.check("somebody-else", "10.0.0.5"), Verdict::locked);
  EXPECT_EQ(t.check("somebody-else", "10.0.0.6"), Verdict::allowed);
}

TEST(SignInThrottle, AGuessedNameIsPacedForTheGuessersAndNeverLocked) {
  FakeClock clock;
  SignInThrottle t({}, clock.fn());
  // Guesses from many computers, each below its own lock.
  for (int i = 0; i < 40; ++i) {
    t.failed("admin", "10.0.1." + std::to_string(i % 8));
    clock.now += 2100ms;
  }
  t.failed("admin", "10.0.1.3");
  struct Case {
    const char* address;
    std::chrono::milliseconds later;
    Verdict want;
  } cases[] = {
      {"10.0.1.3", 0ms, Verdict::paced},     // one of the guessers, at once
      {"10.0.1.4", 1500ms, Verdict::paced},  // the pace is the name's, across the guessers
      {"10.0.1.4", 2000ms, Verdict::allowed},
      {"10.0.2.1", 0ms, Verdict::allowed},   // a computer that has not failed for the name
      {"127.0.0.1", 0ms, Verdict::allowed},  // the desktop program's own sign-in
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " +" + std::to_string(c.later.count()) + "ms");
    const auto was = clock.now;
    clock.now += c.later;
    EXPECT_EQ(t.check("admin", c.address), c.want);
    clock.now = was;
  }
  // Never a lock for the name: after its failures, every guesser waits two
  // seconds at most.
  clock.now += 2s;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.check("admin", "10.0.1." + std::to_string(i)), Verdict::allowed);

  // The desktop's own failures pace nobody but count against its own lock.
  for (int i = 0; i < 10; ++i) t.failed("admin", "127.0.0.1");
  EXPECT_EQ(t.check("admin", "127.0.0.1"), Verdict::locked);
}

TEST(SignInThrottle, TheRightPasswordClearsThatAddressesFailuresForTheName) {
  FakeClock clock;
  SignInThrottle t({}, clock.fn());
  for (int i = 0; i < 9; ++i) t.failed("clerk", "10.0.0.7");
  for (int i = 0; i < 9; ++i) t.failed("clerk", "10.0.0.8");
  t.succeeded("clerk", "10.0.0.7");
  t.failed("clerk", "10.0.0.7");
  t.failed("clerk", "10.0.0.8");
  clock.now += 2s;  // past the name's pace
  EXPECT_EQ(t.check("clerk", "10.0.0.7"), Verdict::allowed);
  EXPECT_EQ(t.check("clerk", "10.0.0.8"), Verdict::locked);
}

// POST /api/login over a connection from the given loopback source address,
// as a computer of the office network would come.
int login_from(const std::string& source, int port, const std::string& password) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string body = nlohmann::json{{"username", "admin"}, {"password", password}}.dump();
  const std::string req =
      "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Connection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  ::send(fd, req.data(), req.size(), 0);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : -1;
}

TEST(SignInThrottle, WrongPasswordsFromOneComputerLockOutNobodyElse) {
  TestService svc;
  const std::string admin = svc.admin_token();
  const std::string right = svc.config().initial_admin_password;
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(login_from("127.0.0.2", svc.port(), "wrong-" + std::to_string(i)), 400) << i;
  // That computer waits, even with the right password.
  auto r = login_from("127.0.0.2", svc.port(), right);
  EXPECT_EQ(r, 429);
  // The desktop program's own sign-in and another computer get in at once.
  EXPECT_EQ(login_from("127.0.0.1", svc.port(), right), 200);
  EXPECT_EQ(login_from("127.0.0.3", svc.port(), right), 200);
  // Signed-in sessions go on.
  EXPECT_EQ(svc.get("/api/me", admin).status, 200);
}

TEST(SignInThrottle, TheRouteAnswers429InTheSystemsWords) {
  TestService svc;
  for (int i = 0; i < 10; ++i) {
    auto r = svc.post("/api/login", {{"username", "admin"}, {"password", "wrong-" + std::to_string(i)}});
    ASSERT_EQ(r.status, 400) << i;
  }
  auto r = svc.post("/api/login", {{"username", "admin"}, {"password", svc.config().initial_admin_password}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body["detail"], "尝试过于频繁，请稍后再试");
}

TEST(SignInThrottle, AnUnknownNameCostsAPasswordCheck) {
  TestService svc;
  const auto started = std::chrono::steady_clock::now();
  auto r = svc.post("/api/login", {{"username", "nobody-here"}, {"password", "whatever-1"}});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.status, 400);
  // A bcrypt check of cost 12 takes well over 50 ms on any machine; an
  // answer without one comes back in a few milliseconds.
  EXPECT_GT(took, 50ms);
}

}  // namespace
}  // namespace tamsu::accounts
