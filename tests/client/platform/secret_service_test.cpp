// Remembered passwords on Linux against a real keyring: the ctest entry
// `secret_service` runs these inside a private D-Bus session with GNOME
// Keyring unlocked (in_private_keyring.sh). The files keep only a reference;
// replacing or forgetting a password leaves no item behind; and the
// administrator's quiet automatic backup fires after signing in with the
// password the keyring remembered.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "api/security/backup_crypto.h"
#include "api/security/backup_format.h"
#include "api/security/db_crypto.h"
#include "api/util/files.h"
#include "client/app/login_page.h"
#include "client/app/main_page.h"
#include "client/core/api.h"
#include "client/core/prefs.h"
#include "platform/platform.h"
#include "tests/client/support/client_harness.h"

namespace tamsu::testing {
namespace {

namespace fs = std::filesystem;

// True for the value "1" alone. An unset variable gives a null pointer, which must be tested
// before a string is built from it.
bool keyring_session() {
  const char* v = std::getenv("TAMSU_EXPECT_SECRET_SERVICE");
  return v && std::string(v) == "1";
}

// A missing file reads as empty text. The error code keeps the existence check from throwing.
std::string file_text(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) ? files::read_all(p) : "";
}

class SecretService : public ClientTest {
 protected:
  // Outside the private session the tests are skipped, so an ordinary run does not touch the
  // user's keyring. Inside it a keyring that does not answer is a failure, since a skip would hide
  // that nothing was tested.
  void SetUp() override {
    if (!keyring_session())
      GTEST_SKIP() << "needs the private keyring session of the ctest entry secret_service";
    ASSERT_TRUE(platform::has_protected_store()) << "no Secret Service answers on this session's bus";
  }
};

TEST_F(SecretService, TheBlobNamesTheSecretWithoutHoldingItAndForgettingDropsIt) {
  const std::string secret = "本机-secret-1";
  const auto blob = platform::protect_for_user(secret, "tamsu-test");
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->find(secret), std::string::npos);
  // The plain tail is searched for as well, which would catch a copy whose non-ASCII beginning had
  // been written in another encoding.
  EXPECT_EQ(blob->find("secret-1"), std::string::npos);
  EXPECT_EQ(platform::unprotect_for_user(*blob), secret);
  // The same secret under the same label gives a different blob. If the two shared an item,
  // forgetting one would lose the other.
  const auto other = platform::protect_for_user(secret, "tamsu-test");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, *blob) << "each password kept is an item of its own";
  platform::forget_protected(*blob);
  EXPECT_FALSE(platform::unprotect_for_user(*blob).has_value());
  EXPECT_EQ(platform::unprotect_for_user(*other), secret) << "forgetting one leaves the other";
  platform::forget_protected(*other);
  // A blob of the right shape that names no item, and text that is no blob, both give no value
  // instead of an error.
  EXPECT_FALSE(platform::unprotect_for_user("tamsu-secret-service:1:0123").has_value());
  EXPECT_FALSE(platform::unprotect_for_user("not a blob").has_value());
}

