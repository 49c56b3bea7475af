// Pictures of the desktop client for the README: the login page, the main
// window on the residents list (also with the households list at 1280 ×
// 720), the resident form, its household picker, the head-change wizard, the
// workbench, the dashboard, the analytics screen, a resident card of a
// three-generation family and its household dossier, the one-card page, the
// farm subsidy page at 1280 × 720, and (given the administrator's PIN) the
// cash book and the reimbursement register, rendered from the real widgets
// against a running service. With --grab-screen it instead saves the whole
// screen of the current display (to check a real window under Xvfb).
// Usage: tamsu-screenshots BASE_URL ADMIN_PASSWORD OUT_DIR [FINANCE_PIN]
//        tamsu-screenshots --grab-screen OUT.png
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/client_bench_support.h"
#include "client/app/app_window.h"
#include "client/app/main_page.h"
#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/prefs.h"
#include "client/core/themes.h"
#include "client/lists/list_tab.h"
#include "client/pages/assistant/head_cards_page.h"
#include "client/pages/finance/ledger_page.h"
#include "client/pages/finance/reimburse_page.h"
#include "client/pages/assistant/farm_page.h"
#include "client/pages/household/household_dialogs.h"
#include "client/pages/household/household_dossier.h"
#include "client/pages/household/resident_card.h"
#include "client/pages/office/analytics_screen.h"
#include "client/pages/office/dashboard_page.h"
#include "client/pages/office/workbench_page.h"
#include "client/pages/registry/resident_form.h"
#include "client/pages/system/security_page.h"
#include "client/widgets/id_pick_field.h"
#include "client/widgets/overflow_bar.h"
#include "client/widgets/record_table.h"

using namespace tamsu::client;

namespace {

bool save(QWidget* w, const QString& path) {
  const bool ok = w->grab().save(path);
  std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
  return ok;
}

QWidget* window_titled(const QString& title) {
  QWidget* found = nullptr;
  wait_for(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == title) found = w;
        return found != nullptr;
      },
      5000);
  return found;
}

// The head-change wizard over a household of three generations, its son
// chosen as the new head and the preview shown.
bool head_change_picture(MainPage& main, const QString& path) {
  qint64 household = -1;
  api().get("/api/residents", {{"relation", "孙子"}, {"page_size", "1"}}, nullptr, [&](const ApiResult& r) {
    const auto items = r.items();
    household = items.isEmpty() ? 0 : items.first().toObject().value("household_id").toInteger();
  });
  if (!wait_for([&] { return household >= 0; }, 10000) || household == 0) {
    std::fprintf(stderr, "no household of three generations\n");
    return false;
  }
  change_head_dialog({.ws = main}, household);
  QWidget* wizard = window_titled("户主变更向导");
  if (!wizard) return false;
  QComboBox* head = nullptr;
  wait_for([&] { return (head = wizard->findChild<QComboBox*>("new_head")) != nullptr; }, 10000);
  if (!head) return false;
  for (int i = 0; i < head->count(); ++i)
    if (head->itemText(i).endsWith("（长子）") || head->itemText(i).endsWith("（子）"))
      head->setCurrentIndex(i);
  auto* confirm = wizard->findChild<QWidget*>("primary_button");
  wait_for([&] { return confirm && confirm->isEnabled(); }, 10000);
  pump(300);
  return save(wizard, path);
}

// The household picker of the resident form's "户籍户ID", searched for the
// households of the market town, one of them chosen; then the form with
// the picked household named beside its id.
bool picker_pictures(MainPage& main, const QDir& out) {
  open_resident_form(main);
  QWidget* form = window_titled("新增居民");
  auto* field = form ? form->findChild<IdPickField*>("household_id_pick") : nullptr;
  if (!field) {
    std::fprintf(stderr, "the resident form has no household picker\n");
    return false;
  }
  field->open_picker();
  IdPicker* picker = nullptr;
  wait_for(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible())
            if (auto* p = w->findChild<IdPicker*>("id_picker")) picker = p;
        return picker && !picker->searching();
      },
      10000);
  if (!picker) return false;
  picker->window()->findChild<QLineEdit*>("pick_search")->setText("集镇");
  picker->search();
  wait_for([&] { return !picker->searching(); }, 10000);
  // The first household that has a number.
  if (auto* table = picker->window()->findChild<RecordTable*>("pick_table"))
    for (int row = 0; row < table->rowCount(); ++row)
      if (!table->cell_text(row, 1).isEmpty()) {
        table->selectRow(row);
        break;
      }
  pump(300);
  bool ok = save(picker->window(), out.filePath("id_picker.png"));
  picker->window()->findChild<QPushButton*>("primary_button")->click();
  if (auto* scroll = form->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(field, 0, 160);
  pump(300);
  ok &= save(form, out.filePath("id_picked.png"));
  form->close();
  return ok;
}

