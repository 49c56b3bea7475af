// The one-card page of the desktop client against a township-sized register:
// how soon its first page of 500 records, the count and the state buttons
// are painted after the page is opened (the first visit builds it, later
// visits reload it), and the longest event-loop stall meanwhile.
// Usage: tamsu-head-cards-bench BASE_URL ADMIN_PASSWORD
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/client_bench_support.h"
#include "client/app/main_page.h"
#include "client/lists/list_model.h"
#include "client/pages/assistant/head_cards_page.h"

using namespace tamsu::client;

int main(int argc, char** argv) {
  if (!client_bench_args(argc, argv)) return 2;
  QApplication app(argc, argv);
  PrintingUi printing;
  const auto signed_in = sign_in_admin(argv[1], argv[2]);
  if (!signed_in) return 1;

  MainPage page(SignedInUser::from_login_answer(*signed_in), {});
  page.resize(1280, 720);
  page.show();
  wait_for([&] { return page.current_kind() == "workbench"; }, 5000);

  std::vector<double> later, stalls;
  double first = 0;
  int rows = 0;
  QString total;
  StallMeter meter;
  for (int i = 0; i < 8; ++i) {
    page.show_kind("houses");
    wait_for([&] { return page.current_kind() == "houses"; }, 5000);
    pump(200);
    bool done = false;
    QMetaObject::Connection c;
    QElapsedTimer t;
    t.start();
    meter.start();
    // The first visit builds the page inside show_kind: connect once it exists.
    if (auto* built = qobject_cast<HeadCardsPage*>(page.page("head_card")))
      c = QObject::connect(built, &HeadCardsPage::loaded, [&] { done = true; });
    page.show_kind("head_card");
    auto* cards = qobject_cast<HeadCardsPage*>(page.page("head_card"));
    if (!cards) {
      std::fprintf(stderr, "the one-card page did not open\n");
      return 1;
    }
    if (!c) c = QObject::connect(cards, &HeadCardsPage::loaded, [&] { done = true; });
    if (!wait_for([&] { return done; }, 30000)) {
      std::fprintf(stderr, "the one-card page did not load\n");
      return 1;
    }
    QObject::disconnect(c);
    cards->repaint();
    const double ms = t.nsecsElapsed() / 1e6;
    stalls.push_back(meter.stop_ms());
    if (i == 0)
      first = ms;
    else
      later.push_back(ms);
    rows = cards->model()->rowCount();
    total = cards->total_text();
  }
  std::printf(
      "one-card page (%s, %d rows shown): first paint on the first visit %.0f ms, "
      "later visits p50 %.0f ms (max %.0f ms); longest event-loop stall p50 %.1f ms (max %.1f ms)\n",
      qPrintable(total), rows, first, median(later), *std::max_element(later.begin(), later.end()),
      median(stalls), *std::max_element(stalls.begin(), stalls.end()));
  return 0;
}
