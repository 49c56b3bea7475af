// The update check, the dialog and the download against a local stand-in
// for the maker's site: signatures, manifest variants, quiet and loud
// checks, the browser links, and download-and-install with its checks.
#include "client/update/update_check.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "client/app/main_page.h"
#include "client/core/client_settings.h"
#include "client/core/private_files.h"
#include "client/update/manifest_signature.h"
#include "client/update/release_notes.h"
#include "client/update/update_dialog.h"
#include "client/update/update_flow.h"
#include "tests/client/support/fake_update_site.h"
#include "tests/client/support/form_harness.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

using namespace tamsu::client;

QByteArray json_bytes(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// An installer of `n` bytes that is not all the same byte.
QByteArray installer_bytes(int n) {
  QByteArray b(n, '\0');
  // The factor is odd, so the values repeat only after 256 bytes; the first three are 7, 138 and
  // 13.
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return b;
}

QString sha256_hex(const QByteArray& b) {
  return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

class UpdateTest : public ClientTest {
 protected:
  // The order matters: the folders are redirected before save_settings writes, and the update
  // environment is copied before it is changed, so that TearDown can put back what was there.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    for (const char* var : {"APPDATA", "XDG_CONFIG_HOME", "TMPDIR"}) {
      // An unset variable is stored as a null array, which TearDown tells apart from one that was
      // set but empty.
      saved_[var] = qgetenv(var);
      qputenv(var, home_.path().toUtf8());
    }
    save_settings({{"update_host", site.host()}, {"portal_host", "https://portal.example"}});
    // The client now checks signatures against the fake site's own key, so what the site signs by
    // default is accepted.
    override_update_public_key_for_tests(site.key.public_key());
    saved_env_ = update_environment();
    // Records the exit code instead of ending the program, which would take the test run with it.
    update_environment().end_program = [this](int code) { exit_codes << code; };
    update_environment().win7 = false;
    user_ = sign_in_as(service, "admin");
    ws_ = std::make_unique<StubWorkspace>(user_);
  }
  void TearDown() override {
    // Dialogs were opened on *ws_, so they are deleted before it goes.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) delete w;
    ws_.reset();
    // Also drops the end_program hook, which holds a pointer to this fixture.
    update_environment() = saved_env_;
    override_update_public_key_for_tests(std::nullopt);
    for (const auto& [var, value] : saved_) {
      if (value.isNull())
        qunsetenv(var.c_str());
      else
        qputenv(var.c_str(), value);
    }
    ClientTest::TearDown();
  }

  // Replaces the whole manifest. Without items the key is left out altogether, and version wins
  // over a versionName in extra. Unless a test has set site.signature, the new text is signed when
  // it is asked for.
  void publish(const QString& version, const QJsonArray& items = {}, QJsonObject extra = {}) {
    extra.insert("versionName", version);
    if (!items.isEmpty()) extra.insert("items", items);
    site.manifest = json_bytes(extra);
  }
  // Does two things at once: it puts the body on the site and returns the manifest entry with the
  // matching digest. Tests for bad downloads change the entry or the file afterwards.
  QJsonObject installer_entry(const QString& path, const QByteArray& body, const QString& id = "setup") {
    site.files.insert(path, body);
    return {{"id", id}, {"name", "安装包"}, {"url", site.url(path)}, {"sha256", sha256_hex(body)}};
  }

  // The result of one check against the site.
  std::pair<std::optional<UpdateCheck>, QString> check(const QString& local = "1.0.0") {
    // The outer optional tells whether the callback has come at all, the inner one whether it
    // brought a result; a failed check has the first without the second.
    std::optional<std::pair<std::optional<UpdateCheck>, QString>> out;
    check_update(update_site(), local, false, ws_->main_widget(),
                 [&](const std::optional<UpdateCheck>& c, const QString& e) { out.emplace(c, e); });
    EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
    // After a timeout this yields no result and an empty error, so callers compare values and do
    // not crash.
    return out.value_or(std::pair<std::optional<UpdateCheck>, QString>{});
  }

  UpdateDialog* dialog() const {
    UpdateDialog* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<UpdateDialog*>(w); d && d->isVisible()) found = d;
    return found;
  }
  // Takes the same path as the program, a check and then the dialog, but calls open_update_dialog
  // itself, so the dialog opens whether or not the version is newer.
  UpdateDialog* open_for(const QString& local = "1.0.0") {
    auto [c, error] = check(local);
    EXPECT_TRUE(c) << error.toStdString();
    if (!c) return nullptr;
    return open_update_dialog(*ws_, *c);
  }

  FakeUpdateSite site;
  QTemporaryDir home_;
  std::map<std::string, QByteArray> saved_;
  UpdateEnvironment saved_env_;
  // Empty as long as the program has not been told to end.
  QList<int> exit_codes;
  SignedInUser user_;
  std::unique_ptr<StubWorkspace> ws_;
};