// Whether `signal` of `page` comes within 30 s.
template <class T>
bool loads(T* page, void (T::*signal)()) {
  if (!page) return false;
  bool done = false;
  auto c = QObject::connect(page, signal, [&] { done = true; });
  const bool ok = wait_for([&] { return done; }, 30000);
  QObject::disconnect(c);
  return ok;
}

// The head of a household with grandchildren: its card shows three
// generations.
qint64 three_generation_head() {
  qint64 head = 0;
  bool done = false;
  api().get("/api/residents", {{"relation", "孙"}, {"page_size", "50"}, {"online", "true"}}, qApp,
            [&](const ApiResult& r) {
              for (const auto& v : r.items()) {
                const qint64 hid = v.toObject().value("household_id").toVariant().toLongLong();
                if (hid <= 0) continue;
                api().get("/api/households/" + QString::number(hid) + "/dossier", {{"online", "true"}}, qApp,
                          [&](const ApiResult& d) {
                            for (const auto& m : d.object().value("members").toArray())
                              if (m.toObject().value("relation").toString() == "户主")
                                head = m.toObject().value("id").toVariant().toLongLong();
                            done = true;
                          });
                return;
              }
              done = true;
            });
  wait_for([&] { return done; }, 30000);
  return head;
}

bool save_card_and_dossier(MainPage& main, const QDir& out) {
  const qint64 head = three_generation_head();
  if (head <= 0) {
    std::fprintf(stderr, "no household with grandchildren in the data\n");
    return false;
  }
  // The size the card asks for beside a 1366 × 768 main window (the
  // offscreen screen is smaller than that).
  const QSize size = card_window_size(QSize(1366, 768));
  ResidentCard* card = show_resident_card(main, head);
  card->window()->resize(size);
  if (!wait_for([&] { return card->settled(); }, 30000)) {
    std::fprintf(stderr, "the resident card did not settle\n");
    return false;
  }
  pump(400);
  bool ok = save(card->window(), out.filePath("resident_card.png"));
  const qint64 hid = card->household_id();
  card->window()->close();
  pump(100);
  HouseholdDossier* dossier = show_household_dossier(main, hid, head);
  dossier->window()->resize(size);
  if (!wait_for([&] { return dossier->settled(); }, 30000)) {
    std::fprintf(stderr, "the dossier did not settle\n");
    return false;
  }
  pump(400);
  ok &= save(dossier->window(), out.filePath("household_dossier.png"));
  dossier->window()->close();
  return ok;
}

// The two finance pages, after the PIN was entered in the unlock dialog.
bool finance_pictures(MainPage& main, QWidget& window, const QString& pin, const QDir& out) {
  main.show_kind("ledger");
  QWidget* unlock = window_titled("二次密码登录");
  if (!unlock) return false;
  unlock->findChild<QLineEdit*>("portal_pin")->setText(pin);
  for (auto* b : unlock->findChildren<QPushButton*>())
    if (b->text() == "进入") b->click();
  if (!wait_for([&] { return main.current_kind() == "ledger"; }, 30000)) {
    std::fprintf(stderr, "the cash book did not open\n");
    return false;
  }
  bool ok = loads(qobject_cast<LedgerPage*>(main.page("ledger")), &LedgerPage::loaded);
  pump(400);
  ok = ok && save(&window, out.filePath("ledger.png"));
  main.show_kind("reimburse");
  ok = ok && loads(qobject_cast<ReimbursePage*>(main.page("reimburse")), &ReimbursePage::loaded);
  pump(400);
  return ok && save(&window, out.filePath("reimburse.png"));
}

// The one-card page at the office's 1280 × 720 after the sync from residents,
// with the accounts of the first records filled in as clerks do, a few of
// them reported lost or still unregistered.
bool head_cards_picture(QWidget& window, MainPage& main, const QString& path) {
  bool synced = false;
  api().post(
      "/api/head-cards/sync-from-residents", QJsonObject{}, qApp, [&](const ApiResult&) { synced = true; },
      120000);
  QJsonArray items;
  bool listed = false;
  if (wait_for([&] { return synced; }, 120000))
    api().get("/api/head-cards", {{"page_size", "40"}, {"online", "true"}}, qApp, [&](const ApiResult& r) {
      items = r.items();
      listed = true;
    });
  if (!wait_for([&] { return listed; }, 30000) || items.isEmpty()) {
    std::fprintf(stderr, "no one-card records to show\n");
    return false;
  }
  int pending = 0;
  for (qsizetype i = 0; i < items.size(); ++i) {
    QJsonObject card = items.at(i).toObject();
    const QString account =
        QStringLiteral("6217%1").arg(880000000000LL + card.value("id").toInteger() * 7919);
    card["card_no"] = account;
    card["bank_account"] = account;
    card["status"] = i % 11 == 3 ? "挂失" : i % 7 == 5 ? "未登记" : "正常";
    if (i % 4 == 1) card["bank_name"] = "邮储银行";
    ++pending;
    api().put("/api/head-cards/" + QString::number(card.value("id").toInteger()), card, qApp,
              [&](const ApiResult&) { --pending; });
  }
  wait_for([&] { return pending == 0; }, 30000);
  window.resize(1280, 720);
  main.show_kind("head_card");
  auto* page = qobject_cast<HeadCardsPage*>(main.page("head_card"));
  if (!loads(page, &HeadCardsPage::loaded)) return false;
  pump(500);
  return save(&window, path);
}

