// The security page against a real service: the status line and the size
// format, backing up now, the restore and its drill, clearing, and the token
// rotation; a restore and a clearing end signed out, and the whole window
// goes back to its login page with the token forgotten.
#include "client/pages/system/security_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "api/util/files.h"
#include "client/app/app_window.h"
#include "client/core/prefs.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

namespace fs = std::filesystem;
constexpr const char* kPw = "page-backup-1";

// Fixture that shows a security page on the workspace of the form tests. Backups and restores are
// real work done by the service, so its helpers wait for messages and signals instead of reading
// the page straight after a click.
class SecurityPageTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // The preferences file outlives a test, and the page takes its mode from it when it is built.
    // Removing it before the page is made keeps the remote mode saved by one test out of the next.
    QFile::remove(client::prefs_path());
    page = std::make_unique<client::SecurityPage>(*ws);
    page->resize(1100, 640);
    page->show();
    reload();
  }
  // A failed assertion here leaves this helper but not the test that called it, so the caller's
  // next checks still run.
  void reload() {
    ASSERT_TRUE(wait_for(page.get(), &client::SecurityPage::loaded, [&] { page->load(); }));
  }
  int rows() { return page->table()->model()->rowCount(); }
  // Selects the row whose first column holds the file name. An unknown name is recorded as a
  // failure and leaves the selection as it was.
  void select(const QString& name) {
    for (int r = 0; r < rows(); ++r)
      if (page->table()->model()->index(r, 0).data().toString() == name)
        return select_rows(page->table(), {r});
    ADD_FAILURE() << "no backup " << name.toStdString();
  }
  // Makes a backup through the API and returns its file name. The page does not learn of it this
  // way, so a test must call reload() before it selects the file.
  std::string make_backup() {
    auto r = service.post("/api/backups", {{"password", kPw}}, token);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["name"];
  }
  // Presses the button and waits for the next message.
  const RecordingUi::Message& press_then_message(const QString& name) {
    // The count is taken before the press, so a message that arrives at once is still seen as new.
    // The minute of patience covers buttons that start a real backup or restore.
    const auto shown = ui.messages.size();
    press(*page, name);
    EXPECT_TRUE(ui.wait_messages(shown + 1, 60000)) << name.toStdString();
    // This refers into the recorded list, so read it before another message is added.
    return ui.messages.back();
  }
  // The same wait for a button inside a dialog. When the button asks a question first, the
  // question itself is the message returned, not the outcome that follows it.
  const RecordingUi::Message& click_then_message(QDialog* d, const QString& text) {
    const auto shown = ui.messages.size();
    click(d, text);
    EXPECT_TRUE(ui.wait_messages(shown + 1, 60000)) << text.toStdString();
    return ui.messages.back();
  }
  // Counts straight in the database and needs no token, so it still works after a restore or a
  // clearing has ended the session.
  std::int64_t houses() {
    return db::read(service.db(), [](db::Connection& c) {
      return c.query_one("SELECT COUNT(*) AS n FROM houses")->at("n").get<std::int64_t>();
    });
  }
  // The page goes before the workspace it works in.
  void TearDown() override {
    page.reset();
    FormTest::TearDown();
  }
  std::unique_ptr<client::SecurityPage> page;
};

TEST_F(SecurityPageTest, TheStatusLineAndTheBackupSizes) {
  // 1536 bytes are 1.5 times 1024, hence 1.5 KB below. The content is no real backup, which shows
  // that the list does not open the files it names.
  files::write_durably(service.config().backup_dir / "tamsu_backup_20250101_080000.cbak",
                       std::string(1536, 'x'));
  reload();
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(page->table()->model()->index(0, 1).data().toString(), "1.5 KB");
  EXPECT_EQ(page->table()->model()->index(0, 3).data().toString(), "是");
  const QString status = page->findChild<QLabel*>("security_status")->text();
  // The line is checked in pieces because some of its values depend on the service of this run;
  // the pure function is compared in full in the next test.
  EXPECT_TRUE(status.startsWith("弱密码提醒：是（请立即修改）　　JWT已自定义：")) << "the initial password";
  EXPECT_TRUE(status.contains("库加密：未开启")) << status.toStdString();
  EXPECT_TRUE(status.endsWith("　　自动间隔：24 小时")) << status.toStdString();
  EXPECT_EQ(page->findChild<QLabel*>("snapshot_age")->text(), "上次离线快照：无");
  // Fetching the offline data is what sets the snapshot time, so the age goes from none to just
  // now after the next load.
  service.get("/api/sync/offline", token);
  reload();
  EXPECT_TRUE(page->findChild<QLabel*>("snapshot_age")->text().endsWith("（刚刚）"));
  press(*page, "change_password");
  EXPECT_EQ(ws->password_dialogs, 1);
}

