// The workbench and the dashboard of the desktop client against a
// township-sized service: how soon each shows its figures after it is
// opened (first visit, which builds the page, and later visits, which reload
// it), beside the bare round trips of the routes they read.
// BENCH_FIRST_VISIT_WRITE (a command) is run before each first visit.
// Usage: tamsu-client-figures-bench BASE_URL ADMIN_PASSWORD
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/client_bench_support.h"
#include "client/app/main_page.h"
#include "client/pages/office/dashboard_page.h"
#include "client/pages/office/workbench_page.h"

using namespace tamsu::client;

namespace {

constexpr int kVisits = 7;

// One route's round trip, five times; the median in ms.
double route_ms(const QString& path) {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    bool got = false;
    QElapsedTimer t;
    t.start();
    api().get(path, {}, QCoreApplication::instance(), [&](const ApiResult&) { got = true; });
    wait_for([&] { return got; }, 60000);
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  return median(ms);
}

// BENCH_FIRST_VISIT_WRITE: a command (a write to the registry by another
// program) run before each page's first visit, so that the first visit
// waits for figures made afresh rather than kept ones.
void write_before_first_visit() {
  if (const char* command = std::getenv("BENCH_FIRST_VISIT_WRITE"); command && *command)
    if (std::system(command) != 0) std::fprintf(stderr, "the write before the first visit failed\n");
}

struct Visits {
  double first = 0;
  std::vector<double> later;
};

// From show_kind(kind) to the page's `loaded`, on a first visit and then
// after leaving for another page each time; nothing when a load never came.
template <class P>
std::optional<Visits> time_visits(MainPage& main, const QString& kind) {
  Visits v;
  for (int i = 0; i < kVisits; ++i) {
    main.show_kind("houses");
    if (i == 0) write_before_first_visit();
    bool done = false;
    QMetaObject::Connection c;
    QElapsedTimer t;
    t.start();
    main.show_kind(kind);
    c = QObject::connect(qobject_cast<P*>(main.page(kind)), &P::loaded, [&] { done = true; });
    if (!wait_for([&] { return done; }, 60000)) return std::nullopt;
    QObject::disconnect(c);
    const double ms = t.nsecsElapsed() / 1e6;
    if (i == 0)
      v.first = ms;
    else
      v.later.push_back(ms);
  }
  return v;
}

void print(const char* what, const Visits& v) {
  std::printf("%s shows its figures: first visit %.0f ms, later visits p50 %.0f ms (max %.0f ms)\n", what,
              v.first, median(v.later), *std::max_element(v.later.begin(), v.later.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (!client_bench_args(argc, argv)) return 2;
  QApplication app(argc, argv);
  PrintingUi printing;
  const auto answer = sign_in_admin(argv[1], argv[2]);
  if (!answer) return 1;

  std::printf(
      "bare round trips, p50: /api/workbench %.0f ms, /api/stats %.0f ms, /api/org %.0f ms, "
      "/api/dashboard %.0f ms\n",
      route_ms("/api/workbench"), route_ms("/api/stats"), route_ms("/api/org"), route_ms("/api/dashboard"));

  MainPage main(SignedInUser::from_login_answer(*answer), {});
  main.resize(1366, 768);
  main.show();
  // The landing page's own first load, out of the way of the timings.
  wait_for([&] { return main.page("workbench") != nullptr; }, 5000);
  pump(3000);

  const auto workbench = time_visits<WorkbenchPage>(main, "workbench");
  const auto dashboard = time_visits<DashboardPage>(main, "dashboard");
  if (!workbench || !dashboard) {
    std::fprintf(stderr, "a page did not load\n");
    return 1;
  }
  print("workbench", *workbench);
  print("dashboard", *dashboard);
  return 0;
}