// The residents and households lists at 1280 × 720, their toolbars
// fitted to that width, with what is under "更多" shown
// (the menu is a window of its own, drawn over the main window's picture).
bool save_fitted_lists(AppWindow& window, MainPage& main, const QDir& out) {
  window.resize(1280, 720);
  bool ok = true;
  for (const QString kind : {"residents", "households"}) {
    main.show_kind(kind);
    ListTab* tab = main.list_tab(kind);
    wait_for([&] { return tab && tab->total() >= 0 && tab->model()->rowCount() > 0; }, 30000);
    pump(800);
    QPixmap shot = window.grab();
    auto* bar = tab->findChild<OverflowBar*>("toolbar");
    if (bar && bar->more_button()->isVisible()) {
      bar->more_button()->click();
      pump(300);
      // Under the button, kept inside the window as on a screen of its size.
      const QPixmap menu = bar->more_menu()->grab();
      QPoint at = bar->more_button()->mapTo(&window, QPoint(0, bar->more_button()->height()));
      at.setX(std::min(at.x(), window.width() - menu.width()));
      QPainter paint(&shot);
      paint.drawPixmap(at, menu);
      paint.end();
      bar->more_menu()->hide();
    }
    const QString path = out.filePath(kind + "_1280x720.png");
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    ok &= saved;
  }
  window.resize(1366, 768);
  return ok;
}

