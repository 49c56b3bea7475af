// Every page of the page table as an administrator sees it (every button
// shown) in the main window at 1280 × 720, over a small generated registry:
// no two buttons overlap, no text is cut; and the windows the pages open
// fit the screen they open on.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include "api/shared/passwords.h"
#include "bench/registry_data.h"
#include "client/app/app_window.h"
#include "client/app/main_page.h"
#include "client/app/page_table.h"
#include "client/core/api.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/lists/list_tab.h"
#include "client/pages/household/household_dossier.h"
#include "client/pages/household/resident_card.h"
#include "client/pages/office/analytics_screen.h"
#include "client/pages/registry/resident_form.h"
#include "client/widgets/overflow_bar.h"
#include "tests/client/support/client_harness.h"
#include "tests/client/support/form_harness.h"
#include "tests/client/support/layout_checks.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

using client::AppWindow;
using client::MainPage;

void make_registry(const std::filesystem::path& path, const std::string& admin_password) {
  bench::RegistryOptions o;
  o.households = 300;
  o.residents = 1000;
  o.groups = 8;
  o.admin_password = admin_password;
  bench::generate_registry(path, o);
}

// Runs the event loop until no answer has been awaited for a while (a
// page's loads, its chunked filling and its delayed refreshes are done).
void settle() {
  QElapsedTimer all;
  all.start();
  QElapsedTimer quiet;
  quiet.start();
  while (all.elapsed() < 20000) {
    pump(20);
    if (client::api().pending_replies() > 0)
      quiet.restart();
    else if (quiet.elapsed() > 300)
      return;
  }
}

class LayoutWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new TestService(make_registry);
    // A township's many grids: the screen lists each one's coverage.
    for (int g = 1; g <= 40; ++g)
      service_->post("/api/grids", {{"name", "第" + std::to_string(g) + "号网格"}}, service_->admin_token());
    // A finance clerk with a second password, so that the finance pages open.
    db::write(service_->db(), [](db::Connection& c) {
      c.exec("UPDATE users SET is_reimburse_clerk=1, portal_pin_hash=%s WHERE username='admin'",
             {auth::hash_password(kPin)});
    });
  }
  static constexpr const char* kPin = "2468";
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    // The program's own font, as the desktop start-up sets it.
    saved_font_ = QApplication::font();
    QApplication::setFont(client::font_ui(10));
    window_ = std::make_unique<AppWindow>();
    user_ = sign_in_as(*service_, "admin");
    // Also into the finance pages.
    user_.is_reimburse_clerk = true;
    window_->show();
    window_->show_main(user_);
    // The login page that show_main let go is deleted before any event is
    // handled: 80 ms after it opened it asks for the brand at the address it
    // shows and points the client there, away from the test service.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(window_->login_page(), nullptr);
    ASSERT_TRUE(wait_until([&] { return window_->main_page() != nullptr; }));
    main_ = window_->main_page();
    // The main page opens maximized; the tests choose the size, whatever
    // the test screen is.
    window_->showNormal();
    window_->resize(1280, 720);
    settle();
  }

  // The finance pages open after the second password, once per main page.
  void unlock_finance() {
    main_->show_kind("ledger");
    QDialog* pin = dialog_titled("二次密码登录");
    ASSERT_NE(pin, nullptr);
    set_text(pin, "portal_pin", kPin);
    click(pin, "进入");
    ASSERT_TRUE(wait_until([&] { return main_->current_kind() == "ledger"; }));
    settle();
  }

  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != window_.get() && w->isVisible()) w->close();
    window_.reset();
    client::api().drop_connections();
    pump(20);
    QApplication::setFont(saved_font_);
  }

  // The visible windows besides the main window.
  QList<QWidget*> other_windows() const {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != window_.get() && w->isVisible() && !w->inherits("QMenu")) out << w;
    return out;
  }

  static TestService* service_;
  RecordingUi ui_;
  QFont saved_font_;
  client::SignedInUser user_;
  std::unique_ptr<AppWindow> window_;
  MainPage* main_ = nullptr;
};

TestService* LayoutWalk::service_ = nullptr;

