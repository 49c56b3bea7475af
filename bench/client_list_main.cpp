// The residents tab of the desktop client against a township-sized service:
// how soon the first page shows after the tab is opened, how long the event
// loop is held while a 2,000-row page fills, and the memory the client takes.
// Usage: tamsu-client-bench BASE_URL ADMIN_PASSWORD
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/client_bench_support.h"
#include "client/app/main_page.h"
#include "client/core/api.h"
#include "client/lists/list_tab.h"

using namespace tamsu::client;

namespace {

long status_kb(const char* key) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!client_bench_args(argc, argv)) return 2;
  QApplication app(argc, argv);
  PrintingUi printing;
  const auto signed_in = sign_in_admin(argv[1], argv[2]);
  if (!signed_in) return 1;
  const QJsonObject& answer = *signed_in;

  // The bare round trip of one residents page, for comparison.
  std::vector<double> bare;
  for (int i = 0; i < 5; ++i) {
    bool got = false;
    QElapsedTimer t;
    t.start();
    api().get("/api/residents", {{"page", "1"}, {"page_size", "200"}, {"online", "true"}}, &app,
              [&](const ApiResult&) { got = true; });
    wait_for([&] { return got; }, 30000);
    bare.push_back(t.nsecsElapsed() / 1e6);
  }

  MainPage page(SignedInUser::from_login_answer(answer), {});
  page.resize(1366, 768);
  page.show();
  wait_for([&] { return page.current_kind() == "workbench"; }, 5000);

  // First page after opening the tab: the first visit builds the tab, the
  // later ones reload it, as switching tabs does.
  std::vector<double> first_page;
  double first_visit = 0;
  for (int i = 0; i < 7; ++i) {
    page.show_kind("houses");
    wait_for([&] { return page.list_tab("houses") && page.list_tab("houses")->total() >= 0; }, 30000);
    ListTab* tab = page.list_tab("residents");
    bool done = false;
    QMetaObject::Connection c;
    QElapsedTimer t;
    t.start();
    page.show_kind("residents");
    tab = page.list_tab("residents");
    c = QObject::connect(tab, &ListTab::loaded, [&] { done = true; });
    if (!wait_for([&] { return done; }, 30000)) {
      std::fprintf(stderr, "the residents page did not load\n");
      return 1;
    }
    QObject::disconnect(c);
    const double ms = t.nsecsElapsed() / 1e6;
    if (i == 0)
      first_visit = ms;
    else
      first_page.push_back(ms);
  }
  ListTab* tab = page.list_tab("residents");
  const int total = tab->total();

  // A 2,000-row page, filled in chunks while the window stays responsive.
  StallMeter meter;
  std::vector<double> fill_ms, stall_ms;
  tab->set_page_size(2000);
  for (int i = 0; i < 3; ++i) {
    bool done = false;
    auto c = QObject::connect(tab, &ListTab::loaded, [&] { done = true; });
    QElapsedTimer t;
    t.start();
    meter.start();
    tab->load({}, 1 + i);
    wait_for([&] { return done; }, 60000);
    stall_ms.push_back(meter.stop_ms());
    fill_ms.push_back(t.nsecsElapsed() / 1e6);
    QObject::disconnect(c);
  }
  const int rows = tab->model()->rowCount();

  std::printf("residents in the database: %d\n", total);
  std::printf("one residents page of 200 over HTTP, without the table: p50 %.0f ms\n", median(bare));
  std::printf(
      "first page after opening the tab: first visit %.0f ms, later visits p50 %.0f ms (max %.0f ms)\n",
      first_visit, median(first_page), *std::max_element(first_page.begin(), first_page.end()));
  std::printf(
      "2,000-row page (%d table rows incl. household gaps): load and fill p50 %.0f ms; "
      "longest event-loop stall p50 %.1f ms (max %.1f ms)\n",
      rows, median(fill_ms), median(stall_ms), *std::max_element(stall_ms.begin(), stall_ms.end()));
  std::printf("client memory: resident %ld MB, peak %ld MB\n", status_kb("VmRSS:") / 1024,
              status_kb("VmHWM:") / 1024);
  return 0;
}
