// The farm page of the desktop client against a township's farm roll: how
// soon a new page shows the 800 plots of a search with their planting rows,
// and the longest the event loop is held meanwhile; the page's first visit
// in the main window too.
// Usage: tamsu-farm-client-bench BASE_URL ADMIN_PASSWORD
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/client_bench_support.h"
#include "client/app/main_page.h"
#include "client/core/api.h"
#include "client/lists/list_model.h"
#include "client/pages/assistant/farm_page.h"

using namespace tamsu::client;

namespace {

// Runs `start` and waits until the page has loaded and the event loop has
// painted it: the milliseconds that took.
double until_painted(FarmPage* page, const std::function<void()>& start) {
  bool done = false;
  auto c = QObject::connect(page, &FarmPage::loaded, [&] { done = true; });
  QElapsedTimer t;
  t.start();
  start();
  wait_for([&] { return done; }, 60000);
  QObject::disconnect(c);
  // The paint the new rows asked for.
  page->repaint();
  QCoreApplication::processEvents();
  return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (!client_bench_args(argc, argv)) return 2;
  QApplication app(argc, argv);
  PrintingUi printing;
  const auto signed_in = sign_in_admin(argv[1], argv[2]);
  if (!signed_in) return 1;

  MainPage main(SignedInUser::from_login_answer(*signed_in), {});
  main.resize(1280, 720);
  main.show();
  wait_for([&] { return main.current_kind() == "workbench"; }, 5000);
  pump(300);

  // The first visit builds the page and shows the first group.
  QElapsedTimer first;
  first.start();
  main.show_kind("farm_subsidy");
  auto* page = qobject_cast<FarmPage*>(main.page("farm_subsidy"));
  if (!page) {
    std::fprintf(stderr, "no farm page\n");
    return 1;
  }
  until_painted(page, [] {});  // its load began as it was shown
  const double first_visit = first.nsecsElapsed() / 1e6;
  const int first_rows = page->model()->rowCount();

  // A search of every plot with an identity number, on a page of its own
  // (the list stops at 800 plots): from the query to the painted table.
  StallMeter meter;
  std::vector<double> paint_ms, stall_ms;
  std::unique_ptr<FarmPage> search;
  for (int i = 0; i < 7; ++i) {
    search = std::make_unique<FarmPage>(main);
    search->resize(page->size());
    search->show();
    search->search()->setText("4301");
    pump(50);
    meter.start();
    paint_ms.push_back(until_painted(search.get(), [&] { search->load(); }));
    stall_ms.push_back(meter.stop_ms());
  }
  int plots = 0;
  for (const auto& r : search->rows()) plots += r.cells.value(0).isEmpty() ? 0 : 1;

  std::printf("first visit (the first group, %d table rows): %.0f ms\n", first_rows, first_visit);
  std::printf("a search of %d plots (%lld table rows) until painted: p50 %.0f ms (max %.0f ms)\n", plots,
              static_cast<long long>(search->rows().size()), median(paint_ms),
              *std::max_element(paint_ms.begin(), paint_ms.end()));
  std::printf("longest event-loop stall meanwhile: p50 %.1f ms (max %.1f ms)\n", median(stall_ms),
              *std::max_element(stall_ms.begin(), stall_ms.end()));
  return 0;
}