TEST(SecurityTexts, SizesStatusAndSnapshotAge) {
  EXPECT_EQ(client::backup_size_text(1536), "1.5 KB");
  EXPECT_EQ(client::backup_size_text(0), "0.0 KB");
  // 16304961 / 1024 is 15922.81, shown with one decimal. Sizes stay in KB however large they get.
  EXPECT_EQ(client::backup_size_text(16304961), "15922.8 KB");
  const QJsonObject s{{"must_change_password", true},
                      {"jwt_customized", false},
                      {"last_backup_at", ""},
                      {"backup_interval_hours", 6}};
  EXPECT_EQ(
      client::security_status_line(s, true),
      "弱密码提醒：是（请立即修改）　　JWT已自定义：否（使用环境变量）　　库加密：已开启　　上次备份：无　　自动间隔：6 小时");
  // No value stands for a database that is not on this computer, which is different from false, an
  // unencrypted one.
  EXPECT_TRUE(client::security_status_line(s, std::nullopt).contains("库加密：远程模式不适用"));
  // A fixed present makes the ages exact. From 09:30:05 to 12:00:00 are 2 h 29 min 55 s, cut to 2
  // hours; from the 10th to the 14th at the same time are 4 whole days.
  const QDateTime now = QDateTime::fromString("2025-03-14 12:00:00", "yyyy-MM-dd HH:mm:ss");
  EXPECT_EQ(client::snapshot_age_text("2025-03-14 09:30:05", now),
            "上次离线快照：2025-03-14 09:30:05（2 小时前）");
  EXPECT_EQ(client::snapshot_age_text("2025-03-10 12:00:00", now),
            "上次离线快照：2025-03-10 12:00:00（4 天前）");
  EXPECT_EQ(client::snapshot_age_text("", now), "上次离线快照：无");
}

TEST_F(SecurityPageTest, BackingUpNowAsksTwiceForThePasswordAndListsTheFile) {
  press(*page, "backup_now");
  QDialog* d = dialog_titled("加密备份");
  ASSERT_NE(d, nullptr);
  // Six characters with the trailing space, five without it: the refusal shows that the space does
  // not count.
  set_text(d, "backup_password", "abcde ");
  set_text(d, "backup_password_again", "abcde ");
  EXPECT_EQ(click_then_message(d, "开始备份").text, "备份密码至少 6 位");
  set_text(d, "backup_password", kPw);
  set_text(d, "backup_password_again", "other-pw-1");
  EXPECT_EQ(click_then_message(d, "开始备份").text, "两次密码不一致");
  set_text(d, "backup_password_again", kPw);
  const auto& done = click_then_message(d, "开始备份");
  EXPECT_EQ(done.title, "完成");
  EXPECT_TRUE(done.text.startsWith("已生成加密备份：tamsu_backup_")) << done.text.toStdString();
  // The list is loaded again after the backup and may lag behind the message, so the row is
  // awaited. By then the page must have left its busy state.
  ASSERT_TRUE(wait_until([&] { return rows() == 1; }));
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(page->findChild<QProgressBar*>("busy_bar")->isHidden());
}

