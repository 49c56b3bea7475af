// The documents tab of the desktop client against a service holding
// thousands of documents: how soon the tab paints with its templates after
// it is opened (first visit, which builds it, and later visits), and how
// soon the list of issued documents shows.
// Usage: tamsu-docs-bench BASE_URL ADMIN_PASSWORD
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/client_bench_support.h"
#include "client/app/main_page.h"
#include "client/pages/docs/docs_page.h"

using namespace tamsu::client;

namespace {

// One first visit and six later ones. It must stay at 2 or more, because the maximum of the later
// visits is dereferenced. median() of six takes the fourth smallest.
constexpr int kVisits = 7;

}  // namespace

int main(int argc, char** argv) {
  if (!client_bench_args(argc, argv)) return 2;
  QApplication app(argc, argv);
  PrintingUi printing;
  const auto answer = sign_in_admin(argv[1], argv[2]);
  if (!answer) return 1;

  MainPage main(SignedInUser::from_login_answer(*answer), {});
  main.resize(1280, 720);
  main.show();
  wait_for([&] { return main.page("workbench") != nullptr; }, 5000);
  pump(3000);

  std::vector<double> visits;
  for (int i = 0; i < kVisits; ++i) {
    // Leaves the documents tab so that the next show_kind() is a real switch; the pause lets that
    // settle outside the timing.
    main.show_kind("houses");
    pump(100);
    bool done = false;
    QElapsedTimer t;
    // Started before show_kind(), so the first visit includes building the page.
    t.start();
    main.show_kind("docs");
    auto* page = qobject_cast<DocsPage*>(main.page("docs"));
    if (!page) {
      std::fprintf(stderr, "no documents page\n");
      return 1;
    }
    // The page can be looked up only once show_kind() has run, so the connection comes after it.
    // This relies on templates_loaded being emitted later, from the event loop; emitted inside
    // show_kind() it would be missed and the wait would time out.
    auto c = QObject::connect(page, &DocsPage::templates_loaded, [&] { done = true; });
    if (!wait_for([&] { return done; }, 60000)) {
      std::fprintf(stderr, "the templates never came\n");
      return 1;
    }
    // The slot refers to this round's done, so it must be gone before the round ends.
    QObject::disconnect(c);
    // repaint() draws at once rather than queueing an update, so the time read next includes the
    // painting.
    page->repaint();
    visits.push_back(t.nsecsElapsed() / 1e6);
  }
  const std::vector<double> later(visits.begin() + 1, visits.end());
  std::printf(
      "documents tab painted with its templates: first visit %.0f ms, later visits p50 %.0f ms (max %.0f ms)\n",
      visits.front(), median(later), *std::max_element(later.begin(), later.end()));

  auto* page = qobject_cast<DocsPage*>(main.page("docs"));
  std::vector<double> lists;
  for (int i = 0; i < kVisits; ++i) {
    // Goes back to the issuing view first, so that switching to the list is a change in every
    // round.
    page->set_mode(DocsPage::Mode::issue);
    pump(100);
    bool done = false;
    // The page already exists here, so the signal is connected before the switch that sets off the
    // load.
    auto c = QObject::connect(page, &DocsPage::list_loaded, [&] { done = true; });
    QElapsedTimer t;
    t.start();
    page->set_mode(DocsPage::Mode::list);
    if (!wait_for([&] { return done; }, 60000)) {
      std::fprintf(stderr, "the list never came\n");
      return 1;
    }
    QObject::disconnect(c);
    page->repaint();
    lists.push_back(t.nsecsElapsed() / 1e6);
  }
  std::printf("issued documents shown (%lld rows): p50 %.0f ms (max %.0f ms)\n",
              static_cast<long long>(page->documents().size()), median(lists),
              *std::max_element(lists.begin(), lists.end()));
  return 0;
}