// The security page and the account page at the office's 1280 × 720: two
// encrypted backups, an offline snapshot taken, and the accounts an office
// keeps (a clerk of the finances with a PIN, a data-entry clerk, a read-only
// account, one disabled).
bool admin_pictures(QWidget& window, MainPage& main, const QDir& out) {
  int pending = 0;
  auto call = [&](const QString& path, const QJsonObject& body) {
    ++pending;
    api().post(
        path, body, qApp, [&](const ApiResult&) { --pending; }, 120000);
  };
  call("/api/backups", {{"password", "office-backup-1"}});
  wait_for([&] { return pending == 0; }, 120000);
  call("/api/backups", {{"password", "office-backup-1"}});
  call("/api/users", {{"username", "kuaiji"},
                      {"password", "kuaiji-pass-1"},
                      {"display_name", "李会计"},
                      {"role", "staff"},
                      {"is_reimburse_clerk", true},
                      {"portal_pin", "1357"}});
  call("/api/users",
       {{"username", "luru"}, {"password", "luru-pass-1"}, {"display_name", "张录入"}, {"role", "staff"}});
  call("/api/users", {{"username", "chakan"},
                      {"password", "chakan-pass-1"},
                      {"display_name", "王书记"},
                      {"role", "viewer"}});
  call(
      "/api/users",
      {{"username", "old_clerk"}, {"password", "old-pass-1"}, {"display_name", "赵文书"}, {"role", "staff"}});
  ++pending;
  api().get("/api/sync/offline", {}, qApp, [&](const ApiResult&) { --pending; });
  wait_for([&] { return pending == 0; }, 120000);
  ++pending;
  api().get("/api/users", {}, qApp, [&](const ApiResult& r) {
    for (const auto& v : r.items())
      if (v.toObject().value("username").toString() == "old_clerk") {
        ++pending;
        api().put("/api/users/" + QString::number(v.toObject().value("id").toInteger()),
                  QJsonObject{{"status", 0}}, qApp, [&](const ApiResult&) { --pending; });
      }
    --pending;
  });
  wait_for([&] { return pending == 0; }, 30000);

  window.resize(1280, 720);
  // The page as the desktop program shows it on its own computer (local
  // mode), where it offers this computer's database encryption.
  save_prefs("local");
  main.show_kind("security");
  auto* security = qobject_cast<SecurityPage*>(main.page("security"));
  bool ok = loads(security, &SecurityPage::loaded);
  if (ok && security->table()->model()->rowCount() > 0) security->table()->selectRow(0);
  pump(400);
  ok = ok && save(&window, out.filePath("security.png"));
  main.show_kind("users");
  ListTab* users = main.list_tab("users");
  wait_for([&] { return users && users->model()->rowCount() >= 5; }, 30000);
  // The accounts made above come last.
  if (users) users->table()->scrollToBottom();
  pump(400);
  return ok && save(&window, out.filePath("accounts.png"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && QString(argv[1]) == "--grab-screen") {
    QApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool ok = screen && screen->grabWindow(0).save(argv[2]);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", argv[2]);
    return ok ? 0 : 1;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s BASE_URL ADMIN_PASSWORD OUT_DIR\n", argv[0]);
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  PrintingUi printing;
  // What a new installation shows: the default theme.
  apply_theme_to(palette(), "yinxin");
  setvbuf(stdout, nullptr, _IONBF, 0);
  const QDir out(argv[3]);
  QDir().mkpath(out.path());
  api().base = argv[1];

  AppWindow window;
  window.resize(1366, 768);
  window.show();
  LoginPage* login = window.login_page();
  login->set_mode(true);
  login->findChild<QLineEdit*>("ServiceAddress")->setText(argv[1]);
  pump(500);
  bool ok = save(&window, out.filePath("login.png"));

  login->findChild<QLineEdit*>("Password")->setText(argv[2]);
  login->submit();
  if (!wait_for([&] { return window.main_page() != nullptr; }, 30000)) {
    std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(login->tip_text()));
    return 1;
  }
  MainPage* main = window.main_page();
  window.showNormal();
  window.resize(1366, 768);
  pump(200);
  main->show_kind("residents");
  ListTab* tab = main->list_tab("residents");
  wait_for([&] { return tab->total() >= 0 && tab->model()->rowCount() > 0; }, 30000);
  pump(800);
  ok &= save(&window, out.filePath("residents.png"));
  ok &= save_fitted_lists(window, *main, out);

  open_resident_form(*main);
  QWidget* form = nullptr;
  wait_for(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "新增居民") form = w;
        return form != nullptr;
      },
      5000);
  if (!form) {
    std::fprintf(stderr, "the resident form did not open\n");
    return 1;
  }
  if (auto* name = form->findChild<QLineEdit*>("name")) name->setText("王秀英");
  if (auto* id = form->findChild<QLineEdit*>("id_card")) {
    id->setText("430102195806150026");
    id->setFocus();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_7, Qt::NoModifier, "7");
    QApplication::sendEvent(id, &release);
  }
  if (auto* phone = form->findChild<QLineEdit*>("phone")) phone->setText("13800001234");
  // Scroll to the gender and age the number filled in.
  if (auto* scroll = form->findChild<QScrollArea*>())
    if (auto* age = form->findChild<QWidget*>("age_label")) scroll->ensureWidgetVisible(age, 0, 160);
  pump(300);
  ok &= save(form, out.filePath("resident_form.png"));
  form->close();
  ok &= picker_pictures(*main, out);
  ok &= head_change_picture(*main, out.filePath("head_change.png"));

  // The office's figure pages, each once its figures are in, on a window tall
  // enough to show them whole.
  window.resize(1366, 1180);
  main->show_kind("workbench");
  if (loads(qobject_cast<WorkbenchPage*>(main->page("workbench")), &WorkbenchPage::loaded)) {
    pump(400);
    ok &= save(&window, out.filePath("workbench.png"));
  }
  main->show_kind("dashboard");
  if (loads(qobject_cast<DashboardPage*>(main->page("dashboard")), &DashboardPage::loaded)) {
    pump(400);
    ok &= save(&window, out.filePath("dashboard.png"));
  }
  window.resize(1366, 768);
  main->show_kind("screen");
  if (auto* screen_page = qobject_cast<ScreenPage*>(main->page("screen"))) {
    AnalyticsScreen* screen = screen_page->open_screen();
    screen->showNormal();
    screen->resize(1440, 860);
    if (loads(screen, &AnalyticsScreen::loaded)) {
      pump(600);
      ok &= save(screen, out.filePath("analytics_screen.png"));
    }
    screen->close();
  }
  pump(100);
  ok &= save_card_and_dossier(*main, out);
  ok &= head_cards_picture(window, *main, out.filePath("head_cards.png"));

  // The farm page on the smallest screen the offices have.
  window.resize(1280, 720);
  main->show_kind("farm_subsidy");
  if (loads(qobject_cast<FarmPage*>(main->page("farm_subsidy")), &FarmPage::loaded)) {
    pump(400);
    ok &= save(&window, out.filePath("farm_subsidy.png"));
  }
  ok &= admin_pictures(window, *main, out);
  if (argc > 4) {
    window.resize(1366, 768);
    ok &= finance_pictures(*main, window, argv[4], out);
  }
  return ok ? 0 : 1;
}