// ---- the check ------------------------------------------------------------------

TEST_F(UpdateTest, AManifestIsBelievedOnlyWithItsSignature) {
  publish("v1.4.10", {QJsonObject{{"id", "setup"}, {"url", "https://d.example/s.exe"}}},
          {{"message", "修复若干问题"}, {"updatedAt", "2027-01-02"}});
  // The parts are compared as numbers and the leading v is ignored: 10 is more than 2, although as
  // text 1.4.10 sorts before 1.4.2.
  auto [good, error] = check("1.4.2");
  ASSERT_TRUE(good) << error.toStdString();
  EXPECT_TRUE(good->newer);
  EXPECT_EQ(good->remote, "v1.4.10");
  EXPECT_EQ(good->message, "修复若干问题");
  // The manifest names no portal, so the address comes from the portal_host saved in SetUp.
  EXPECT_EQ(good->portal, "https://portal.example/site/?k=tamsu");
  ASSERT_TRUE(good->preferred);
  // Asked with the cache-busting key and the client's headers.
  ASSERT_EQ(site.count(FakeUpdateSite::kManifestPath), 1);
  // The manifest is fetched before its signature, so it is the first request in the log.
  const auto& r = site.requests.first();
  EXPECT_TRUE(r.target.contains("?t=")) << r.target.toStdString();
  EXPECT_TRUE(r.head.contains("User-Agent: TamsuClient/1.0"));
  EXPECT_TRUE(r.head.contains("Cache-Control: no-cache"));
  EXPECT_TRUE(r.head.contains("Pragma: no-cache"));

  // A well-formed signature of the right text, but by a key the client does not know.
  SigningKey other;
  site.signature = other.sign(site.manifest);
  EXPECT_EQ(check().second, "版本信息签名无效，已拒绝");
  site.signature = QByteArray("not base64 at all!");
  EXPECT_EQ(check().second, "版本信息签名无效，已拒绝");
  // A manifest changed after signing.
  site.signature = site.key.sign(site.manifest);
  site.manifest.replace("v1.4.10", "v9.9.99");
  EXPECT_EQ(check().second, "版本信息签名无效，已拒绝");
  // Set but empty makes the site answer 404 for the signature file, which is reported differently
  // from a signature that does not match.
  site.signature = QByteArray();
  EXPECT_EQ(check().second, "获取版本签名失败（HTTP 404）");
}

TEST_F(UpdateTest, ManifestVariantsSaySoInOurWords) {
  // In turn: no JSON at all, JSON whose top level is a list, and an object without versionName.
  const struct {
    QByteArray body;
    QString error;
  } cases[] = {
      {"<html>maintenance</html>", "版本信息格式无效"},
      {"[{\"versionName\": \"2.0\"}]", "版本信息格式无效"},
      {"{\"message\": \"no version\"}", "远程未提供版本号"},
  };
  for (const auto& c : cases) {
    // With no signature set, each body is signed correctly, so the error comes from its content
    // and not from the signature.
    site.manifest = c.body;  // signed as it is
    EXPECT_EQ(check().second, c.error) << c.body.toStdString();
  }
  // Items that are no list: no download, only the portal page.
  site.manifest = R"({"versionName": "2.0", "items": {"id": "setup", "url": "https://d.example/s.exe"}})";
  UpdateDialog* d = open_for();
  ASSERT_NE(d, nullptr);
  // The version is still read, so the dialog opens; only the download buttons are missing.
  EXPECT_FALSE(d->check().preferred);
  EXPECT_EQ(d->findChild<QPushButton*>("update_install"), nullptr);
  EXPECT_EQ(d->findChild<QPushButton*>("update_browser"), nullptr);
  EXPECT_NE(d->findChild<QPushButton*>("update_portal"), nullptr);
}

TEST_F(UpdateTest, SitesThatCannotBeTrustedAreNotAsked) {
  save_settings({{"update_host", "http://releases.example"}});
  EXPECT_EQ(check().second, "更新站点必须使用 https：http://releases.example/downloads/tamsu.version.json");
  save_settings({{"update_host", ""}});
  // A build may bring its own site, which then stands in for the empty setting; there would be no
  // error to expect.
  if (!update_site().manifest.isEmpty()) GTEST_SKIP() << "this build names an update site";
  EXPECT_EQ(check().second, "未设置更新站点，无法检查更新");
  save_settings({{"update_host", site.host()}});
  override_update_public_key_for_tests(std::nullopt);
  // Without the override the key is the one built in, if there is one, so the message is expected
  // only when there is none.
  if (!update_public_key()) {
    EXPECT_EQ(check().second, "本程序未配置更新签名公钥，无法校验版本信息");
  }
  // Each refusal came before the network: not even the manifest was asked for.
  EXPECT_EQ(site.requests.size(), 0);
}