TEST_F(SecurityPageTest, RestoreIsRefusedWithoutItsWordAndEndsSignedOut) {
  // One house before the backup and one after it: two rows mean that nothing was restored, one
  // means that the backup's state is back.
  service.post("/api/houses", {{"building", "备份前"}, {"address", "一号"}}, token);
  const std::string name = make_backup();
  service.post("/api/houses", {{"building", "备份后"}, {"address", "二号"}}, token);
  reload();
  // Nothing has been selected since the load, so the restore stops before it opens its dialog.
  EXPECT_EQ(press_then_message("restore_backup").text, "请先选择要恢复的备份文件");
  select(QString::fromStdString(name));

  press(*page, "restore_drill");
  QDialog* drill = dialog_titled("恢复演练");
  ASSERT_NE(drill, nullptr);
  set_text(drill, "backup_password", kPw);
  const auto& drilled = click_then_message(drill, "开始演练");
  EXPECT_EQ(drilled.title, "恢复演练");
  EXPECT_TRUE(drilled.text.startsWith("演练通过：所选备份可以完整恢复。")) << drilled.text.toStdString();
  EXPECT_EQ(houses(), 2) << "a drill changes nothing";

  press(*page, "restore_backup");
  QDialog* d = dialog_titled("恢复备份");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(field<QCheckBox>(d, "backup_first")->isChecked());
  set_text(d, "backup_password", kPw);
  // Three of the four characters, with a good password, so the word alone causes this refusal. The
  // next attempt turns it round: the right word with a password of three characters.
  set_text(d, "confirm_text", "恢复备");
  EXPECT_EQ(click_then_message(d, "确认恢复").text, "请输入「恢复备份」四字确认");
  set_text(d, "backup_password", "abc");
  set_text(d, "confirm_text", "恢复备份");
  EXPECT_EQ(click_then_message(d, "确认恢复").text, "请填写备份密码（至少 6 位）");
  EXPECT_EQ(houses(), 2);

  set_text(d, "backup_password", kPw);
  // The answer must be queued before the click, because the question takes it from the queue the
  // moment it is asked.
  ui.answers.push_back(client::UiPort::Answer::yes);  // 再次确认
  const auto shown = ui.messages.size();
  click(d, "确认恢复");
  // Two messages are awaited, the question and then the result; waiting for one would end at the
  // question, before the restore has run.
  ASSERT_TRUE(ui.wait_messages(shown + 2, 60000));
  EXPECT_EQ(ui.messages[shown].title, "再次确认");
  EXPECT_EQ(ui.messages.back().title, "完成");
  EXPECT_TRUE(ui.messages.back().text.contains("来源：" + QString::fromStdString(name)));
  // The ticked box made a safety backup before the restore, and the result names it beside the
  // source.
  EXPECT_TRUE(ui.messages.back().text.contains("安全备份：tamsu_backup_"));
  EXPECT_EQ(ws->sign_outs, 1);
  EXPECT_EQ(houses(), 1);
}

TEST_F(SecurityPageTest, ClearingChecksItsWordAndPasswordFirstAndEndsSignedOut) {
  service.post("/api/houses", {{"building", "1栋"}, {"address", "一号"}}, token);
  press(*page, "clear_database");
  QDialog* d = dialog_titled("清空数据库");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(field<QCheckBox>(d, "backup_first")->isChecked());
  // One character short of the required word.
  set_text(d, "confirm_text", "清空数据");
  EXPECT_EQ(click_then_message(d, "确认清空").text, "请输入「清空数据库」四字确认");
  set_text(d, "confirm_text", "清空数据库");
  // Five characters, one too few. The password matters here because the box for a backup first is
  // ticked.
  set_text(d, "backup_password", "short");
  EXPECT_EQ(click_then_message(d, "确认清空").text, "勾选备份时请填写至少 6 位备份密码");
  set_text(d, "backup_password", kPw);
  // With a no the question is the last message, so waiting for one new message is enough, and the
  // house must still be there.
  ui.answers.push_back(client::UiPort::Answer::no);
  EXPECT_EQ(click_then_message(d, "确认清空").title, "再次确认");
  EXPECT_EQ(houses(), 1) << "a no keeps everything";

  ui.answers.push_back(client::UiPort::Answer::yes);
  // The dialog survived the no with its fields filled, so the same click now goes through. Again
  // the question and the result make two messages.
  const auto shown = ui.messages.size();
  click(d, "确认清空");
  ASSERT_TRUE(ui.wait_messages(shown + 2, 60000));
  EXPECT_EQ(ui.messages.back().title, "完成");
  EXPECT_TRUE(
      ui.messages.back().text.startsWith("数据库已清空（已保留当前管理员账号）\n备份文件：tamsu_backup_"))
      << ui.messages.back().text.toStdString();
  EXPECT_EQ(ws->sign_outs, 1);
  EXPECT_EQ(houses(), 0);
}