TEST_F(SecretService, TheThreeRememberedPasswordsKeepOneItemEach) {
  // Describes one remembered password by its functions, so that a single loop can put the three
  // through the same steps. The path is asked for at each use.
  struct Store {
    const char* name;
    std::function<fs::path()> path;
    std::function<void(const std::string&)> save;
    std::function<std::optional<std::string>()> load;
    std::function<void()> clear;
  };
  const Store stores[] = {
      {"login", [] { return fs::path(client::remembered_login_path().toStdString()); },
       [](const std::string& pw) { client::save_remembered_login_password(QString::fromStdString(pw)); },
       []() -> std::optional<std::string> {
         auto pw = client::try_load_remembered_login_password();
         return pw ? std::optional<std::string>(pw->toStdString()) : std::nullopt;
       },
       [] { client::clear_remembered_login_password(); }},
      {"backup", [] { return backupcrypto::client_remember_path(); },
       backupcrypto::save_remembered_backup_password, backupcrypto::try_load_remembered_backup_password,
       backupcrypto::clear_remembered_backup_password},
      {"database", [] { return dbcrypto::remember_path(); }, dbcrypto::save_remembered_password,
       dbcrypto::try_load_remembered_password, dbcrypto::clear_remembered_password},
  };
  for (const auto& s : stores) {
    SCOPED_TRACE(s.name);
    s.save("first-pw-1");
    // The reference has to be kept before the second save overwrites the file; with it the test
    // can later ask the keyring for the replaced item.
    const std::string first_blob = file_text(s.path());
    ASSERT_FALSE(first_blob.empty());
    EXPECT_EQ(first_blob.find("first-pw-1"), std::string::npos) << "never in clear text";
    EXPECT_EQ(s.load(), "first-pw-1");
    s.save("second-pw-2");
    EXPECT_EQ(s.load(), "second-pw-2");
    // A changed file would not prove this. The old reference must no longer open anything, or each
    // change of password would leave an item behind in the keyring.
    EXPECT_FALSE(platform::unprotect_for_user(first_blob).has_value()) << "the replaced item is gone";
    // Read before clearing, which deletes the file and with it the one reference to the item.
    const std::string second_blob = file_text(s.path());
    s.clear();
    EXPECT_FALSE(fs::exists(s.path()));
    EXPECT_FALSE(s.load().has_value());
    EXPECT_FALSE(platform::unprotect_for_user(second_blob).has_value()) << "the forgotten item is gone";
  }
  dbcrypto::save_remembered_password("db-pw-123");
  EXPECT_EQ(dbcrypto::status()["remembered"], true);
  dbcrypto::clear_remembered_password();
  EXPECT_EQ(dbcrypto::status()["remembered"], false);
}

TEST_F(SecretService, TheQuietBackupFiresAfterSigningInWithRememberedPasswords) {
  const std::string backup_pw = "quiet-backup-pw";
  // The passwords and preferences must be in place before the login page is built, since it fills
  // its fields from them. The backup password is typed nowhere in this test, so the backup can get
  // it from the keyring alone.
  backupcrypto::save_remembered_backup_password(backup_pw);
  const QString admin_pw = QString::fromStdString(service.config().initial_admin_password);
  client::save_prefs("remote", base_url(service), QString("admin"), true);
  client::save_remembered_login_password(admin_pw);

  std::optional<client::SignedInUser> signed_in;
  // The callback stands in for the application window: it keeps the signed-in user, from which the
  // main page is then built by hand.
  auto login = std::make_unique<client::LoginPage>([&](const client::SignedInUser& u) { signed_in = u; });
  login->show();
  EXPECT_EQ(login->findChild<QLineEdit*>("Password")->text(), admin_pw) << "filled from the keyring";
  login->findChild<QPushButton*>("LoginButton")->click();
  ASSERT_TRUE(wait_until([&] { return signed_in.has_value(); }));
  ASSERT_TRUE(signed_in->is_admin());

  client::MainPage::Options options;
  options.quiet_backup_ms = 300;  // the password comes from this computer's store
  options.quiet_update_ms = -1;
  client::MainPage main(*signed_in, options);
  main.show();
  fs::path made;
  // The backup runs without a message to wait for, so the folder is polled for a .cbak file for up
  // to 30 seconds. The error code turns a folder that cannot be opened into an empty listing.
  ASSERT_TRUE(wait_until(
      [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(service.config().backup_dir, ec))
          if (e.path().extension() == ".cbak") made = e.path();
        return !made.empty();
      },
      30000))
      << "the quiet automatic backup did not run";
  // Reading the payload with this password shows which one the backup was made with; the file's
  // presence would not.
  EXPECT_NO_THROW(security::read_backup_payload(made, backup_pw)) << "made with the remembered password";
  // The stores outlive the test, so both passwords are forgotten again for the tests that follow.
  backupcrypto::clear_remembered_backup_password();
  client::clear_remembered_login_password();
}

}  // namespace
}  // namespace tamsu::testing