TEST_F(UpdateTest, QuietChecksSpeakOnlyOfANewerVersion) {
  // The published version equals the running one, so there is nothing newer to tell.
  publish(app_version());
  check_for_updates(*ws_, true);
  ASSERT_TRUE(wait_until([&] { return site.count(FakeUpdateSite::kManifestPath) == 1; }));
  // That nothing appears cannot be waited for, so the signature request and the answer get a fixed
  // time after the manifest was fetched.
  pump(150);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(ui.messages.empty());

  // Loud: the dialog even when up to date.
  check_for_updates(*ws_, false);
  ASSERT_TRUE(wait_until([&] { return dialog() != nullptr; }));
  EXPECT_EQ(dialog()->windowTitle(), "已是最新版本");
  EXPECT_EQ(dialog()->size(), QSize(520, 420));
  EXPECT_EQ(dialog()->findChild<QPushButton*>("update_close")->text(), "关闭");
  // Otherwise dialog() would go on finding this one and the later waits would pass at once.
  delete dialog();

  // A failure: silent when quiet, said when loud.
  site.manifest = "oops";
  check_for_updates(*ws_, true);
  // The third fetch in this test, after one quiet and one loud check.
  ASSERT_TRUE(wait_until([&] { return site.count(FakeUpdateSite::kManifestPath) == 3; }));
  pump(150);
  EXPECT_TRUE(ui.messages.empty());
  check_for_updates(*ws_, false);
  ASSERT_TRUE(ui.wait_messages(1));
  EXPECT_EQ(ui.messages.back().title, "检查更新失败");
  EXPECT_EQ(ui.messages.back().text, "版本信息格式无效");

  // Quiet and newer: the dialog.
  publish("99.0");
  check_for_updates(*ws_, true);
  ASSERT_TRUE(wait_until([&] { return dialog() != nullptr; }));
  EXPECT_EQ(dialog()->windowTitle(), "发现新版本");
  EXPECT_EQ(dialog()->size(), QSize(540, 560));
}

TEST_F(UpdateTest, TheMainWindowChecksQuietlyAfterItOpens) {
  publish("99.0");
  MainPage::Options options;
  options.quiet_update_ms = 30;
  // Ten minutes, well beyond the wait below, so the quiet backup does not run during this test.
  options.quiet_backup_ms = 600000;
  MainPage main(user_, options);
  ASSERT_TRUE(wait_until([&] { return dialog() != nullptr; }));
  EXPECT_EQ(dialog()->windowTitle(), "发现新版本");
}

// ---- the dialog -------------------------------------------------------------------

