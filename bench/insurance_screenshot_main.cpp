// The README's picture of the verification tab: the signed-in main window
// on "湘医保核对" with the fake insurance site in the browser host's window
// over the pane, after one person was queried and captured. The host is a
// second process, so the picture is taken from the screen (run it on a
// display: docs/screenshots/make.sh uses Xvfb). This program also serves as
// its own host (--yibao-webview-host).
// Usage: tamsu-insurance-screenshot BASE_URL ADMIN_PASSWORD OUT.png
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "bench/client_bench_support.h"
#include "client/app/app_window.h"
#include "client/app/login_page.h"
#include "client/app/main_page.h"
#include "client/core/palette.h"
#include "client/core/themes.h"
#include "insurance/browser_host.h"
#include "insurance/capture_store.h"
#include "insurance/host/webview_host.h"
#include "insurance/verification_tab.h"
#include "tests/insurance/support/fake_site.h"

using namespace tamsu;
using namespace tamsu::client;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--yibao-webview-host") == 0) return insurance::run_webview_host(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s BASE_URL ADMIN_PASSWORD OUT.png\n", argv[0]);
    return 2;
  }
  QTemporaryDir home;
  setenv("XDG_DATA_HOME", QDir(home.path()).filePath("local").toUtf8().constData(), 1);
  setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("roaming").toUtf8().constData(), 1);
  QApplication app(argc, argv);
  PrintingUi printing;
  apply_theme_to(palette(), "yinxin");
  setvbuf(stdout, nullptr, _IONBF, 0);

  testing::FakeSite site;
  site.anyone_else = testing::FakeSite::normal_person();
  insurance::CaptureStore().save_prefs(site.page_url(), QString("5"));

  api().base = argv[1];
  AppWindow window;
  window.setGeometry(0, 0, 1560, 900);
  window.show();
  LoginPage* login = window.login_page();
  login->set_mode(true);
  login->findChild<QLineEdit*>("ServiceAddress")->setText(argv[1]);
  login->findChild<QLineEdit*>("Password")->setText(argv[2]);
  login->submit();
  if (!wait_for([&] { return window.main_page() != nullptr; }, 30000)) return 1;
  window.setGeometry(0, 0, 1560, 900);
  MainPage* main = window.main_page();
  main->show_kind("yibao_check");
  auto* tab = qobject_cast<insurance::VerificationTab*>(main->page("yibao_check"));
  if (!tab || !wait_for([&] { return !tab->rows().isEmpty(); }, 30000)) return 1;

  tab->findChild<QPushButton*>("open_site")->click();
  if (!wait_for([&] { return tab->host()->alive(); }, 30000)) return 1;
  pump(2500);
  tab->table()->selectionModel()->select(tab->table()->model()->index(0, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  tab->findChild<QPushButton*>("query_selected")->click();
  if (!wait_for([&] { return tab->summary().contains("已收录「"); }, 60000)) return 1;
  // Back on the insurance page with the person's results.
  pump(800);
  const QRect r = window.frameGeometry();
  const bool ok =
      QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(argv[3]);
  std::printf("%s %s\n", ok ? "saved" : "FAILED", argv[3]);
  return ok ? 0 : 1;
}