TEST_F(SecurityPageTest, RotatingTheSecretShowsNoKeyAndEndsTheOldToken) {
  ui.answers.push_back(client::UiPort::Answer::yes);
  const auto shown = ui.messages.size();
  press(*page, "rotate_jwt");
  ASSERT_TRUE(ui.wait_messages(shown + 2));
  EXPECT_EQ(ui.messages[shown].text, "轮换 JWT 后，所有人需要重新登录。继续？");
  const auto& done = ui.messages.back();
  EXPECT_EQ(done.title, "完成");
  EXPECT_TRUE(done.text.endsWith("请重新登录各客户端。"));
  // Read after the rotation, so this is the new secret; the message must not contain it.
  const std::string secret = db::read(service.db(), [](db::Connection& c) {
    return c.query_one("SELECT v FROM app_settings WHERE k='jwt_secret'")->at("v").get<std::string>();
  });
  EXPECT_FALSE(done.text.contains(QString::fromStdString(secret)));
  EXPECT_FALSE(done.text.contains("DyjchKew@"));
  // The fixture's token was issued before the rotation, so the service no longer accepts it.
  EXPECT_EQ(service.get("/api/me", token).status, 401) << "the old token is refused";
  EXPECT_EQ(ws->sign_outs, 1);
}

TEST_F(SecurityPageTest, TheEncryptionDialogSaysWhatStopsIt) {
  press(*page, "encryption");
  QDialog* d = dialog_titled("数据库加密");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QLabel>(d, "encryption_state")->text(), "当前状态：未开启");
  set_text(d, "db_password", "db-pass-1");
  set_text(d, "db_password_again", "db-pass-2");
  EXPECT_EQ(click_then_message(d, "开启加密").text, "两次密码不一致");
  // With equal passwords the dialog gets past its own check and reaches the next obstacle. After
  // both refusals it stays open for another try.
  set_text(d, "db_password_again", "db-pass-1");
  // This computer's data folder of the tests holds no database file.
  EXPECT_EQ(click_then_message(d, "开启加密").text, "当前没有可加密的数据库文件");
  EXPECT_TRUE(d->isVisible());
}

TEST_F(SecurityPageTest, RemoteModeOffersNoEncryptionOfThisComputersFile) {
  // The mode has to be saved before the page is built, since the button is left out at
  // construction. The fixture's own page already exists, so a second one is made here.
  client::save_prefs("remote", base_url(service));
  client::SecurityPage remote(*ws);
  EXPECT_EQ(remote.findChild<QPushButton*>("encryption"), nullptr);
  ASSERT_TRUE(wait_for(&remote, &client::SecurityPage::loaded, [&] { remote.load(); }));
  EXPECT_TRUE(remote.findChild<QLabel*>("security_status")->text().contains("库加密：远程模式不适用"));
}

TEST_F(SecurityPageTest, TheWindowGoesBackToItsLoginPageWithTheTokenForgotten) {
  client::AppWindow w;
  ASSERT_TRUE(wait_until([&] { return w.login_page() != nullptr; }));
  // Remote mode and the address are set before signing in, so that the window talks to the test's
  // service.
  w.login_page()->findChild<QRadioButton*>("ModeRemote")->click();
  w.login_page()->findChild<QLineEdit*>("ServiceAddress")->setText(base_url(service));
  w.login_page()->findChild<QLineEdit*>("Username")->setText("admin");
  w.login_page()
      ->findChild<QLineEdit*>("Password")
      ->setText(QString::fromStdString(service.config().initial_admin_password));
  w.login_page()->findChild<QPushButton*>("LoginButton")->click();
  ASSERT_TRUE(wait_until([&] { return w.main_page() != nullptr; }));
  EXPECT_FALSE(client::api().token.isEmpty());
  w.main_page()->sign_out();
  // The window may swap its pages over several turns of the event loop, so both conditions are
  // awaited: the login page is there and the main page is gone.
  ASSERT_TRUE(wait_until([&] { return w.login_page() != nullptr && w.main_page() == nullptr; }));
  EXPECT_TRUE(client::api().token.isEmpty());
}

}  // namespace
}  // namespace tamsu::testing