TEST_F(UpdateTest, BrowserLinksOpenOnlyWhenHttpsAndTheReminderLeadsToTheBackup) {
  update_environment().can_run_installer = false;  // as on Linux
  publish("2.0",
          {QJsonObject{{"id", "green"}, {"name", "绿色版"}, {"url", "https://d.example/green.zip"}},
           QJsonObject{{"id", "setup"}, {"name", "安装版"}, {"url", "https://d.example/setup.exe"}},
           QJsonObject{{"id", "network-zip"}, {"file", "net.zip"}, {"url", "http://d.example/net.zip"}},
           QJsonObject{{"id", "note"}, {"name", "说明"}}},
          {{"portalUrl", "file:///C:/Windows/System32/calc.exe"}});
  // Four entries cover the cases: setup is preferred although it stands second, green is a plain
  // alternative, network-zip has an http address and no name, and note has no address at all.
  UpdateDialog* d = open_for();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->findChild<QPushButton*>("update_install"), nullptr);
  EXPECT_EQ(d->findChild<QLabel*>("update_warning")->text(),
            "⚠ 更新前请先备份：系统管理 → 安全备份 → 立即备份");
  EXPECT_TRUE(d->findChild<QLabel*>("update_status")->text().contains("本机不能自动安装"));
  auto* only = d->findChild<QPushButton*>("update_browser");
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->text(), "仅下载：安装版");
  // The other entries with an address, the preferred one left out.
  ASSERT_NE(d->findChild<QPushButton*>("update_other_0"), nullptr);
  // The numbers count only the buttons shown: green becomes 0 and network-zip 1, labelled with its
  // file name for want of a name.
  EXPECT_EQ(d->findChild<QPushButton*>("update_other_0")->text(), "绿色版");
  EXPECT_EQ(d->findChild<QPushButton*>("update_other_1")->text(), "net.zip");
  EXPECT_EQ(d->findChild<QPushButton*>("update_other_2"), nullptr);
  EXPECT_EQ(d->findChild<QPushButton*>("update_close")->text(), "稍后");

  // 是: the browser; 取消: nothing; 否: the backup.
  ui.answers = {UiPort::Answer::yes, UiPort::Answer::cancel};
  only->click();
  only->click();
  ASSERT_EQ(ui.opened_urls.size(), 1u);
  EXPECT_EQ(ui.opened_urls[0], QUrl("https://d.example/setup.exe"));
  EXPECT_EQ(ui.messages[0].title, "更新前请备份");
  // Plain http and file: links never reach the browser.
  d->findChild<QPushButton*>("update_other_1")->click();
  EXPECT_EQ(ui.messages.back().title, "打开失败");
  d->findChild<QPushButton*>("update_portal")->click();
  EXPECT_EQ(ui.messages.back().title, "打开失败");
  EXPECT_EQ(ui.opened_urls.size(), 1u);
  d->findChild<QPushButton*>("update_other_0")->click();
  EXPECT_EQ(ui.opened_urls.back(), QUrl("https://d.example/green.zip"));

  ui.answers = {UiPort::Answer::no};
  only->click();
  // Declining leads to the page where the backup is made, and no further address is opened.
  EXPECT_EQ(ws_->shown, QStringList{"security"});
}

// ---- download and install -----------------------------------------------------------

class InstallTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    // Set after the base fixture has saved the environment, so TearDown puts this back as well.
    update_environment().can_run_installer = true;
  }
  // Presses "下载并安装" and waits until the download has ended one way or the other.
  void install(UpdateDialog* d) {
    QPushButton* b = d->findChild<QPushButton*>("update_install");
    ASSERT_NE(b, nullptr);
    const auto before = ui.messages.size();
    b->click();
    // The click itself adds one message, the question before the download, so the end shows as a
    // second new message or as an exit code.
    ASSERT_TRUE(wait_until([&] { return ui.messages.size() > before + 1 || !exit_codes.isEmpty(); }, 20000));
    pump(30);
  }
};

TEST_F(InstallTest, AVerifiedInstallerIsStartedAndTheProgramEnds) {
  // The site sends 700 KB in pieces of 300, 300 and 100, yet the labels below stand at 256, 512
  // and 700: the steps are counted by the client and do not follow the pieces.
  const QByteArray body = installer_bytes(700 * 1024);
  publish("2.0", {installer_entry("/files/Tamsu-Setup-2.0.exe", body)});
  site.chunked.insert("/files/Tamsu-Setup-2.0.exe");
  UpdateDialog* d = open_for();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->findChild<QPushButton*>("update_install")->text(), "下载并安装（会关闭本程序）");
  QStringList progress;
  // Connected before the click, because the first label comes before any data.
  QObject::connect(d, &UpdateDialog::progress_shown, [&](const QString& t) { progress << t; });
  install(d);

  // A chunked answer has no length: the progress counts kilobytes, 256 KiB
  // at a time.
  EXPECT_EQ(progress,
            (QStringList{"正在连接下载…", "正在下载… 256 KB", "正在下载… 512 KB", "正在下载… 700 KB"}));
  // The error text is printed on failure, as a refused installer leaves started empty.
  ASSERT_EQ(ui.started.size(), 1u) << ui.last("error").toStdString();
  const QString path = ui.started[0][0];
  EXPECT_EQ(QFileInfo(path).fileName(), "Tamsu-Setup-2.0.exe");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Comparing the whole file shows that the pieces were joined in order and that nothing is
  // missing at the end.
  EXPECT_EQ(f.readAll(), body);
  // In a folder of this user's own.
  const auto perms = QFileInfo(QFileInfo(path).absolutePath()).permissions();
  EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
  EXPECT_EQ(ui.messages.front().title, "下载并安装");
  EXPECT_EQ(ui.messages.back().title, "即将关闭");
  EXPECT_EQ(ui.messages.back().text, "安装包已启动。本程序将关闭，请在安装窗口点「开始安装 / 更新」。");
  // Ended once, with code 0.
  EXPECT_EQ(exit_codes, QList<int>{0});
}

