// The database file sealed at rest: enabling, sealing, unlocking, changing
// the password and disabling, on a working copy in a scratch data folder,
// including the leftovers a run that ended without sealing leaves behind.
#include "api/security/db_crypto.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "api/security/backup_crypto.h"
#include "api/service/standalone_db.h"
#include "api/util/files.h"
#include "tests/helpers/test_service.h"

namespace tamsu::testing {
namespace {

namespace fs = std::filesystem;
using namespace tamsu::dbcrypto;

// Runs statements on a file as a separate program would.
void exec(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  // An ASSERT in a helper returns from the helper only; the calling test goes on, though it is
  // marked as failed.
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  sqlite3_close(h);
}
std::string one(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out = "<none>";
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

// An empty result means that nothing was thrown. Exceptions other than CryptoError pass through
// and fail the test.
std::string message_of(const std::function<void()>& fn) {
  try {
    fn();
    return "";
  } catch (const CryptoError& e) {
    return e.what();
  }
}

// Points the data folder and the database path at a scratch folder through the environment, and
// puts both variables back afterwards.
class DbCrypto : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into strings because setenv may invalidate the pointer getenv returned. An empty
    // string stands for a variable that was not set.
    saved_path_ = std::getenv("TAMSU_SQLITE_PATH") ? std::getenv("TAMSU_SQLITE_PATH") : "";
    saved_xdg_ = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    ::setenv("TAMSU_SQLITE_PATH", (home_.path() / "work" / "tamsu.db").c_str(), 1);
    fs::create_directories(home_.path() / "work");
    // The held password belongs to the process, not to the fixture, so one left by an earlier test
    // would change what needs_unlock() and the password checks answer.
    forget_held_password();
    service::init_sqlite_db(plain_db_path(), "first-admin-pw");
    // The journal mode is stored in the database file, so later connections use the write-ahead
    // log too. The house 一栋 is the row the tests look for afterwards.
    exec(plain_db_path(), "PRAGMA journal_mode=WAL; INSERT INTO houses (building) VALUES ('一栋')");
  }
  void TearDown() override {
    forget_held_password();
    saved_path_.empty() ? ::unsetenv("TAMSU_SQLITE_PATH")
                        : ::setenv("TAMSU_SQLITE_PATH", saved_path_.c_str(), 1);
    saved_xdg_.empty() ? ::unsetenv("XDG_DATA_HOME") : ::setenv("XDG_DATA_HOME", saved_xdg_.c_str(), 1);
  }
  // Shows in one string which changes survived, such as 一栋,二栋 after a second insert.
  std::string houses() { return one(plain_db_path(), "SELECT group_concat(building, ',') FROM houses"); }

