// A picture of the Party page for the README: the township's branches, the
// full members of the largest branch and the summary line, on a main window
// of 1280 × 720. It prints how long each page took to show its first data
// after it was opened: the Party page (summary, branches and the first
// roster) and the four team rosters.
// Usage: tamsu-party-shots BASE_URL ADMIN_PASSWORD OUT_DIR
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <cstdio>

#include "bench/client_bench_support.h"
#include "client/app/main_page.h"
#include "client/core/palette.h"
#include "client/core/themes.h"
#include "client/lists/list_model.h"
#include "client/lists/list_tab.h"
#include "client/pages/archives/party_page.h"

using namespace tamsu::client;

int main(int argc, char** argv) {
  if (!client_bench_args(argc, argv) || argc < 4) {
    std::fprintf(stderr, "usage: %s BASE_URL ADMIN_PASSWORD OUT_DIR\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  PrintingUi printing;
  apply_theme_to(palette(), "yinxin");
  setvbuf(stdout, nullptr, _IONBF, 0);
  const QDir out(argv[3]);
  QDir().mkpath(out.path());
  const auto login = sign_in_admin(argv[1], argv[2]);
  if (!login) return 1;

  MainPage::Options options;
  options.quiet_update_ms = -1;
  options.quiet_backup_ms = 3600000;
  MainPage main(SignedInUser::from_login_answer(*login), options);
  main.resize(1280, 720);
  main.show();
  pump(500);
  QElapsedTimer opened;
  opened.start();
  main.show_kind("party_members");
  auto* page = qobject_cast<PartyPage*>(main.page("party_members"));
  if (!page || !wait_for(
                   [&] {
                     return page->branches_model()->rowCount() > 0 &&
                            page->roster_title()->text().endsWith("人）") &&
                            page->summary()->text().startsWith("支部");
                   },
                   30000)) {
    std::fprintf(stderr, "the Party page listed no branches\n");
    return 1;
  }
  std::printf("first data: Party page %lld ms\n", static_cast<long long>(opened.elapsed()));
  for (const char* kind : {"committee_members", "stationed_cadres", "finance_team", "grid_workers"}) {
    opened.restart();
    main.show_kind(kind);
    ListTab* tab = main.list_tab(kind);
    const bool in =
        tab && wait_for([&] { return tab->total() >= 0 && tab->model()->rowCount() == tab->total(); }, 30000);
    std::printf("first data: %s %lld ms%s\n", kind, static_cast<long long>(opened.elapsed()),
                in ? "" : " (none)");
  }
  main.show_kind("party_members");
  // The branch with the most full members.
  int best = 0;
  qint64 branch = 0;
  for (int row = 0; row < page->branches_model()->rowCount(); ++row) {
    const int full = page->branches_model()->index(row, 1).data().toInt();
    if (full > best) {
      best = full;
      branch = page->branches_model()->row_at(row).id.toLongLong();
    }
  }
  page->select_branch(branch);
  const bool ok = wait_for(
      [&] {
        return page->roster_model()->rowCount() > 0 && page->roster_title()->text().endsWith("人）") &&
               page->summary()->text().startsWith("支部");
      },
      30000);
  pump(400);
  const QString path = out.filePath("party.png");
  const bool saved = main.grab().save(path);
  std::printf("%s %s\n", ok && saved ? "saved" : "FAILED", qPrintable(path));
  return ok && saved ? 0 : 1;
}
