// Clearing the database on both engines: the refusals that change nothing,
// what is kept (the caller's account and token, the token secret, the backup
// settings) and what starts again (identifiers, the operation log), the full
// backup taken first that brings every table back, the upload folder moved
// aside whole without following a link, and a clearing that cannot finish
// changing nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "api/db/migrations.h"
#include "api/security/backup_format.h"
#include "api/shared/token_secret.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

namespace fs = std::filesystem;

// Well over the six-character minimum for a backup password. Taking the backup, reading its
// payload and restoring it must all use this same value.
constexpr const char* kPw = "clear-backup-1";

// A table of a feature the clearing knows nothing of, as the documents
// module will add its own.
void later_feature_migrations(db::Migrations& m) {
  // The first list is in SQLite's dialect and the second in MySQL's. IF NOT EXISTS lets the step
  // run against a database that already has the table.
  m.add(db::create_table("test_later_feature.create",
                         {"CREATE TABLE IF NOT EXISTS test_later_feature (id INTEGER PRIMARY KEY "
                          "AUTOINCREMENT, title TEXT NOT NULL DEFAULT '')"},
                         {"CREATE TABLE IF NOT EXISTS test_later_feature (id INT UNSIGNED NOT NULL "
                          "AUTO_INCREMENT, title VARCHAR(50) NOT NULL DEFAULT '', PRIMARY KEY (id)) "
                          "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"}));
}

// Fixture run once per engine, with GetParam() telling which. The tests mostly seed(), take a
// counts() snapshot, call clear() and compare, so a change to seed() shifts the numbers they
// expect.
class Clearing : public ServiceTest {
 protected:
  // The module brings a migration and nothing else, so nothing in it announces the table to the
  // clearing.
  std::vector<Module> added_modules() const override {
    return {{"test_later_feature", later_feature_migrations, nullptr, nullptr}};
  }
  // Sends a valid request by default: right phrase, no backup, the admin as caller. Keys in extra
  // replace the defaults through json::update, so {"confirm_text", ""} overwrites the phrase while
  // backup_first stays false. An empty token stands for the admin's.
  Reply clear(const json& extra = json::object(), const std::string& token = "") {
    json body = {{"confirm_text", "清空数据库"}, {"backup_first", false}};
    body.update(extra);
    return svc().post("/api/security/clear-database", body, token.empty() ? admin_ : token);
  }
  // The table name is joined into the SQL because an identifier cannot be a bound parameter; pass
  // literals or names read from the schema.
  std::int64_t count(const std::string& table) {
    return sql_rows("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
  }
  // Takes the table names from the live database rather than from a list, so the later feature's
  // table is counted too. The names and the counts are read one after the other, which makes a
  // consistent snapshot only while nothing else writes.
  std::map<std::string, std::int64_t> counts() {
    std::vector<std::string> tables =
        db::read(svc().db(), [](db::Connection& c) { return security::live_tables(c); });
    std::map<std::string, std::int64_t> out;
    for (const auto& t : tables) out[t] = count(t);
    return out;
  }
  // Counts the .cbak files. With the error_code overload a backup folder that was never created
  // yields an empty range, so the result is 0 rather than an exception.
  std::size_t backups() {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(svc().config().backup_dir, ec))
      n += e.path().extension() == ".cbak";
    return n;
  }
  // Records of several areas: the registry, an archive, notices, the cash
  // book, a claim, the later feature's table, a setting of the organisation.
  void seed() {
    // The order matters: the house's id goes into the household, and the household's id into the
    // resident. One row each is what the later checks on cleared_tables rely on.
    const std::int64_t house = create_id("/api/houses", {{"building", "1栋"}, {"address", "一号"}});
    const std::int64_t hh = create_id("/api/households", {{"household_no", "H001"}, {"house_id", house}});
    create_id("/api/residents", {{"name", "张三"}, {"household_id", hh}, {"relation", "户主"}});
    insert("notices", {{"title", "通知"}, {"content", "内容"}});
    insert("ledger_records", {{"type", "income"}, {"amount", 12.5}, {"record_date", "2025-01-02"}});
    insert("reimburse_records", {{"created_by", 1}, {"occur_date", "2025-01-03"}, {"amount", 8}});
    insert("test_later_feature", {{"title", "模板"}});
    // An upsert, so it works whether or not village_name already has a row.
    sql_exec("INSERT INTO app_settings (k, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)",
             {"village_name", "塔穗村"});
  }
  fs::path uploads() { return svc().config().upload_dir; }
  // The parent folders come first because an ofstream does not create them. The temporary stream
  // closes at the end of its statement, so the bytes are on file before the caller goes on.
  void put_upload(const fs::path& rel, const std::string& bytes) {
    fs::create_directories((uploads() / rel).parent_path());
    std::ofstream(uploads() / rel, std::ios::binary) << bytes;
  }
};