  TempDir home_;
  std::string saved_path_, saved_xdg_;
};

TEST_F(DbCrypto, EnableSealUnlockRoundTripKeepsEveryCommittedChange) {
  EXPECT_EQ(message_of([] { enable_encryption("12345"); }), "库密码至少 6 位");
  EXPECT_FALSE(fs::exists(enc_db_path()));
  enable_encryption("abcdef");
  // Enabling writes the sealed file and leaves the working copy in use; it is sealing that removes
  // the working copy.
  EXPECT_TRUE(fs::exists(enc_db_path()) && fs::exists(plain_db_path()));
  EXPECT_EQ(enc_db_path().filename(), "tamsu.db.enc");

  // Changes still in the write-ahead log (a reader keeps it from being
  // folded into the file) are sealed too.
  sqlite3* reader = nullptr;
  sqlite3_open(plain_db_path().c_str(), &reader);
  // The automatic checkpoint is set per connection, so the reader and the writer below each turn
  // it off.
  sqlite3_exec(reader, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
  exec(plain_db_path(), "PRAGMA wal_autocheckpoint=0; INSERT INTO houses (building) VALUES ('二栋')");
  seal_database();
  sqlite3_close(reader);
  EXPECT_FALSE(fs::exists(plain_db_path()));
  EXPECT_FALSE(fs::exists(plain_db_path().string() + "-wal"));
  EXPECT_EQ(files::read_all(meta_path()), "{\n  \"enabled\": true\n}");
  EXPECT_TRUE(needs_unlock() == false) << "this process still holds the password";
  // Sealing does not drop the held password. It has to be forgotten here for the process to look
  // like a freshly started one.
  forget_held_password();
  EXPECT_TRUE(needs_unlock());

  EXPECT_EQ(message_of([] { unlock_database("abcdeX"); }), "库密码错误或文件已损坏");
  // A wrong password must not leave a partly written working copy, which a later unlock could take
  // for a real one.
  EXPECT_FALSE(fs::exists(plain_db_path()));
  // Spaces around the password are trimmed, so this opens a file sealed with "abcdef".
  unlock_database("  abcdef ");
  EXPECT_EQ(houses(), "一栋,二栋");
  const auto s = status();
  EXPECT_EQ(s["enabled"], true);
  EXPECT_EQ(s["unlocked"], true);
  EXPECT_EQ(s["remembered"], false) << "nothing is remembered without a protected store";
}

TEST_F(DbCrypto, SealedFilesThatAreNotOursAreRefused) {
  const std::string sealed = encrypt_bytes("plain", "abcdef");
  // Sealing adds 52 bytes to the data, so the five bytes of "plain" become 57.
  EXPECT_EQ(sealed.size(), 5u + 52u);
  EXPECT_EQ(sealed.substr(0, 8), "TAMSUDB1");
  // The first input is 51 bytes, one short of the fixed overhead. The second carries the backup
  // format's marker in place of the first eight bytes, so a backup is not taken for a database.
  for (const std::string& bad : {sealed.substr(0, 51), std::string(backupcrypto::kMagic) + sealed.substr(8)})
    EXPECT_EQ(message_of([&] { decrypt_bytes(bad, "abcdef"); }), "不是有效的加密库文件");
  // With the working copy gone and nothing sealed yet, both operations lack their source:
  // unlocking needs the sealed file, enabling needs the plain one.
  fs::remove(plain_db_path());
  EXPECT_EQ(message_of([] { unlock_database("abcdef"); }), "未找到数据库文件");
  EXPECT_EQ(message_of([] { enable_encryption("abcdef"); }), "当前没有可加密的数据库文件");
}

TEST_F(DbCrypto, LeftoversOfARunThatEndedWithoutSealing) {
  enable_encryption("abcdef");
  // Written after the sealed file was made, so this row exists in the working copy alone. Finding
  // it after the unlock shows that the copy was not replaced.
  exec(plain_db_path(), "INSERT INTO houses (building) VALUES ('封存后')");
  forget_held_password();
  // A sound working copy is newer than the sealed file: it stays.
  unlock_database("abcdef");
  EXPECT_EQ(houses(), "一栋,封存后");

  // A damaged one is set aside and the sealed data takes its place.
  forget_held_password();
  {
    // The file starts like a database but is filled with junk from byte 16 on, so checking the
    // opening text alone would accept it. The inner block closes the stream before the unlock
    // reads the file.
    std::ofstream out(plain_db_path(), std::ios::binary | std::ios::trunc);
    out << "SQLite format 3" << std::string(5000, '\x7f');
  }
  unlock_database("abcdef");
  // 封存后 is missing because it was never sealed; it was in the working copy that has just been
  // overwritten.
  EXPECT_EQ(houses(), "一栋");
  bool aside = false;
  for (const auto& e : fs::directory_iterator(plain_db_path().parent_path()))
    aside |= e.path().filename().string().rfind("tamsu.db.broken-", 0) == 0;
  EXPECT_TRUE(aside);

  // Log files whose database is gone belong to no copy: they go first.
  seal_database();
  forget_held_password();
  // SQLite looks for a log by the name of its database, so these files would sit beside the newly
  // unlocked copy as if they were its own.
  std::ofstream(plain_db_path().string() + "-wal") << "stale";
  std::ofstream(plain_db_path().string() + "-shm") << "stale";
  unlock_database("abcdef");
  EXPECT_EQ(houses(), "一栋");
  EXPECT_EQ(one(plain_db_path(), "PRAGMA integrity_check"), "ok");
}

TEST_F(DbCrypto, ChangingThePasswordRewritesTheSealedFileAtOnce) {
  enable_encryption("first-pw");
  EXPECT_EQ(message_of([] { change_encryption_password("first-pw", "short"); }), "新库密码至少 6 位");
  change_encryption_password("first-pw", "second-pw");
  // No seal has run since the change, so the old password failing here shows that the sealed file
  // was rewritten by the change itself. The .x target keeps the working copy out of reach.
  EXPECT_EQ(message_of([] { decrypt_file(enc_db_path(), plain_db_path().string() + ".x", "first-pw"); }),
            "库密码错误或文件已损坏");
  seal_database();
  forget_held_password();
  EXPECT_EQ(message_of([] { unlock_database("first-pw"); }), "库密码错误或文件已损坏");

  // Without a working copy the sealed file itself takes the new password.
  EXPECT_EQ(message_of([] { change_encryption_password("wrong-pw", "third-pw"); }), "库密码错误或文件已损坏");
  change_encryption_password("second-pw", "third-pw");
  // Changing the password of a sealed database must not leave a plain copy behind.
  EXPECT_FALSE(fs::exists(plain_db_path()));
  forget_held_password();
  unlock_database("third-pw");
  EXPECT_EQ(houses(), "一栋");
  // A held password that differs, with no sealed file to check against.
  fs::remove(enc_db_path());
  // The unlock above left third-pw held, and with the sealed file gone the old password is
  // compared with that. Hence a different message from the one for a failed decryption.
  EXPECT_EQ(message_of([] { change_encryption_password("not-held", "fourth-pw"); }), "原库密码不正确");
}

TEST_F(DbCrypto, DisablingKeepsTheSealedFileUntilAWorkingCopyIsThere) {
  enable_encryption("abcdef");
  seal_database();
  forget_held_password();
  EXPECT_EQ(message_of([] { disable_encryption("wrong-1"); }), "库密码错误或文件已损坏");
  // At this point the sealed file is the only copy of the data, so a wrong password must not cost
  // it.
  EXPECT_TRUE(fs::exists(enc_db_path()));
  // Works without a prior unlock: the working copy is restored from the sealed file, which is then
  // removed.
  disable_encryption(" abcdef ");
  EXPECT_FALSE(fs::exists(enc_db_path()));
  EXPECT_EQ(houses(), "一栋");
  EXPECT_FALSE(is_encryption_enabled());
  // Must do nothing now; removing the working copy here would lose the data, as no sealed file is
  // left.
  seal_database();
  EXPECT_TRUE(fs::exists(plain_db_path())) << "nothing is sealed once encryption is off";

  enable_encryption("abcdef");
  EXPECT_EQ(message_of([] { disable_encryption("abcdeX"); }), "库密码错误或文件已损坏");
  fs::remove(enc_db_path());
  // With the sealed file gone the password is checked against the held one, as the different
  // message shows.
  EXPECT_EQ(message_of([] { disable_encryption("abcdeX"); }), "库密码不正确");
  disable_encryption("abcdef");
  // The settings file stays after disabling, with the flag set to false.
  EXPECT_EQ(files::read_all(meta_path()), "{\n  \"enabled\": false\n}");
}

}  // namespace
}  // namespace tamsu::testing
