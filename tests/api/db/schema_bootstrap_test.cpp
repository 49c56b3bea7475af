/*
 * Checks how a MySQL schema script becomes a working SQLite database, from small text steps up to
 * whole files on disk. The first tests compare the output of splitting and converting with exact
 * text, and the later ones build databases and read them back through a separate SQLite
 * connection. Files live in temporary directories, and environment variables point the code under
 * test at them. Those variables belong to the whole process, so these tests must not run side by
 * side in threads. Helpers undo their effects on destruction, which makes the order of
 * declarations matter: a directory comes before the connection that uses a file in it.
 */
#include "api/db/schema_bootstrap.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/service/standalone_db.h"
#include "api/shared/passwords.h"

namespace tamsu::db {
namespace {

namespace fs = std::filesystem;
// The embedded database as the programs create it: these tables and the
// first administrator.
using service::ensure_standalone_db;
using service::init_sqlite_db;

// A fresh directory that is removed with its contents at the end of the scope. Locals are
// destroyed in reverse order, so declare it before a Db on a file inside it, and the connection
// closes first.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X in place, so the template has to be a writable string and holds
    // the real name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "tamsu-schema-XXXXXX").string();
    // Throwing from the constructor means the destructor does not run, so remove_all is not
    // reached without a directory.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, since an exception
    // leaving a destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets an environment variable for one scope and puts the earlier state back, even when an ASSERT
// returns early from the test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was unset is removed again rather than set to empty text, since code can
    // tell the two apart.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. The tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Creates missing parent directories and replaces an existing file. Binary mode keeps line ends as
// given, and the temporary stream is closed by the end of its statement, so the text is written
// out before the function returns.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The tests' own connection, separate from the code under test, so what it reads is what really
// reached the file.
class Db {
 public:
  explicit Db(const fs::path& path) {
    // sqlite3_open creates a missing file, so a successful open does not show that a database was
    // built. The tests look for tables to tell.
    if (sqlite3_open(path.string().c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  // sqlite3_close refuses while statements are open, which is why rows() finalises its statement
  // before returning.
  ~Db() { sqlite3_close(db_); }

  // Reports a refused statement as false instead of throwing, so that a test can also expect the
  // refusal.
  bool exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  // Every row, every value as text ("" for null).
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    // Unlike exec(), a query that does not compile throws with SQLite's message, so a typing error
    // in a test is not taken for an empty result.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto text = sqlite3_column_text(st, i);
        // The text belongs to SQLite and is valid only until the next step, so it is copied into
        // the row here.
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
  }

  // The first column of the first row. No row, a null and an empty text all come back as "", so
  // use rows() where the difference matters.
  std::string value(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? "" : r[0][0];
  }

  bool has_table(const std::string& table) {
    // COUNT(*) yields one row even when nothing matches, so the answer is "0" or "1". The name is
    // pasted into the SQL and must be a plain table name.
    return value("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='" + table + "'") == "1";
  }

  // Column name → (declared type, position in the primary key).
  std::map<std::string, std::pair<std::string, int>> columns(const std::string& table) {
    std::map<std::string, std::pair<std::string, int>> out;
    for (auto& r : rows("PRAGMA table_info(" + table + ")")) out[r[1]] = {r[2], std::stoi(r[5])};
    return out;
  }

  // The first column of every index of the table.
  std::set<std::string> leading_index_columns(const std::string& table) {
    std::set<std::string> out;
    for (auto& index : rows("PRAGMA index_list(" + table + ")"))
      out.insert(value("SELECT name FROM pragma_index_info('" + index[1] + "') WHERE seqno = 0"));
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// ---------------------------------------------------------------------------
// Statement splitting and conversion
// ---------------------------------------------------------------------------

TEST(SchemaBootstrap, SplitsStatementsAtLineEndSemicolonsOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> statements;
  };
  // A statement ends at a semicolon with nothing but blanks or a carriage return behind it on the
  // line, and the last one needs none. Lines that are only a comment vanish, along with a
  // semicolon inside them, while a comment behind code stays. The script with only comments and a
  // lone semicolon therefore yields no statements. A leading byte order mark is dropped.
  const std::vector<Case> cases = {
      {"CREATE TABLE a (x int);\nCREATE TABLE b (y int);\n",
       {"CREATE TABLE a (x int)", "CREATE TABLE b (y int)"}},
      {"CREATE TABLE a (\n  -- comment;\n  x int\n);", {"CREATE TABLE a (\n  x int\n)"}},
      {"-- header;\n\n  ;\n-- trailer", {}},
      {"SELECT 1;  \r\nSELECT 2 ;\r\nSELECT 3", {"SELECT 1", "SELECT 2", "SELECT 3"}},
      {"\xEF\xBB\xBF"
       "SET NAMES utf8mb4;",
       {"SET NAMES utf8mb4"}},
      // Quoted text running over lines is the statement's, whatever its lines say.
      {"CREATE TABLE a (x int COMMENT 'one;\n-- two;\nthree');\nSELECT 1;",
       {"CREATE TABLE a (x int COMMENT 'one;\n-- two;\nthree')", "SELECT 1"}},
      // A quote inside a comment opens nothing.
      {"CREATE TABLE a (\n  x int, -- it's x\n  y int /* y's */\n);\nSELECT 2;",
       {"CREATE TABLE a (\n  x int, -- it's x\n  y int /* y's */\n)", "SELECT 2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_statements(c.text), c.statements) << c.text;
}

TEST(SchemaBootstrap, ConvertsColumnLines) {
  struct Case {
    std::string line;
    // Empty when the line defines no column, as for a lone comma.
    std::optional<std::string> definition;
    // True when the definition already carries PRIMARY KEY. The table must then leave out its own
    // key clause, because SQLite accepts only one primary key.
    bool auto_key;
  };
  // SQLite allows AUTOINCREMENT only on a column declared exactly INTEGER PRIMARY KEY, so int(10)
  // loses its width there, while an ordinary int(11) becomes INTEGER(11). Lengths of text types,
  // UNSIGNED, character sets, ON UPDATE and comments are dropped. The comment with an escaped
  // quote, a comma and parentheses checks that quoted text is skipped as a whole.
  const std::vector<Case> cases = {
      {"`id` int(10) unsigned NOT NULL AUTO_INCREMENT,", "id INTEGER PRIMARY KEY AUTOINCREMENT", true},
      {"`id` INT UNSIGNED NOT NULL AUTO_INCREMENT COMMENT '主键'", "id INTEGER PRIMARY KEY AUTOINCREMENT",
       true},
      {"`amount` decimal(12,2) NOT NULL DEFAULT '0.00',", "amount REAL NOT NULL DEFAULT '0.00'", false},
      {"`household_id` int(11) unsigned DEFAULT NULL", "household_id INTEGER(11) DEFAULT NULL", false},
      {"`count` bigint unsigned NOT NULL DEFAULT 0", "count INTEGER NOT NULL DEFAULT 0", false},
      {"`remark` varchar(255) COLLATE utf8mb4_unicode_ci DEFAULT '' COMMENT 'it\\'s 备注, (可空)'",
       "remark TEXT DEFAULT ''", false},
      {"`name` varchar(64) CHARACTER SET utf8mb4 NOT NULL", "name TEXT NOT NULL", false},
      {"`role` enum('admin','staff','viewer') NOT NULL DEFAULT 'staff'", "role TEXT NOT NULL DEFAULT 'staff'",
       false},
      {"`is_clerk` tinyint(1) NOT NULL DEFAULT 0", "is_clerk INTEGER(1) NOT NULL DEFAULT 0", false},
      {"`lat` double DEFAULT NULL", "lat REAL DEFAULT NULL", false},
      {"`date` date DEFAULT NULL", "date TEXT DEFAULT NULL", false},
      {"`content` longtext", "content TEXT", false},
      {"`photo` longblob", "photo BLOB", false},
      {"`created_at` datetime DEFAULT CURRENT_TIMESTAMP",
       "created_at TEXT DEFAULT (datetime('now','localtime'))", false},
      {"`updated_at` timestamp NULL DEFAULT current_timestamp() ON UPDATE current_timestamp()",
       "updated_at TEXT NULL DEFAULT (datetime('now','localtime'))", false},
      {"  ,", std::nullopt, false},
  };
  for (const auto& c : cases) {
    ColumnConversion got = convert_column(c.line);
    EXPECT_EQ(got.definition, c.definition) << c.line;
    EXPECT_EQ(got.auto_increment_key, c.auto_key) << c.line;
  }
}

TEST(SchemaBootstrap, ConvertsCreateTableWithItsKeys) {
  struct Case {
    std::string statement;
    // The table comes first and its indexes follow, so the list can be executed in order. It is
    // empty for a statement that creates no table or has no column list.
    std::vector<std::string> sqlite;
  };
  // SQLite index names are shared by the whole database while MySQL's belong to a table, so
  // idx_household becomes residents_idx_household. The prefix length in name(20) and the foreign
  // keys are dropped. The key on id moves into its column, whereas the two-column key of
  // grid_buildings stays as a clause of the table.
  const std::vector<Case> cases = {
      {"CREATE TABLE `residents` (\n"
       "  `id` int(11) unsigned NOT NULL AUTO_INCREMENT,\n"
       "  `household_id` int(11) unsigned DEFAULT NULL COMMENT '户籍户(可空), 见 households',\n"
       "  `name` varchar(64) NOT NULL,\n"
       "  PRIMARY KEY (`id`),\n"
       "  KEY `idx_household` (`household_id`,`name`),\n"
       "  UNIQUE KEY `uk_residents_name` (`name`(20)),\n"
       "  CONSTRAINT `fk_res_hh` FOREIGN KEY (`household_id`) REFERENCES `households` (`id`),\n"
       "  FOREIGN KEY (`name`) REFERENCES `x` (`y`)\n"
       ") ENGINE=InnoDB AUTO_INCREMENT=12 DEFAULT CHARSET=utf8mb4",
       {"CREATE TABLE IF NOT EXISTS residents (id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "household_id INTEGER(11) DEFAULT NULL,\n"
        "name TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS residents_idx_household ON residents (household_id, name)",
        "CREATE UNIQUE INDEX IF NOT EXISTS uk_residents_name ON residents (name)"}},
      {"create table `grid_buildings` (\n"
       "  `grid_id` int unsigned NOT NULL,\n"
       "  `building` varchar(100) NOT NULL,\n"
       "  PRIMARY KEY (`grid_id`,`building`)\n"
       ")",
       {"CREATE TABLE IF NOT EXISTS grid_buildings (grid_id INTEGER NOT NULL,\n"
        "building TEXT NOT NULL,\n"
        "PRIMARY KEY (grid_id, building))"}},
      {"CREATE TABLE IF NOT EXISTS app_settings (k varchar(64) NOT NULL, v text, PRIMARY KEY (k));",
       {"CREATE TABLE IF NOT EXISTS app_settings (k TEXT NOT NULL,\nv TEXT,\nPRIMARY KEY (k))"}},
      {"DROP TABLE IF EXISTS `residents`", {}},
      {"SET NAMES utf8mb4", {}},
      {"CREATE TABLE `broken`", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(mysql_create_to_sqlite(c.statement), c.sqlite) << c.statement;
}

TEST(SchemaBootstrap, TimestampDefaultsAreLocalTime) {
  {
    // In POSIX notation CST-8 lies eight hours east of UTC. The variable lives in an inner block
    // so that it is restored before the last tzset(), which then makes the C library read the
    // earlier zone again.
    ScopedEnv tz("TZ", "CST-8");  // far from UTC, so a UTC default would be hours off
    ::tzset();
    TempDir dir;
    Db db(dir.path() / "t.db");
    // The converted statements run in a real database, which shows that SQLite accepts the
    // rewritten default as well as that its text looks right.
    for (const auto& sql : mysql_create_to_sqlite("CREATE TABLE `t` (`id` int NOT NULL AUTO_INCREMENT, "
                                                  "`created_at` datetime DEFAULT CURRENT_TIMESTAMP, "
                                                  "PRIMARY KEY (`id`)) ENGINE=InnoDB"))
      ASSERT_TRUE(db.exec(sql)) << sql;
    // No value is given, so SQLite itself works out created_at from the column default.
    ASSERT_TRUE(db.exec("INSERT INTO t DEFAULT VALUES"));
    std::tm stored{};
    std::istringstream(db.value("SELECT created_at FROM t")) >> std::get_time(&stored, "%Y-%m-%d %H:%M:%S");
    // A negative value lets mktime decide whether daylight saving applies. Zero would claim that
    // it does not.
    stored.tm_isdst = -1;
    // Five seconds allow for a slow run. A default in UTC would be 8 * 3600 = 28800 seconds off.
    EXPECT_LE(std::abs(std::difftime(std::mktime(&stored), std::time(nullptr))), 5.0);
  }
  ::tzset();
}

// ---------------------------------------------------------------------------
// Finding the schema file
// ---------------------------------------------------------------------------

TEST(SchemaBootstrap, FindsTheDumpBeforeSchemaSqlInTheConfiguredDirectory) {
  struct Case {
    std::vector<std::string> files;
    std::string expected;
  };
  // The first case has both files and writes schema.sql first, so the dump wins by its name and
  // not by being created earlier. The second shows the fallback when there is no dump.
  const std::vector<Case> cases = {
      {{"schema.sql", "mysql_dump_schema.sql"}, "mysql_dump_schema.sql"},
      {{"schema.sql"}, "schema.sql"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.files) write_file(dir.path() / f, "-- empty\n");
    // Set anew in each round and restored at its end, before the directory it names is removed.
    ScopedEnv sql_dir("TAMSU_SQL_DIR", dir.path().string());
    EXPECT_EQ(find_schema_file(), dir.path() / c.expected);
  }
}

// ---------------------------------------------------------------------------
// Initialising databases
// ---------------------------------------------------------------------------

TEST(SchemaBootstrap, RealSchemaCreatesEveryCatalogueTableAndSeedsTheAdministrator) {
  TempDir dir;
  // The directory "nested" does not exist yet, so initialising has to create it.
  const fs::path path = dir.path() / "nested" / "tamsu.db";
  // This test does not set TAMSU_SQL_DIR, so the tables come from the schema that the normal
  // lookup finds and not from a small one written here.
  init_sqlite_db(path, "初始密码123");
  Db db(path);

  // Columns that must exist, with further ones allowed. The id column is not listed because the
  // loop checks it apart. Only farm_subsidies is held to an exact count, its list plus one for id,
  // so adding a column there fails the test.
  const std::map<std::string, std::vector<std::string>> catalogue = {
      {"users",
       {"username", "password_hash", "display_name", "role", "status", "created_at", "committee_member_id",
        "is_reimburse_clerk", "portal_pin_hash"}},
      {"app_settings", {"k", "v"}},
      {"op_logs", {"user_id", "action", "target_type", "target_id", "detail", "created_at"}},
      {"houses", {"building", "unit", "room_no", "address", "remark", "lat", "lng"}},
      {"households",
       {"house_id", "household_no", "head_name", "land_area", "remark", "group_id", "is_vacant",
        "is_separated", "actual_address", "deleted_at", "created_at", "updated_at"}},
      {"residents", {"household_id",
                     "name",
                     "id_card",
                     "phone",
                     "gender",
                     "birth_date",
                     "relation",
                     "ethnicity",
                     "education",
                     "identity_info",
                     "work_info",
                     "remark",
                     "life_status",
                     "death_date",
                     "death_cause",
                     "death_remark",
                     "last_household_id",
                     "deleted_at",
                     "created_at",
                     "updated_at"}},
      {"veterans",
       {"resident_id", "name", "id_card", "phone", "gender", "service_status", "enlist_date",
        "discharge_date", "military_type", "rank_title", "disability_level", "merit_info", "address",
        "remark"}},
      {"party_members",
       {"resident_id", "name", "id_card", "phone", "gender", "party_branch_id", "party_branch", "join_date",
        "apply_date", "activist_date", "probation_date", "confirmation_date", "party_status", "duty",
        "introducer", "address", "remark"}},
      {"disabled_persons",
       {"resident_id", "name", "id_card", "phone", "gender", "disability_type", "disability_level",
        "certificate_no", "nursing_amount", "living_amount", "address", "remark"}},
      {"dibao_households",
       {"household_id", "head_name", "id_card", "phone", "member_count", "category", "monthly_amount",
        "start_date", "address", "remark"}},
      {"tekun_households",
       {"household_id", "head_name", "id_card", "phone", "support_type", "monthly_amount", "start_date",
        "address", "remark"}},
      {"change_logs",
       {"entity_type", "entity_id", "action", "field_name", "old_value", "new_value", "detail", "user_id",
        "created_at"}},
      {"visit_records",
       {"household_id", "resident_id", "visit_date", "visit_type", "reason", "result", "next_follow_date",
        "staff_name", "user_id", "remark"}},
      {"attachments",
       {"entity_type", "entity_id", "category", "file_name", "stored_name", "mime_type", "file_size",
        "user_id", "remark", "created_at"}},
      {"village_groups",
       {"name", "code", "leader_name", "phone", "remark", "sort_order", "created_at", "updated_at"}},
      {"resident_links", {"household_id", "resident_id", "related_id", "relation", "remark"}},
      {"notices", {"title", "content", "is_pinned", "status", "user_id", "created_at"}},
      {"grids",
       {"name", "code", "buildings", "remark", "leader_user_id", "leader_name", "phone", "created_at"}},
      {"grid_buildings", {"grid_id", "building"}},
      {"grid_staff", {"grid_id", "user_id", "is_leader"}},
      {"disputes",
       {"title", "category", "status", "household_id", "resident_id", "grid_id", "contact_name",
        "contact_phone", "content", "result", "handler_name", "user_id", "occur_date", "close_date", "remark",
        "created_at"}},
      {"resident_benefits",
       {"resident_id", "household_id", "id_card", "name", "benefit_type", "benefit_label", "category",
        "amount", "unit", "start_date", "end_date", "year", "source", "source_ref", "remark"}},
      {"farm_subsidies",
       {"household_id", "year", "village", "group_name", "household_name", "id_card", "phone", "land_area",
        "planter_name", "plant_area", "early_rice", "middle_rice", "late_rice", "ratoon_rice",
        "subsidy_amount", "remark"}},
      {"head_onecards",
       {"household_id", "resident_id", "group_name", "head_name", "id_card", "phone", "card_no", "bank_name",
        "bank_account", "issue_date", "status", "remark", "created_at", "updated_at"}},
  };
  for (const auto& [table, expected] : catalogue) {
    // A missing table ends the test here, since the column checks after it would only repeat the
    // same failure many times.
    ASSERT_TRUE(db.has_table(table)) << table;
    auto cols = db.columns(table);
    for (const auto& col : expected) EXPECT_TRUE(cols.count(col)) << table << "." << col;
    if (table == "app_settings") {
      // The second part of the pair is the position in the primary key: k is the whole key here,
      // while grid_buildings has grid_id at 1 and building at 2.
      EXPECT_EQ(cols["k"].second, 1);
    } else if (table == "grid_buildings") {
      EXPECT_EQ(cols["grid_id"].second, 1);
      EXPECT_EQ(cols["building"].second, 2);
    } else {
      // The type must be exactly INTEGER at key position 1, which in SQLite makes id another name
      // for the row number and fills it on insert.
      EXPECT_EQ(cols["id"], std::make_pair(std::string("INTEGER"), 1)) << table;
    }
  }
  // The comparison import relies on farm_subsidies holding exactly its own columns.
  EXPECT_EQ(db.columns("farm_subsidies").size(), catalogue.at("farm_subsidies").size() + 1);

  // Each column listed must lead some index of its table. Being second in one is not enough, so
  // residents needs an index starting with name beside one starting with household_id.
  const std::map<std::string, std::set<std::string>> lookups = {
      {"residents", {"household_id", "id_card", "name", "deleted_at"}},
      {"households", {"house_id", "group_id", "household_no", "deleted_at"}},
      {"change_logs", {"entity_type"}},
      {"op_logs", {"created_at"}},
      {"resident_benefits", {"resident_id"}},
      {"veterans", {"resident_id"}},
      {"dibao_households", {"household_id"}},
      {"head_onecards", {"resident_id"}},
  };
  for (const auto& [table, leading] : lookups) {
    auto indexed = db.leading_index_columns(table);
    for (const auto& col : leading)
      EXPECT_TRUE(indexed.count(col)) << table << "(" << col << ") has no index";
  }

  auto admins = db.rows("SELECT username, display_name, role, status, password_hash FROM users");
  // Fatal on purpose: the lines below read admins[0], which would be out of range without a row.
  ASSERT_EQ(admins.size(), 1u);
  EXPECT_EQ(admins[0][0], "admin");
  EXPECT_EQ(admins[0][1], "系统管理员");
  EXPECT_EQ(admins[0][2], "admin");
  // rows() returns text for numbers too, so the status is compared with "1".
  EXPECT_EQ(admins[0][3], "1");
  // The stored value is a hash, so the password is checked against it and not compared as text.
  EXPECT_TRUE(tamsu::auth::verify_password("初始密码123", admins[0][4]));
  EXPECT_EQ(db.value("SELECT v FROM app_settings WHERE k = 'village_name'"), "本村（单机版）");
  EXPECT_FALSE(db.exec("INSERT INTO users (username) VALUES ('admin')")) << "user names must stay unique";
  // A null would read as "", so this shows that the administrator's creation time was filled in.
  EXPECT_FALSE(db.value("SELECT created_at FROM users").empty());
}

TEST(SchemaBootstrap, EnsureInitialisesAMissingOrTinyFileAndSeedsOnlyOnce) {
  struct Case {
    const char* label;
    std::optional<std::string> existing;  // file content before the start; nothing = no file
  };
  // An empty string writes a file of 0 bytes, whereas nullopt writes none and leaves the "data"
  // directory missing as well. The 50 bytes are shorter than SQLite's 100-byte file header, so
  // they cannot be a database and must give way to a new one.
  const std::vector<Case> cases = {
      {"missing", std::nullopt},
      {"0 bytes", std::string()},
      {"50 bytes of junk", std::string(50, 'x')},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir.path() / "data" / "tamsu.db";
    if (c.existing) write_file(path, *c.existing);
    // ensure_standalone_db takes no path, so this variable tells it where the database belongs.
    ScopedEnv db_path("TAMSU_SQLITE_PATH", path.string());

    EXPECT_EQ(ensure_standalone_db("初始密码123"), path) << c.label;
    // The file is now a full database, so this call has to recognise it and return the same path
    // without creating a second administrator.
    EXPECT_EQ(ensure_standalone_db("另一个密码"), path) << c.label;
    init_sqlite_db(path, "另一个密码");  // an explicit second run must not seed either

    Db db(path);
    // Three starts have run by now. A count of 1 shows that the first one seeded and the two later
    // ones added nothing.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM users WHERE role = 'admin'"), "1") << c.label;
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM app_settings WHERE k = 'village_name'"), "1") << c.label;
    EXPECT_TRUE(db.has_table("residents")) << c.label;
  }
}

TEST(SchemaBootstrap, EnsureLeavesAnExistingDatabaseAlone) {
  TempDir dir;
  const fs::path path = dir.path() / "tamsu.db";
  {
    // The inner block closes this connection before the call under test. Creating the table
    // matters, since opening alone would leave a file without content, which counts as missing.
    Db db(path);
    ASSERT_TRUE(db.exec("CREATE TABLE marker (x INTEGER)"));
  }
  ScopedEnv db_path("TAMSU_SQLITE_PATH", path.string());
  EXPECT_EQ(ensure_standalone_db("初始密码123"), path);
  Db db(path);
  EXPECT_TRUE(db.has_table("marker"));
  // With no users table, neither the schema nor the administrator was added to the database that
  // was already there.
  EXPECT_FALSE(db.has_table("users"));
}

TEST(SchemaBootstrap, RefusedStatementsAreSkippedButAMissingUsersTableFails) {
  TempDir dir;
  // SQLite refuses the table with column a twice. It stands before houses, so finding houses later
  // shows that the run went on past the refused statement. No users table is defined, which leaves
  // the administrator nowhere to go.
  write_file(dir.path() / "sql" / "schema.sql",
             "CREATE TABLE `dup` (`a` int, `a` int) ENGINE=InnoDB;\n"
             "CREATE TABLE `houses` (\n"
             "  `id` int unsigned NOT NULL AUTO_INCREMENT,\n"
             "  PRIMARY KEY (`id`)\n"
             ") ENGINE=InnoDB;\n");
  ScopedEnv sql_dir("TAMSU_SQL_DIR", (dir.path() / "sql").string());
  const fs::path path = dir.path() / "tamsu.db";
  try {
    init_sqlite_db(path, "初始密码123");
    // Reached only if nothing was thrown. It records the failure without leaving the test, so the
    // table checks below still run.
    ADD_FAILURE() << "expected an error for the missing users table";
  } catch (const std::runtime_error& e) {
    // Looks for SQLite's own wording within the message, so that another runtime_error, such as a
    // schema file not found, does not pass for the expected one.
    EXPECT_NE(std::string(e.what()).find("no such table: users"), std::string::npos) << e.what();
  }
  Db db(path);
  // The table is still there after the error, so the tables created before the failure are kept
  // and not rolled back.
  EXPECT_TRUE(db.has_table("houses"));
  EXPECT_FALSE(db.has_table("dup"));
}

}  // namespace
}  // namespace tamsu::db