TEST_P(Clearing, RefusalsChangeNothing) {
  seed();
  const auto before = counts();
  struct Case {
    json body;
    int status;
    std::string detail;
  };
  // The fourth case shows that the password is measured after trimming: "  abcde   " has ten
  // characters but only five that count, one short of six. A missing password gets the same answer
  // as a short one.
  const Case cases[] = {
      {{{"confirm_text", "清空数据"}}, 400, "请输入「清空数据库」四字确认"},
      {{{"confirm_text", ""}}, 400, "请输入「清空数据库」四字确认"},
      {{{"backup_first", true}, {"password", "abcde"}}, 400, "勾选备份时，请填写至少 6 位备份密码"},
      {{{"backup_first", true}, {"password", "  abcde   "}}, 400, "勾选备份时，请填写至少 6 位备份密码"},
      {{{"backup_first", true}}, 400, "勾选备份时，请填写至少 6 位备份密码"},
  };
  for (const auto& c : cases) {
    auto r = clear(c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << ": " << r.raw;
    EXPECT_EQ(r.body["detail"], c.detail) << c.body.dump();
  }
  // The body is valid here, so only the role can be the cause of the refusal. token_for creates
  // the staff account, which explains the extra user expected below.
  EXPECT_EQ(clear(json::object(), svc().token_for("staff")).body["detail"], "需要管理员权限");
  EXPECT_EQ(counts().at("houses"), before.at("houses"));
  EXPECT_EQ(counts().at("users"), before.at("users") + 1) << "only the staff account made above";
  // Three of the cases ask for a backup, so this also shows that the checks come before any backup
  // is written.
  EXPECT_EQ(backups(), 0u);
}

TEST_P(Clearing, KeepsTheCallerAndTheSecretAndStartsEverythingElseAgain) {
  seed();
  // A backup setting that must survive, in contrast to the village_name row from seed(), which
  // must go.
  sql_exec("INSERT INTO app_settings (k, v) VALUES (%s, %s)", {"backup_interval_hours", "12"});
  // Puts the secret in use into the table, so that there is a row whose survival can be checked.
  sql_exec("INSERT INTO app_settings (k, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)",
           {"jwt_secret", auth::get_secret()});
  const std::string other = svc().token_for("staff");
  const std::int64_t migrations = count("schema_migrations");
  // Proves that the second token works beforehand; without this the 401 after the clearing would
  // show nothing.
  ASSERT_EQ(svc().get("/api/me", other).status, 200);

  // Spaces around the phrase are accepted, and an empty password is no error as long as no backup
  // is asked for.
  auto r = clear({{"confirm_text", " 清空数据库 "}, {"password", ""}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["msg"], "数据库已清空（已保留当前管理员账号）");
  EXPECT_TRUE(r.body["backup_name"].is_null());
  EXPECT_EQ(r.body["kept_user_id"], 1);
  EXPECT_EQ(r.body["cleared_tables"]["houses"], 1);
  EXPECT_EQ(r.body["cleared_tables"]["ledger_records"], 1);
  EXPECT_EQ(r.body["cleared_tables"]["test_later_feature"], 1);
  // Removed accounts are reported under users_other, here the one staff account. There is no users
  // key, since that table is not emptied whole.
  EXPECT_EQ(r.body["cleared_tables"]["users_other"], 1);
  EXPECT_FALSE(r.body["cleared_tables"].contains("users"));

  EXPECT_EQ(svc().get("/api/me", admin_).status, 200) << "the caller's token stays valid";
  EXPECT_EQ(svc().get("/api/me", other).status, 401) << "the other accounts are gone";
  // seed() had set village_name to 塔穗村; with that row gone the default title is back.
  EXPECT_EQ(svc().get("/api/org").body["display_title"], "塔穗系统");
  std::set<std::string> keys;
  for (const auto& row : sql_rows("SELECT k FROM app_settings")) keys.insert(row["k"].get<std::string>());
  EXPECT_EQ(keys, (std::set<std::string>{"jwt_secret", "backup_interval_hours"}));
  for (const auto& [table, n] : counts()) {
    // These three tables rightly hold rows afterwards: the caller's account, the entry for the
    // clearing itself and the two settings checked above.
    if (table == "users" || table == "op_logs" || table == "app_settings") continue;
    EXPECT_EQ(n, 0) << table;
  }
  // The loop above makes no exception for schema_migrations, so it passes only if live_tables
  // leaves that table out. Its count is therefore compared by name.
  EXPECT_EQ(count("schema_migrations"), migrations) << "the record of schema steps is no data";
  // The single entry has to be written after the log is emptied, or it would be deleted with the
  // rest. The dash in its detail stands for no backup.
  const auto logs = op_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["action"], "clear_database");
  EXPECT_EQ(logs[0]["target_type"], "system");
  EXPECT_TRUE(logs[0]["target_id"].is_null());
  EXPECT_EQ(logs[0]["detail"], "backup=-");
  // Deleting rows does not reset an auto-increment counter: seed() used house 1, so without a
  // reset this one would get 2.
  EXPECT_EQ(create_id("/api/houses", {{"building", "新"}, {"address", "新址"}}), 1)
      << "identifiers start again";
  EXPECT_EQ(create_id("/api/households", {{"household_no", "N1"}}), 1);
}

TEST_P(Clearing, TheBackupFirstHoldsEveryTableAndRestoresIt) {
  seed();
  const auto before = counts();
  auto r = clear({{"backup_first", true}, {"password", kPw}});
  ASSERT_EQ(r.status, 200) << r.raw;
  const std::string name = r.body["backup_name"];
  EXPECT_EQ(name.rfind("tamsu_backup_", 0), 0u);
  EXPECT_EQ(op_logs()[0]["detail"], "backup=" + name);
  // The time of the backup is a setting that outlives the clearing that follows it.
  EXPECT_FALSE(sql_rows("SELECT v FROM app_settings WHERE k=%s", {"last_backup_at"}).empty());
  const auto payload = security::read_backup_payload(svc().config().backup_dir / name, kPw);
  // Empty tables count as well: one with no rows must still be present in the payload, with size
  // 0.
  for (const auto& [table, n] : before) {
    ASSERT_TRUE(payload["tables"].contains(table)) << table;
    EXPECT_EQ(static_cast<std::int64_t>(payload["tables"][table].size()), n) << table;
  }
  auto restored =
      svc().post("/api/backups/" + name + "/restore",
                 {{"confirm_text", "恢复备份"}, {"password", kPw}, {"backup_first", false}}, admin_);
  ASSERT_EQ(restored.status, 200) << restored.raw;
  const auto after = counts();
  for (const auto& [table, n] : before) {
    if (table == "op_logs") continue;  // the restore's own entry comes on top
    EXPECT_EQ(after.at(table), n) << table;
  }
  // The restore brings back the old log in place of the clearing's entry, then adds its own. With
  // n entries before, that makes n + 1, not n + 2.
  EXPECT_EQ(after.at("op_logs"), before.at("op_logs") + 1);
}

TEST_P(Clearing, TheUploadFolderMovesAsideWholeWithoutFollowingALink) {
  put_upload("att/a.pdf", "PDF");
  put_upload("att/2025/b.png", "PNG");
  put_upload("seal.png", "SEAL");
  // Links to what is not ours: moved as links, their targets untouched.
  TempDir outside;
  std::ofstream(outside.path() / "keep.txt") << "not ours";
  fs::create_directories(outside.path() / "dir");
  std::ofstream(outside.path() / "dir" / "inner.txt") << "not ours either";
  // One link to a file at the top level and one to a folder further down, so both kinds are met,
  // and at different depths.
  fs::create_symlink(outside.path() / "keep.txt", uploads() / "link.txt");
  fs::create_directory_symlink(outside.path() / "dir", uploads() / "att" / "linked_dir");

  auto r = clear();
  ASSERT_EQ(r.status, 200) << r.raw;
  // Three files and two links. The folder link counts as one entry; inner.txt behind it is not
  // counted.
  EXPECT_EQ(r.body["upload_files_removed"], 5);
  const fs::path archive = r.body["upload_archive"].get<std::string>();
  // The archive lies beside the upload folder, not inside it. The configured path is made absolute
  // and normalised first so that the two parents compare equal.
  EXPECT_EQ(archive.parent_path(), fs::absolute(uploads()).lexically_normal().parent_path());
  EXPECT_EQ(archive.filename().string().rfind(uploads().filename().string() + "_cleared_", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(archive / "att" / "2025" / "b.png"));
  EXPECT_TRUE(fs::is_regular_file(archive / "seal.png"));
  // is_symlink looks at the link itself, whereas is_regular_file would follow it and also accept a
  // copy of the target.
  EXPECT_TRUE(fs::is_symlink(archive / "link.txt"));
  EXPECT_TRUE(fs::is_regular_file(outside.path() / "keep.txt"));
  EXPECT_TRUE(fs::is_regular_file(outside.path() / "dir" / "inner.txt"));
  // An empty folder stands at the old path again, so the configured upload_dir stays valid.
  EXPECT_TRUE(fs::is_directory(uploads()));
  EXPECT_TRUE(fs::is_empty(uploads()));

  auto again = clear();
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.body["upload_files_removed"], 0);
  EXPECT_TRUE(again.body["upload_archive"].is_null()) << "an empty folder stays where it is";
}

TEST_P(Clearing, ATableThatCannotBeEmptiedIsReportedAndTheRestIsCleared) {
  seed();
  // The trigger makes any row deletion on notices fail, in each engine's own syntax. MySQL's
  // TRUNCATE does not fire delete triggers, so the test depends on the table being emptied with
  // DELETE.
  if (GetParam() == Backend::sqlite)
    sql_exec("CREATE TRIGGER keep_notices BEFORE DELETE ON notices BEGIN SELECT RAISE(ABORT, 'kept'); END");
  else
    sql_exec(
        "CREATE TRIGGER keep_notices BEFORE DELETE ON notices FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='kept'");
  auto r = clear();
  ASSERT_EQ(r.status, 200) << r.raw;
  // -1 marks a table that could not be emptied, as distinct from 0 rows removed. The request as a
  // whole still succeeds.
  EXPECT_EQ(r.body["cleared_tables"]["notices"], -1);
  EXPECT_EQ(count("notices"), 1);
  EXPECT_EQ(count("houses"), 0);
}

TEST_P(Clearing, AClearingThatCannotFinishChangesNothing) {
  seed();
  put_upload("a.pdf", "PDF");
  // Gives the clearing an account to remove. The trigger fires per deleted row, and the caller's
  // own row is kept, so without this account it would not fire.
  svc().add_user("other", "staff");
  if (GetParam() == Backend::sqlite)
    sql_exec("CREATE TRIGGER keep_users BEFORE DELETE ON users BEGIN SELECT RAISE(ABORT, 'kept'); END");
  else
    sql_exec(
        "CREATE TRIGGER keep_users BEFORE DELETE ON users FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='kept'");
  const auto before = counts();
  auto r = clear({{"backup_first", true}, {"password", kPw}});
  EXPECT_EQ(r.status, 500) << r.raw;
  EXPECT_EQ(r.body["detail"].get<std::string>().rfind("清空失败，数据库未改变：", 0), 0u) << r.raw;
  auto after = counts();
  // The backup's timestamp remains although the clearing failed, so app_settings has one row more.
  // It is taken out of both maps before they are compared.
  EXPECT_EQ(after.at("app_settings"), before.at("app_settings") + 1) << "last_backup_at, of the backup taken";
  after.erase("app_settings");
  auto expected = before;
  expected.erase("app_settings");
  // Compares all remaining tables, op_logs included, so a failed clearing leaves no log entry
  // either.
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(fs::is_regular_file(uploads() / "a.pdf"));
  EXPECT_EQ(backups(), 1u) << "the backup taken first stays";
  EXPECT_FALSE(sql_rows("SELECT v FROM app_settings WHERE k=%s", {"last_backup_at"}).empty());
}

// Registers the tests for both engines; GetParam() above picks the trigger syntax.
TAMSU_ON_BOTH_ENGINES(Clearing);

}  // namespace
}  // namespace tamsu::testing