TEST_F(InstallTest, WithALengthTheProgressShowsTheShare) {
  const QByteArray body = installer_bytes(600 * 1024);
  // The path is not in site.chunked, so the answer carries its length and a share can be worked
  // out: 614,400 of 614,400 bytes is 100%, shown as 600 KB.
  publish("2.0", {installer_entry("/files/setup.exe", body)});
  UpdateDialog* d = open_for();
  ASSERT_NE(d, nullptr);
  QStringList progress;
  QObject::connect(d, &UpdateDialog::progress_shown, [&](const QString& t) { progress << t; });
  install(d);
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.back(), "正在下载… 100%（600 KB）");
  EXPECT_EQ(ui.started.size(), 1u);
}

TEST_F(InstallTest, AnInstallerThatFailsItsChecksIsNeverStarted) {
  struct Case {
    const char* what;
    QByteArray body;
    QString digest;  // "" keeps the right one; "-" leaves it out
    QString path;
    QString error;
  };
  const QByteArray good = installer_bytes(4096);
  // 1,023 bytes is one below the limit and has a matching digest, so only the size can fail it. In
  // the second case the digest belongs to the first 4,000 bytes of the same pattern, so the file
  // starts like the published one but is longer. Each case has its own path, which keeps request
  // counts and leftover files apart.
  const Case cases[] = {
      {"smaller than 1,024 bytes", installer_bytes(1023), "", "/files/a.exe",
       "下载文件无效，请改用浏览器下载"},
      {"another file than published", good, sha256_hex(installer_bytes(4000)), "/files/b.exe",
       "下载文件无效，请改用浏览器下载"},
      {"no digest published", good, "-", "/files/c.exe", "下载文件无效，请改用浏览器下载"},
      {"not on the site", {}, "", "/files/missing.exe", "下载失败（HTTP 404）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // install counts from the present number of messages, but back() below should see only those
    // of this case.
    ui.messages.clear();
    QJsonObject e = installer_entry(c.path, c.body);
    // installer_entry has just put an empty file there; without it the site answers 404 while the
    // manifest still names the address.
    if (c.body.isEmpty()) site.files.remove(c.path);
    if (c.digest == "-")
      e.remove("sha256");
    else if (!c.digest.isEmpty())
      e.insert("sha256", c.digest);
    publish("2.0", {e});
    // Taken before the dialog opens, so the comparison below covers everything this case does.
    const int asked = site.count(c.path);
    UpdateDialog* d = open_for();
    ASSERT_NE(d, nullptr);
    install(d);
    EXPECT_EQ(ui.messages.back().title, "下载失败");
    EXPECT_EQ(ui.messages.back().text, c.error);
    EXPECT_TRUE(ui.started.empty());
    EXPECT_TRUE(exit_codes.isEmpty());
    // Without a digest nothing is even fetched; a file that failed is not kept.
    if (c.digest == "-") {
      EXPECT_EQ(site.count(c.path), asked);
    }
    // The same folder name as the download uses, so a file left behind would be found here.
    const auto dir = private_temp_dir("tamsu-update");
    ASSERT_TRUE(dir);
    EXPECT_FALSE(QFile::exists(QDir(*dir).filePath(QFileInfo(c.path).fileName())));
    delete d;
  }
}

TEST_F(InstallTest, TheQuestionsAndAnInstallerThatWillNotStart) {
  publish("2.0", {installer_entry("/files/setup.exe", installer_bytes(2048))});
  UpdateDialog* d = open_for();
  ASSERT_NE(d, nullptr);
  QPushButton* b = d->findChild<QPushButton*>("update_install");
  // Cancelling ends the matter: no file is requested and no page is shown.
  ui.answers = {UiPort::Answer::cancel};
  b->click();
  ui.answers = {UiPort::Answer::no};
  pump(50);
  EXPECT_EQ(site.count("/files/setup.exe"), 0);
  d = open_for();
  // The queued answer is no, which leads to the backup page instead of the download.
  d->findChild<QPushButton*>("update_install")->click();
  EXPECT_EQ(ws_->shown, QStringList{"security"});
  EXPECT_EQ(site.count("/files/setup.exe"), 0);

  // The download and its checks succeed and only the start fails. The program then keeps running
  // and says where the file is, so the user can start it by hand.
  ui.start_succeeds = false;
  d = open_for();
  install(d);
  EXPECT_EQ(ui.messages.back().title, "无法启动安装包");
  EXPECT_TRUE(ui.messages.back().text.contains("文件已保存到：")) << ui.messages.back().text.toStdString();
  EXPECT_TRUE(exit_codes.isEmpty());
}

}  // namespace
}  // namespace tamsu::testing
