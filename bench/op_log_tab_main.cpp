// The operation-log tab of the desktop client against a township's service:
// how soon its first page of 100 shows after the tab is opened, on the
// first visit (the tab is built) and on later ones (it reloads).
// Usage: tamsu-op-log-tab-bench BASE_URL ADMIN_PASSWORD
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/client_bench_support.h"
#include "client/app/main_page.h"
#include "client/lists/list_tab.h"

using namespace tamsu::client;

int main(int argc, char** argv) {
  if (!client_bench_args(argc, argv)) return 2;
  QApplication app(argc, argv);
  PrintingUi printing;
  const auto signed_in = sign_in_admin(argv[1], argv[2]);
  if (!signed_in) return 1;
  MainPage::Options options;
  options.quiet_update_ms = -1;
  MainPage page(SignedInUser::from_login_answer(*signed_in), options);
  page.resize(1280, 720);
  page.show();
  wait_for([&] { return page.current_kind() == "workbench"; }, 5000);

  std::vector<double> later;
  double first = 0;
  int rows = 0;
  for (int i = 0; i < 7; ++i) {
    page.show_kind("security");
    bool done = false;
    QElapsedTimer t;
    t.start();
    page.show_kind("op_logs");
    ListTab* tab = page.list_tab("op_logs");
    auto c = QObject::connect(tab, &ListTab::loaded, [&] { done = true; });
    if (!wait_for([&] { return done; }, 30000)) {
      std::fprintf(stderr, "the operation log did not load\n");
      return 1;
    }
    QObject::disconnect(c);
    const double ms = t.nsecsElapsed() / 1e6;
    (i == 0 ? first : later.emplace_back()) = ms;
    rows = tab->model()->rowCount();
  }
  std::printf(
      "operation-log tab, first page (%d rows of %d): first visit %.0f ms, later visits p50 %.0f ms (max %.0f ms)\n",
      rows, page.list_tab("op_logs")->total(), first, median(later),
      *std::max_element(later.begin(), later.end()));
  return 0;
}
