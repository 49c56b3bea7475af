// The change-password dialog from each place it opens (the weak-password
// reminder's "是", the sidebar button, the personal menu's tab) against a
// real service, and the administrator's quiet automatic backup.
#include "client/pages/settings/password_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "client/app/main_page.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

using client::MainPage;
namespace fs = std::filesystem;

class PasswordDialogTest : public ClientTest {
 protected:
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w)) d->close();
    ClientTest::TearDown();
  }
  static MainPage::Options quiet(std::function<std::optional<QString>()> pw = {}, int delay_ms = 90000) {
    MainPage::Options o;
    o.quiet_backup_ms = delay_ms;
    o.backup_password = pw ? pw : [] { return std::optional<QString>(); };
    return o;
  }
  void fill(QDialog* d, const QString& old_pw, const QString& new_pw, const QString& again) {
    set_text(d, "old_password", old_pw);
    set_text(d, "new_password", new_pw);
    set_text(d, "confirm_password", again);
  }
  int sign_in_status(const std::string& password) {
    return service.post("/api/login", {{"username", "admin"}, {"password", password}}).status;
  }
  std::size_t backups() {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(service.config().backup_dir, ec))
      n += e.path().extension() == ".cbak";
    return n;
  }
};

TEST_F(PasswordDialogTest, TheWeakPasswordReminderOpensTheDialogThatChangesIt) {
  client::SignedInUser user = sign_in_as(service, "admin");
  user.must_change_password = true;
  ui.answers.push_back(client::UiPort::Answer::yes);
  MainPage main(user, quiet());
  main.show();
  QDialog* d = dialog_titled("修改密码");
  ASSERT_NE(d, nullptr) << "the reminder's 是 opens the dialog";
  EXPECT_TRUE(ui.has_title("安全提示"));
  for (auto* e : d->findChildren<QLineEdit*>()) EXPECT_EQ(e->echoMode(), QLineEdit::Password);

  struct Case {
    QString old_pw, new_pw, again, message;
  };
  const Case cases[] = {
      {"admin123", "new-pass-1", "new-pass-2", "两次新密码不一致"},
      {"admin123", "  abc  ", "  abc  ", "新密码至少 6 位"},
      {"not-it-123", "new-pass-1", "new-pass-1", "原密码不正确"},
      {"admin123", "admin123", "admin123", "新密码不能与原密码相同"},
  };
  for (const auto& c : cases) {
    const auto before = ui.messages.size();
    fill(d, c.old_pw, c.new_pw, c.again);
    click(d, "确定");
    ASSERT_TRUE(ui.wait_messages(before + 1)) << c.message.toStdString();
    EXPECT_EQ(ui.messages.back().title, "失败");
    EXPECT_EQ(ui.messages.back().text, c.message);
    EXPECT_TRUE(d->isVisible()) << "a refusal keeps the dialog";
  }
  const auto before = ui.messages.size();
  fill(d, "admin123", "  new-pass-1 ", "  new-pass-1 ");
  click(d, "确定");
  EXPECT_TRUE(closes(d));
  ASSERT_TRUE(ui.wait_messages(before + 1));
  EXPECT_EQ(ui.messages.back().title, "完成");
  EXPECT_EQ(ui.messages.back().text, "密码已修改。若勾选了记住密码，下次登录将使用新密码。");
  EXPECT_EQ(sign_in_status("new-pass-1"), 200) << "the new password is sent trimmed";
  EXPECT_EQ(sign_in_status("admin123"), 400);
}

TEST_F(PasswordDialogTest, TheSidebarButtonAndThePersonalTabOpenIt) {
  MainPage main(sign_in_as(service, "admin"), quiet());
  main.show();
  main.findChild<QPushButton*>("SidebarPassword")->click();
  QDialog* d = dialog_titled("修改密码");
  ASSERT_NE(d, nullptr);
  d->close();
  ASSERT_TRUE(closes(d));

  MainPage staff(sign_in_as(service, "staff"), quiet());
  staff.show();
  staff.show_kind("theme");
  staff.findChild<QPushButton*>("tab__password")->click();
  d = dialog_titled("修改密码");
  ASSERT_NE(d, nullptr) << "every account changes its own password";
  EXPECT_EQ(staff.current_kind(), "theme");
  const auto before = ui.messages.size();
  fill(d, kTestPassword, "staff-pass-2", "staff-pass-2");
  click(d, "确定");
  ASSERT_TRUE(ui.wait_messages(before + 1));
  EXPECT_EQ(ui.messages.back().title, "完成");
}

TEST_F(PasswordDialogTest, AnAdministratorsQuietBackupUsesTheRememberedPassword) {
  int asked = 0;
  auto remembered = [&asked] {
    ++asked;
    return std::optional<QString>("quiet-backup-pw");
  };
  {
    MainPage staff(sign_in_as(service, "staff"), quiet(remembered, 10));
    pump(200);
  }
  EXPECT_EQ(asked, 0) << "only administrators back up";
  {
    MainPage nothing(sign_in_as(service, "admin"), quiet({}, 10));
    pump(200);
  }
  EXPECT_EQ(backups(), 0u) << "nothing without a remembered password";

  const auto messages = ui.messages.size();
  MainPage main(sign_in_as(service, "admin"), quiet(remembered, 10));
  ASSERT_TRUE(wait_until([&] { return backups() == 1; }, 15000));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ui.messages.size(), messages) << "the quiet backup says nothing";
  // Another sign-in within the interval takes none.
  MainPage again(sign_in_as(service, "admin"), quiet(remembered, 10));
  ASSERT_TRUE(wait_until([&] { return asked == 2; }));
  pump(500);
  EXPECT_EQ(backups(), 1u);
}

}  // namespace
}  // namespace tamsu::testing
