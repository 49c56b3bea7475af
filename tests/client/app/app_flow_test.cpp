/*
 * Drives the client from its saved preferences through sign-in to the menus and pages each role
 * may open, then checks the restart, process-wait, detached-start and unlock helpers. The AppFlow
 * tests work on real widgets found by object name, talk to the fixture's `service`, and read
 * prompts and errors from the recording `ui`. Most answers arrive through the event loop, so a
 * test clicks first and then polls with wait_until before it checks. The preference file and
 * client::api() are shared across tests and windows, which is why the file is removed in SetUp and
 * connections are dropped before a service or user changes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "api/service/local_server.h"
#include "api/shared/passwords.h"
#include "client/app/app_window.h"
#include "client/app/login_page.h"
#include "client/app/main_page.h"
#include "client/app/page_table.h"
#include "client/app/unlock_prompt.h"
#include "client/core/api.h"
#include "client/core/prefs.h"
#include "client/widgets/not_in_version_page.h"
#include "platform/platform.h"
#include "tests/client/support/client_harness.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

using client::AppWindow;
using client::LoginPage;
using client::MainPage;

// WriteOnly truncates, so the file holds exactly `content`. It is flushed and closed when `f`
// leaves scope, so a load right after the call sees all of it. A failed ASSERT here returns from
// this helper only; the calling test goes on.
void write_prefs(const QByteArray& content) {
  QFile f(client::prefs_path());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}

TEST(ConnPrefs, UnreadableOrOddFilesGiveNormalisedValues) {
  struct Case {
    QByteArray file;
    QString mode, remote_url, username;
    bool remember;
  };
  // Expected values follow a few rules: text is trimmed, the mode is also lower-cased, a mode
  // other than the known ones becomes "local", a blank user name becomes "admin", and the number 1
  // counts as true. So " REMOTE " gives "remote", while "cloud" gives "local" yet keeps its
  // trimmed address.
  const Case cases[] = {
      {"", "local", "", "admin", false},
      {"[1,2,3]", "local", "", "admin", false},
      {"{not json", "local", "", "admin", false},
      {R"({"mode":" REMOTE ","remote_url":"  ","username":"   ","remember_password":1})", "remote", "",
       "admin", true},
      {R"({"mode":"cloud","remote_url":" http://10.0.0.2:18765 ","username":" 李会计 ","remember_password":false})",
       "local", "http://10.0.0.2:18765", "李会计", false},
  };
  for (const auto& c : cases) {
    // Without the removal the first row, which writes nothing, would read whatever an earlier test
    // left behind. That row therefore stands for a missing file, not for an empty one.
    QFile::remove(client::prefs_path());
    if (!c.file.isEmpty()) write_prefs(c.file);
    const auto p = client::load_prefs();
    EXPECT_EQ(p.mode, c.mode) << c.file.toStdString();
    EXPECT_EQ(p.remote_url, c.remote_url) << c.file.toStdString();
    EXPECT_EQ(p.username, c.username) << c.file.toStdString();
    EXPECT_EQ(p.remember_password, c.remember) << c.file.toStdString();
  }
}

TEST(ConnPrefs, SavingOverAnArrayWritesAProperObject) {
  // Valid JSON, but not an object, so there are no old keys to merge. The count of four below
  // shows that the array leaves nothing behind.
  write_prefs("[\"x\"]");
  client::save_prefs("Remote", " http://10.1.1.9:18765 ", QString("  王主任 "), true);
  QFile f(client::prefs_path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray raw = f.readAll();
  const auto o = QJsonDocument::fromJson(raw).object();
  EXPECT_EQ(o.size(), 4);
  EXPECT_EQ(o["mode"].toString(), "remote");
  EXPECT_EQ(o["remote_url"].toString(), "http://10.1.1.9:18765");
  EXPECT_EQ(o["username"].toString(), "王主任");
  EXPECT_TRUE(o["remember_password"].toBool());
  // The raw bytes are compared because parsing would hide both escaped characters and the
  // indentation. QJsonDocument's own indented form uses four spaces, so writing that form
  // unchanged would fail the next check.
  EXPECT_TRUE(raw.contains("王主任")) << "non-ASCII text is kept as it is";
  EXPECT_TRUE(raw.contains("\n  \"mode\"")) << "two-space indentation";
  // Only mode and the address change when the rest is not given.
  client::save_prefs("local");
  const auto p = client::load_prefs();
  EXPECT_EQ(p.username, "王主任");
  EXPECT_TRUE(p.remember_password);
  EXPECT_EQ(p.remote_url, "");
}

// Expects to run where the platform has no protected store. Saving is then a quiet no-op: no file
// appears and loading gives nullopt, so the password is never written in a weaker form.
TEST(ConnPrefs, NothingIsRememberedWithoutAProtectedStore) {
  client::save_remembered_login_password("secret-pw-1");
  EXPECT_FALSE(QFile::exists(client::remembered_login_path()));
  EXPECT_FALSE(client::try_load_remembered_login_password().has_value());
}

// Searches the whole subtree and gives null when nothing matches. Callers use the result directly,
// so the object names are a contract between the pages and these tests.
QLineEdit* field(QWidget* root, const char* name) { return root->findChild<QLineEdit*>(name); }

class AppFlow : public ClientTest {
 protected:
  // With no file, the login page starts from the defaults. A test that needs stored preferences
  // must write them before it constructs its AppWindow.
  void SetUp() override { QFile::remove(client::prefs_path()); }

  // Signs in through the login page in remote mode against `url`.
  void sign_in(AppWindow& w, const QString& url, const QString& user, const QString& password) {
    ASSERT_TRUE(wait_until([&] { return w.login_page() != nullptr; }));
    LoginPage* login = w.login_page();
    login->findChild<QRadioButton*>("ModeRemote")->click();
    // The added slash makes each sign-in through this helper also cover an address typed with a
    // trailing slash; later checks expect the address without it.
    field(login, "ServiceAddress")->setText(url + "/");
    field(login, "Username")->setText(user);
    field(login, "Password")->setText(password);
    // The click only starts the sign-in. The result comes through the event loop, so callers must
    // wait, either with wait_main or on the login page's own widgets.
    login->findChild<QPushButton*>("LoginButton")->click();
  }

  // Gives null when the wait runs out, so the wait's own result can be ignored. Callers assert on
  // the pointer and print the login tip, which tells why the sign-in failed.
  MainPage* wait_main(AppWindow& w) {
    wait_until([&] { return w.main_page() != nullptr; });
    return w.main_page();
  }
};

TEST_F(AppFlow, RemotePreferenceWithoutAddressShowsRemoteModeWithTheFallback) {
  write_prefs(R"({"mode":"REMOTE","remote_url":"","username":"","remember_password":true})");
  AppWindow w;
  LoginPage* login = w.login_page();
  EXPECT_TRUE(login->remote_mode());
  EXPECT_EQ(field(login, "ServiceAddress")->text(), client::kExampleRemoteUrl);
  EXPECT_EQ(field(login, "Username")->text(), "admin");
  EXPECT_FALSE(login->findChild<QCheckBox*>("RememberPassword")->isChecked()) << "nothing could be loaded";
  login->findChild<QRadioButton*>("ModeLocal")->click();
  EXPECT_FALSE(field(login, "ServiceAddress")->isEnabled());
  // Only the prefix is compared, so the test does not depend on the port the local service uses.
  EXPECT_TRUE(field(login, "ServiceAddress")->text().startsWith("http://127.0.0.1:"));
  // The LAN addresses are looked up off the UI thread and shown when found.
  if (!tamsu::local_server::lan_api_urls().empty()) {
    const QString want = QString::fromStdString(tamsu::local_server::primary_lan_api());
    // The label is searched for again on each poll, because it may not exist or may not hold the
    // address until the lookup has ended.
    EXPECT_TRUE(wait_until([&] {
      auto* a = login->findChild<QLabel*>("PrimaryLanAddress");
      return a && a->text() == want;
    }));
  }
}

TEST_F(AppFlow, RememberPasswordIsOfferedOnlyWithAProtectedStore) {
  AppWindow w;
  LoginPage* login = w.login_page();
  auto* remember = login->findChild<QCheckBox*>("RememberPassword");
  // findChild also returns hidden widgets, so a null here means the explanation was not created at
  // all, not merely that it is out of sight.
  auto* why = login->findChild<QLabel*>("RememberUnavailable");
  if (tamsu::platform::has_protected_store()) {
    EXPECT_TRUE(remember->isEnabled());
    EXPECT_EQ(why, nullptr);
  } else {
    EXPECT_FALSE(remember->isEnabled());
    ASSERT_NE(why, nullptr);
    EXPECT_FALSE(why->text().isEmpty());
  }
}

TEST(Win7Client, EnvironmentMarkerOrOldWindowsMakeTheWin7Edition) {
  // Each row sets at most one input, which shows that any one of them is enough. For `env`,
  // nullopt means the variable is not set; for `version`, that the Windows version is not known,
  // which does not count as old.
  struct Case {
    std::optional<std::string> env;
    bool marker;
    std::optional<std::pair<int, int>> version;
    bool win7;
  };
  // The environment value is trimmed and compared without regard to case, and "0" or "win10" has
  // no effect. The version limit lies between 6.1 and 6.2: {6, 1} and {5, 2} are the Win7 edition,
  // {6, 2} and {10, 0} are not.
  const Case cases[] = {
      {std::nullopt, false, std::nullopt, false},
      {" Win7 ", false, std::nullopt, true},
      {"TRUE", false, std::nullopt, true},
      {"yes", false, std::nullopt, true},
      {"1", false, std::nullopt, true},
      {"0", false, std::nullopt, false},
      {"win10", false, std::nullopt, false},
      {std::nullopt, true, std::nullopt, true},
      {std::nullopt, false, std::pair{6, 1}, true},
      {std::nullopt, false, std::pair{5, 2}, true},
      {std::nullopt, false, std::pair{6, 2}, false},
      {std::nullopt, false, std::pair{10, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tamsu::platform::is_win7_client({c.env, c.marker, c.version}), c.win7)
        << c.env.value_or("-") << " " << c.marker;
}

TEST_F(AppFlow, WrongPasswordShowsTheServiceMessageAndKeepsThePreferences) {
  AppWindow w;
  sign_in(w, base_url(service), "admin", "not-the-password");
  auto* button = w.login_page()->findChild<QPushButton*>("LoginButton");
  // The wait relies on the click having disabled the button; it becoming enabled again marks the
  // arrival of the answer.
  ASSERT_TRUE(wait_until([&] { return button->isEnabled(); }));
  EXPECT_EQ(button->text(), "进入系统");
  EXPECT_EQ(w.login_page()->tip_text(), "账号或密码错误");
  // SetUp removed the file, so these values can only come from this attempt: the mode and address
  // are stored even though the sign-in was refused.
  const auto p = client::load_prefs();
  EXPECT_EQ(p.mode, "remote");
  EXPECT_EQ(p.remote_url, base_url(service)) << "stored without the trailing slash";
}

TEST_F(AppFlow, EnterAnywhereOnTheLoginPagePressesEnterTheSystem) {
  AppWindow w;
  LoginPage* login = w.login_page();
  auto* button = login->findChild<QPushButton*>("LoginButton");
  EXPECT_TRUE(button->isDefault());
  login->findChild<QRadioButton*>("ModeRemote")->click();
  field(login, "ServiceAddress")->setText(base_url(service));
  field(login, "Username")->setText("admin");
  field(login, "Password")->setText("not-the-password");
  // From the address entry and from the remember box, not only the two
  // sign-in entries.
  for (QWidget* from : {static_cast<QWidget*>(field(login, "ServiceAddress")),
                        static_cast<QWidget*>(login->findChild<QCheckBox*>("RememberPassword"))}) {
    SCOPED_TRACE(from->objectName().toStdString());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers at once and needs neither focus nor a shown window. A key press the
    // widget ignores travels up to its parents, which is how Enter in the check box can reach the
    // page.
    QApplication::sendEvent(from, &enter);
    ASSERT_TRUE(wait_until([&] { return login->tip_text() == "账号或密码错误" && button->isEnabled(); }))
        << login->tip_text().toStdString();
    // Both rounds expect the same message. Without clearing it, the second wait would be met at
    // once by the first round's text and would prove nothing.
    login->findChild<QLabel*>("LoginTip")->clear();
  }
}

TEST_F(AppFlow, EachRoleSeesItsMenusAndOnlyWritersSeeWriteButtons) {
  struct Case {
    std::string role;
    bool system_menu, sidebar_password, add_button;
  };
  const Case cases[] = {
      {"admin", true, true, true}, {"staff", false, false, true}, {"viewer", false, false, false}};
  for (const auto& c : cases) {
    const std::string name = "u_" + c.role;
    service.add_user(name, c.role);
    AppWindow w;
    sign_in(w, base_url(service), QString::fromStdString(name), kTestPassword);
    MainPage* main = wait_main(w);
    ASSERT_NE(main, nullptr) << c.role << ": " << w.login_page()->tip_text().toStdString();
    EXPECT_EQ(main->visible_menu_ids().contains("system"), c.system_menu) << c.role;
    EXPECT_EQ(main->findChild<QPushButton*>("SidebarPassword") != nullptr, c.sidebar_password) << c.role;
    main->select_menu("hukou");
    EXPECT_EQ(main->current_kind(), "residents");
    EXPECT_EQ(main->page_title(), "居民");
    bool add_visible = false;
    // Looks for the button's existence, not its visibility: for a viewer it must not be created,
    // since findChildren would list a hidden one too.
    for (auto* b : main->page("residents")->findChildren<QPushButton*>())
      add_visible |= b->text() == "新增居民";
    EXPECT_EQ(add_visible, c.add_button) << c.role;
    // api() outlives this round's window, so its connections are dropped before the next role
    // signs in.
    client::api().drop_connections();
  }
}

TEST_F(AppFlow, InitialPasswordPromptsForAChangeAndSwitchingServicesWorks) {
  AppWindow w;
  sign_in(w, base_url(service), "admin", "admin123");
  MainPage* main = wait_main(w);
  ASSERT_NE(main, nullptr) << w.login_page()->tip_text().toStdString();
  // Queued before the event loop runs, so that the answer is ready when the prompt asks.
  ui.answers.push_back(client::UiPort::Answer::no);
  ASSERT_TRUE(wait_until([&] { return ui.has_title("安全提示"); }, 3000));
  EXPECT_FALSE(ui.messages.back().text.contains("admin123")) << "the prompt never shows the password";

  // A second service with data of its own: the client follows the address.
  TestService other;
  const std::string token = other.admin_token();
  // Only the second service gets this house, so seeing its address later proves that the list was
  // loaded from there.
  ASSERT_EQ(other.post("/api/houses", {{"building", "乙楼"}, {"address", "乙服务地址"}}, token).status, 200);
  w.show_login();
  sign_in(w, base_url(other), "admin", "admin123");
  // The first main page may still be present for a moment, so the wait asks for a different one.
  // From here `main` is only compared, not dereferenced, because its page may already be deleted.
  ASSERT_TRUE(wait_until([&] { return w.main_page() && w.main_page() != main; }));
  EXPECT_EQ(client::api().base, base_url(other));
  w.main_page()->show_kind("houses");
  const QJsonArray* items = nullptr;
  ASSERT_TRUE(wait_until([&] { return !w.main_page()->last_items("houses").isEmpty(); }));
  Q_UNUSED(items);
  EXPECT_EQ(w.main_page()->last_items("houses").first().toObject()["address"].toString(), "乙服务地址");
  // `other` was declared after `w` and is destroyed first, while the window still lives, so the
  // client must let go of its connections now.
  client::api().drop_connections();
}

TEST_F(AppFlow, NonClerkSeesFourAssistantCardsAndIsRefusedTheLedger) {
  client::MainPage::Options options;
  options.yibao_enabled = true;
  MainPage main(sign_in_as(service, "staff"), options);
  main.resize(1200, 800);
  main.show();
  main.select_menu("assistant");
  EXPECT_EQ(main.current_kind(), "assistant_home");
  EXPECT_TRUE(main.top_tab_kinds().isEmpty());
  // Takes the kind from the frame's name: "card_docs" gives "docs", as the prefix is five
  // characters long. The prefix test is needed because QLabel is a QFrame too and would be listed.
  QStringList cards;
  for (auto* f : main.page("assistant_home")->findChildren<QFrame*>())
    if (f->objectName().startsWith("card_")) cards << f->objectName().mid(5);
  EXPECT_EQ(cards, (QStringList{"farm_subsidy", "docs", "head_card", "yibao_check"}));
  main.show_kind("ledger");
  EXPECT_EQ(ui.last("info"), "仅报账员可进入塔穗账本 / 村账报账登记");
  EXPECT_EQ(main.current_kind(), "assistant_home");
  // A page of a later version says so, and its group shows the back tab.
  for (const auto& p : client::page_table()) {
    // Picks the first assistant page that is open to everyone but has no `make`, and stops after
    // it. Once no row fits, this loop checks nothing.
    if (p.menu != "assistant" || p.make || p.access != client::Access::everyone) continue;
    main.show_kind(p.kind);
    EXPECT_EQ(main.top_tab_kinds().first(), "assistant_home");
    EXPECT_NE(main.page(p.kind)->findChild<QLabel*>("NotInVersion"), nullptr) << p.kind.toStdString();
    break;
  }
}

// A menu reopens on the page last shown in it. Choosing an action such as the password change must
// not replace that memory, so the test leaves the menu and returns both before and after the
// action.
TEST_F(AppFlow, PersonalMenuKeepsItsPageWhenAnActionIsChosen) {
  MainPage main(sign_in_as(service, "staff"), {});
  main.show();
  main.show_kind("theme");
  main.select_menu("office");
  main.select_menu("personal");
  EXPECT_EQ(main.current_kind(), "theme");
  // The double underscore is right: the name is "tab_" plus the kind "_password", and kinds that
  // start with an underscore are actions rather than pages.
  for (auto* b : main.findChildren<QPushButton*>())
    if (b->objectName() == "tab__password") b->click();
  QDialog* password = dialog_titled("修改密码");
  ASSERT_NE(password, nullptr);
  password->close();
  main.select_menu("office");
  main.select_menu("personal");
  EXPECT_EQ(main.current_kind(), "theme");
}

TEST_F(AppFlow, WhoSeesWhichMenusAndAssistantPages) {
  struct Case {
    std::string role;
    bool clerk, insurance;
    QStringList menus, assistant_tabs;
  };
  const QStringList everyone = {"office", "hukou", "special", "assistant", "analytics", "personal"};
  const QStringList all = {"office", "hukou", "special", "assistant", "analytics", "system", "personal"};
  const Case cases[] = {
      {"viewer", false, false, everyone, {"assistant_home", "farm_subsidy", "head_card", "docs"}},
      {"staff",
       true,
       false,
       everyone,
       {"assistant_home", "farm_subsidy", "ledger", "reimburse", "head_card", "docs"}},
      {"admin", false, true, all, {"assistant_home", "farm_subsidy", "head_card", "yibao_check", "docs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    client::SignedInUser user = sign_in_as(service, c.role);
    // The flag is set on the client's copy of the user only, so this measures what the client
    // offers, not what the service would allow.
    user.is_reimburse_clerk = c.clerk;
    client::MainPage::Options options;
    options.yibao_enabled = c.insurance;
    MainPage main(user, options);
    main.show();
    EXPECT_EQ(main.visible_menu_ids(), c.menus);
    // The assistant's card page shows no top tabs, so a page inside the group is opened first;
    // farm_subsidy is in the list of every role here.
    main.show_kind("farm_subsidy");
    EXPECT_EQ(main.top_tab_kinds(), c.assistant_tabs);
  }
}

TEST_F(AppFlow, EveryTabOfEveryMenuOpensItsPage) {
  // Stores the hash directly, so the PIN dialog below has a second password to accept.
  db::write(service.db(), [](db::Connection& c) {
    c.exec("UPDATE users SET portal_pin_hash=%s WHERE username='admin'", {auth::hash_password("2468")});
  });
  client::SignedInUser user = sign_in_as(service, "admin");
  // Together with the insurance option below, this brings every optional assistant tab into the
  // walk. Unlocking the ledger first keeps the PIN dialog from interrupting it.
  user.is_reimburse_clerk = true;
  client::MainPage::Options options;
  options.yibao_enabled = true;
  MainPage main(user, options);
  main.show();
  // The finance pages open after the PIN, once per main page.
  main.show_kind("ledger");
  QDialog* pin = dialog_titled("二次密码登录");
  ASSERT_NE(pin, nullptr);
  set_text(pin, "portal_pin", "2468");
  click(pin, "进入");
  ASSERT_TRUE(wait_until([&] { return main.current_kind() == "ledger"; }));
  for (const QString& menu : main.visible_menu_ids()) {
    SCOPED_TRACE(menu.toStdString());
    main.select_menu(menu);
    QStringList kinds = main.top_tab_kinds();
    if (kinds.isEmpty()) {
      // A group opening on its card page: the first card leads to the tabs.
      EXPECT_EQ(main.current_kind(), "assistant_home");
      QPushButton* enter = nullptr;
      for (auto* b : main.page("assistant_home")->findChildren<QPushButton*>())
        if (!enter && b->text() == "进入 →") enter = b;
      ASSERT_NE(enter, nullptr);
      enter->click();
      kinds = main.top_tab_kinds();
    }
    ASSERT_FALSE(kinds.isEmpty());
    for (const QString& kind : kinds) {
      if (kind == "assistant_home") continue;  // the back tab
      SCOPED_TRACE(kind.toStdString());
      // Looked up afresh for each kind, as an earlier click may have rebuilt the tab bar. The text
      // is copied before the click for the same reason.
      QPushButton* tab = main.findChild<QPushButton*>("tab_" + kind);
      ASSERT_NE(tab, nullptr);
      const QString text = tab->text();
      const auto messages = ui.messages.size();
      tab->click();
      // The two named actions must be handled before the general underscore test further down,
      // which would otherwise expect them to say that they come later.
      if (kind == "_password") {
        // An action: its dialog opens over the page.
        QDialog* d = dialog_titled(text);
        ASSERT_NE(d, nullptr);
        d->close();
        EXPECT_EQ(ui.messages.size(), messages);
        continue;
      }
      if (kind == "_check_update") {
        // A loud check: this build names no update site, and says so.
        ASSERT_TRUE(ui.wait_messages(messages + 1));
        EXPECT_EQ(ui.messages.back().title, "检查更新失败");
        continue;
      }
      if (kind.startsWith('_')) {
        // An action: it says it comes later and leaves the page alone.
        ASSERT_EQ(ui.messages.size(), messages + 1);
        EXPECT_EQ(ui.messages.back().text, client::not_in_version_text(text));
        continue;
      }
      EXPECT_EQ(ui.messages.size(), messages);
      EXPECT_EQ(main.current_kind(), kind);
      EXPECT_EQ(main.current_menu(), menu);
      EXPECT_EQ(main.page_title(), text);
      ASSERT_NE(main.page(kind), nullptr);
      if (auto* later = main.page(kind)->findChild<QLabel*>("NotInVersion")) {
        EXPECT_EQ(later->text(), client::not_in_version_text(text));
      }
    }
  }
}

// There are two kinds of refusal. One with a message leaves title and page as they were. A silent
// one changes only the title, to the page's name or, for an unknown kind, to the kind itself; no
// page is built and the houses page stays in sight.
TEST_F(AppFlow, ShowingAKindTheUserMayNotOpen) {
  struct Case {
    QString kind;
    QString message;  // empty: refused without a word
    QString title;    // after the attempt; empty: the title stays
  };
  const Case cases[] = {
      {"ledger", "仅报账员可进入塔穗账本 / 村账报账登记", ""},
      {"reimburse", "仅报账员可进入塔穗账本 / 村账报账登记", ""},
      {"yibao_check", "Win7 版不含湘医保核对", ""},
      {"op_logs", "", "操作日志"},
      {"security", "", "安全备份"},
      {"no_such_page", "", "no_such_page"},
  };
  MainPage main(sign_in_as(service, "staff"), {});
  main.show();
  main.show_kind("houses");
  QWidget* shown = main.page("houses");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind.toStdString());
    // Puts the title back to 房屋, since a silent refusal in the row before leaves its own title
    // there.
    main.show_kind("houses");
    const auto messages = ui.messages.size();
    main.show_kind(c.kind);
    EXPECT_EQ(main.page_title(), c.title.isEmpty() ? QString("房屋") : c.title);
    EXPECT_EQ(main.page(c.kind), nullptr);
    EXPECT_EQ(main.current_menu(), "hukou");
    EXPECT_TRUE(shown->isVisible());
    if (c.message.isEmpty()) {
      EXPECT_EQ(ui.messages.size(), messages);
      continue;
    }
    ASSERT_EQ(ui.messages.size(), messages + 1);
    EXPECT_EQ(ui.messages.back().title, "提示");
    EXPECT_EQ(ui.messages.back().text, c.message);
    EXPECT_EQ(main.current_kind(), "houses");
  }
}

TEST_F(AppFlow, RestartStartsAnInstanceThatWaitsForThisOne) {
  AppWindow w;
  w.show();
  EXPECT_TRUE(w.restart_app());
  ASSERT_EQ(ui.started.size(), 1u);
  // The new instance gets this process's id so that it can wait for it to end. `ui` records the
  // command, which is why the test can inspect it.
  EXPECT_EQ(ui.started[0], (QStringList{QCoreApplication::applicationFilePath(), client::kAfterExitOf,
                                        QString::number(QCoreApplication::applicationPid())}));
  EXPECT_TRUE(wait_until([&] { return !w.isVisible(); }, 3000)) << "the window closes 200 ms later";

  AppWindow stays;
  stays.show();
  ui.start_succeeds = false;
  EXPECT_FALSE(stays.restart_app());
  EXPECT_TRUE(ui.has_title("重启失败"));
  EXPECT_TRUE(ui.last("error").startsWith("风格已保存，请手动重启。\n"));
  // Twice the 200 ms closing delay, so a close scheduled despite the failed start would have
  // happened by now.
  pump(400);
  EXPECT_TRUE(stays.isVisible());
}

TEST(WaitForProcessExit, EndsWithTheProcessOrTheTime) {
  const pid_t quick = fork();
  if (quick == 0) {
    usleep(200000);
    // _exit skips the exit handlers and buffered output copied from the test process, which must
    // run only in the original.
    _exit(0);
  }
  const pid_t slow = fork();
  if (slow == 0) {
    usleep(10000000);
    _exit(0);
  }
  EXPECT_TRUE(platform::wait_for_process_exit(quick, 5000));
  // The child sleeps for ten seconds, so the 100 ms limit passes first and the answer is false. It
  // is then killed so that it does not outlive the test.
  EXPECT_FALSE(platform::wait_for_process_exit(slow, 100));
  kill(slow, SIGKILL);
  EXPECT_TRUE(platform::wait_for_process_exit(slow, 5000));
  EXPECT_TRUE(platform::wait_for_process_exit(quick, 0)) << "a process that is gone counts as ended";

  // An ended process that is not ours and that its parent has not collected
  // yet holds nothing any more: it counts as ended too.
  int report[2];
  // The grandchild's id is known only to the process that forks it, so it comes back through this
  // pipe. The blocking read below also guarantees that the grandchild has been created before the
  // wait begins.
  ASSERT_EQ(pipe(report), 0);
  const pid_t parent = fork();
  if (parent == 0) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    [[maybe_unused]] auto n = write(report[1], &child, sizeof child);
    // Stays alive without ever calling wait, which keeps the ended grandchild uncollected until
    // this process is killed.
    pause();
    _exit(0);
  }
  pid_t uncollected = 0;
  ASSERT_EQ(read(report[0], &uncollected, sizeof uncollected), static_cast<ssize_t>(sizeof uncollected));
  close(report[0]);
  close(report[1]);
  EXPECT_TRUE(platform::wait_for_process_exit(uncollected, 5000));
  kill(parent, SIGKILL);
  EXPECT_TRUE(platform::wait_for_process_exit(parent, 5000));
}

TEST(StartDetached, RunsInItsFolderWithNoDescriptorOfOurs) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // An inheritable descriptor of this process, as Asio's sockets are.
  const int opened = ::open(QFile::encodeName(dir.filePath("held")).constData(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(opened, 0);
  // F_DUPFD gives the lowest free descriptor from 50 up and leaves close-on-exec off, so an exec
  // would pass it on. A number that high cannot be mistaken for the few that ls itself uses.
  const int held = ::fcntl(opened, F_DUPFD, 50);
  ::close(opened);
  ASSERT_GE(held, 50);
  const QString out = dir.filePath("fds");
  // The output is written under a temporary name and renamed last, so once "fds" exists it is
  // complete and the wait below cannot read half a list.
  ASSERT_TRUE(platform::start_detached("/bin/sh",
                                       {"-c", "ls /proc/self/fd > fds.tmp; pwd >> fds.tmp; mv fds.tmp fds"},
                                       dir.path().toStdString()));
  ASSERT_TRUE(wait_until([&] { return QFile::exists(out); }, 5000));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.last(), dir.path()) << "runs in the given folder";
  // ls has 0, 1, 2 and the folder it reads (3); never a descriptor of ours.
  for (const QString& fd : lines.mid(0, lines.size() - 1)) EXPECT_LE(fd.toInt(), 3) << fd.toStdString();
  ::close(held);

  // A program that does not exist has to show in the return value, not merely fail inside the new
  // process.
  EXPECT_FALSE(platform::start_detached(dir.filePath("missing").toStdString(), {}, dir.path().toStdString()));
}

TEST(UnlockPrompt, ShortPasswordKeepsThePromptOpen) {
  RecordingUi ui;
  QStringList tried;
  // The callback decides the outcome: if it throws, the prompt shows the exception's text and
  // stays open; if it returns, the prompt is accepted. Each attempt is noted before the length
  // check, so refused ones are listed too.
  client::UnlockPrompt prompt([&](const QString& pw, bool remember) {
    tried << pw + (remember ? "+" : "-");
    if (pw.trimmed().size() < 6) throw std::runtime_error("库密码至少 6 位");
  });
  prompt.show();
  auto* pw = prompt.findChild<QLineEdit*>("DbPassword");
  auto* button = prompt.findChild<QPushButton*>("UnlockButton");
  pw->setText("12345");
  button->click();
  EXPECT_EQ(ui.last("error"), "库密码至少 6 位");
  EXPECT_TRUE(ui.has_title("解锁失败"));
  EXPECT_TRUE(prompt.isVisible());
  prompt.findChild<QCheckBox*>("RememberDbPassword")->setChecked(false);
  pw->setText("123456");
  button->click();
  EXPECT_EQ(prompt.result(), QDialog::Accepted);
  // "+" means remember was ticked. "12345+" therefore also shows that the box starts ticked, and
  // "123456-" that unticking it reaches the callback.
  EXPECT_EQ(tried, (QStringList{"12345+", "123456-"}));
}

}  // namespace
}  // namespace tamsu::testing