// Every row of the page table that shows a page, at the default size's
// 720-px-high sibling and at the smallest size the window allows.
TEST_F(LayoutWalk, EveryPageFitsItsButtonsAndLabels) {
  unlock_finance();
  for (const QSize size : {QSize(1280, 720), window_->minimumSize()}) {
    SCOPED_TRACE(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()).toStdString());
    window_->resize(size);
    settle();
    ASSERT_EQ(window_->size(), size);
    int walked = 0;
    for (const client::PageDef& p : client::page_table()) {
      if (p.action) continue;
      SCOPED_TRACE(p.kind.toStdString());
      main_->show_kind(p.kind);
      ASSERT_EQ(main_->current_kind(), p.kind) << "the administrator opens every page";
      settle();
      ++walked;
      EXPECT_TRUE(ui_.messages.empty()) << ui_.messages.front().text.toStdString();
      ui_.messages.clear();
      const QStringList faults = layout_faults(window_.get());
      EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
      for (QWidget* w : other_windows()) {
        const QStringList window = window_faults(w);
        EXPECT_TRUE(window.isEmpty()) << window.join("\n").toStdString();
      }
    }
    EXPECT_GT(walked, 20);
  }
}

TEST_F(LayoutWalk, TopTabsThatDoNotFitOpenFromMore) {
  window_->resize(window_->minimumSize());
  main_->show_kind("recycle");
  settle();
  auto* tabs = main_->findChild<client::OverflowBar*>("TopTabs");
  ASSERT_NE(tabs, nullptr);
  ASSERT_FALSE(tabs->in_menu().isEmpty()) << "nine office tabs do not fit beside the sidebar";
  // The tabs of a rebuilt bar go at the next turn of the program's event
  // loop; the ones in sight are the bar's.
  const auto in_sight = [&](const QString& name) {
    for (const QPushButton* b : main_->findChildren<QPushButton*>(name))
      if (b->isVisible()) return true;
    return false;
  };
  EXPECT_TRUE(in_sight("tab_recycle")) << "the tab shown stays";
  EXPECT_TRUE(layout_faults(window_.get()).isEmpty());
  const QString parked = tabs->in_menu().first()->objectName();
  tabs->more_menu()->findChild<QAction*>(parked)->trigger();
  settle();
  EXPECT_EQ("tab_" + main_->current_kind(), parked);
  EXPECT_TRUE(in_sight(parked));
  EXPECT_EQ(main_->top_tab_kinds().size(), 9);
}

TEST_F(LayoutWalk, WindowsOpenWithinTheScreenTheyOpenOn) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const auto fits = [&](const char* what) {
    SCOPED_TRACE(what);
    const QList<QWidget*> windows = other_windows();
    ASSERT_FALSE(windows.isEmpty()) << "a window opened";
    for (QWidget* w : windows) {
      const QStringList faults = window_faults(w);
      EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
      EXPECT_TRUE(layout_faults(w).isEmpty()) << layout_faults(w).join("\n").toStdString();
      w->close();
    }
    pump(50);
  };
  ASSERT_GT(screen.width(), 0);

  main_->show_kind("screen");
  auto* screen_page = qobject_cast<client::ScreenPage*>(main_->page("screen"));
  ASSERT_NE(screen_page, nullptr);
  client::AnalyticsScreen* big = screen_page->open_screen();
  ASSERT_TRUE(wait_for(big, &client::AnalyticsScreen::loaded, [] {}));
  settle();
  fits("the analytics screen");

  client::open_resident_form(*main_);
  settle();
  fits("the resident form");

  main_->show_kind("residents");
  settle();
  client::ListTab* residents = main_->list_tab("residents");
  ASSERT_NE(residents, nullptr);
  const QJsonObject first = residents->last_items().first().toObject();
  const qint64 rid = client::id_of(first);
  const qint64 hid = client::id_of(first, "household_id");
  client::ResidentCard* card = client::show_resident_card(*main_, rid);
  ASSERT_TRUE(wait_until([&] { return card->settled(); }));
  settle();
  fits("the resident card");

  client::HouseholdDossier* dossier = client::show_household_dossier(*main_, hid, rid);
  ASSERT_TRUE(wait_until([&] { return dossier->settled(); }));
  settle();
  fits("the household dossier");
}

}  // namespace
}  // namespace tamsu::testing
