// Behaviour that handlers rely on from either database engine, written once in
// the MySQL dialect and run on each engine through its Opener.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "api/db/connection.h"
#include "api/db/sqlite_connection.h"
#include "helpers/test_service.h"

namespace tamsu::db {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;
using tamsu::testing::TempDir;

// An engine to run the cases on: `open` gives one test an opener on a
// database of its own, in which the cases drop and create their tables, or
// an empty opener when the engine is not there (the cases are then skipped).
struct Backend {
  const char* name;
  // SetUp calls this once per test, so nothing is opened while the suites are being registered. An
  // empty result means the engine is missing, not that it failed.
  std::function<Opener()> open;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Backend.
// Without it a failing case would show the parameter as raw bytes.
void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

// Each call of the returned opener makes a new connection to the same file. The lambda shares
// ownership of the directory object, which therefore lives as long as any copy of the opener.
Opener sqlite_temp_opener() {
  auto dir = std::make_shared<TempDir>();
  return [dir] { return connect_sqlite(dir->path() / "tamsu.db"); };
}

// The test database is shared into the lambda for the same reason as the directory above, and each
// call of the opener yields one more connection to it.
Opener mysql_test_opener() {
  if (!tamsu::testing::mysql_available()) return {};
  auto database = std::make_shared<tamsu::testing::MysqlTestDb>();
  return [database] { return database->opener()(); };
}

// A table added to create_statements belongs here too. The CREATE statements have no IF NOT
// EXISTS, so a leftover table would make SetUp fail.
const std::vector<std::string> kTables = {"users", "app_settings", "residents", "village_groups", "counters"};

// The same tables in each engine's own dialect.
std::vector<std::string> create_statements(Engine engine) {
  // Column names and their order must match in both branches, because the SHOW COLUMNS case
  // compares them in order for either engine.
  if (engine == Engine::mysql) {
    return {
        "CREATE TABLE users (id INT PRIMARY KEY AUTO_INCREMENT, "
        "username VARCHAR(64) NOT NULL UNIQUE, display_name VARCHAR(64)) DEFAULT CHARSET=utf8mb4",
        "CREATE TABLE app_settings (k VARCHAR(64) PRIMARY KEY, v TEXT) DEFAULT CHARSET=utf8mb4",
        "CREATE TABLE residents (id INT PRIMARY KEY AUTO_INCREMENT, "
        "name VARCHAR(64), relation VARCHAR(32)) DEFAULT CHARSET=utf8mb4",
        "CREATE TABLE village_groups (id INT PRIMARY KEY AUTO_INCREMENT, "
        "name VARCHAR(64)) DEFAULT CHARSET=utf8mb4",
        "CREATE TABLE counters (id INT PRIMARY KEY, n INT NOT NULL) DEFAULT CHARSET=utf8mb4",
    };
  }
  // In SQLite only a column declared exactly INTEGER PRIMARY KEY becomes the row id. That is what
  // allows AUTOINCREMENT and makes the engine refuse text for the key, which
  // UnusableValuesAreDataErrors needs.
  return {
      "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "username TEXT NOT NULL UNIQUE, display_name TEXT)",
      "CREATE TABLE app_settings (k TEXT PRIMARY KEY, v TEXT)",
      "CREATE TABLE residents (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, relation TEXT)",
      "CREATE TABLE village_groups (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)",
      "CREATE TABLE counters (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)",
  };
}

class StorageCases : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    open_ = GetParam().open();
    // The macro returns from SetUp, and googletest then leaves out the test body, so no case calls
    // an empty opener.
    if (!open_) GTEST_SKIP() << "no " << GetParam().name << " test server";
    auto conn = open_();
    for (const auto& table : kTables) conn->exec("DROP TABLE IF EXISTS " + table);
    // The dialect is chosen by what the connection reports, not by the backend's name.
    for (const auto& stmt : create_statements(conn->engine())) conn->exec(stmt);
  }

  // Counts through a connection of its own, so it sees only what others have committed and still
  // works once the test's connection is closed. The table name is joined into the text because a
  // placeholder cannot stand for an identifier.
  std::int64_t count(const std::string& table) {
    auto conn = open_();
    return conn->query_one("SELECT COUNT(*) AS n FROM " + table)->at("n").get<std::int64_t>();
  }

  // Leaves display_name null and does not commit, so whether the row stays is up to the caller's
  // transaction. A repeated username raises IntegrityError.
  void add_user(Connection& conn, const std::string& username) {
    conn.exec("INSERT INTO users (username) VALUES (%s)", {username});
  }

  Opener open_;
};

// Uses at(), so a column missing from the result throws instead of passing as a null.
std::vector<Value> column(const std::vector<Row>& rows, const std::string& name) {
  std::vector<Value> values;
  for (const auto& r : rows) values.push_back(r.at(name));
  return values;
}

TEST_P(StorageCases, ShowColumnsListsEachColumnUnderField) {
  auto conn = open_();
  EXPECT_THAT(column(conn->query("SHOW COLUMNS FROM users"), "Field"),
              ElementsAre("id", "username", "display_name"));
  EXPECT_THAT(column(conn->query("SHOW COLUMNS FROM `users` LIKE 'username'"), "Field"),
              ElementsAre("username"));
  // An unknown column gives no rows rather than an error, so a caller can test for a column by
  // checking for an empty result.
  EXPECT_TRUE(conn->query("SHOW COLUMNS FROM users LIKE 'missing'").empty());
}

TEST_P(StorageCases, UpsertReplacesTheValueOfAnExistingKey) {
  // The two spellings differ in spaces, line breaks, backquotes and the closing semicolon; SQLite
  // has no ON DUPLICATE KEY, so both forms have to be recognised there.
  const std::vector<std::string> spellings = {
      "INSERT INTO app_settings(k, v) VALUES(%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)",
      "INSERT INTO app_settings (`k`, `v`)\nVALUES (%s, %s)\nON DUPLICATE KEY UPDATE `v` = VALUES(`v`);",
  };
  for (const auto& sql : spellings) {
    SCOPED_TRACE(sql);
    auto conn = open_();
    // Empties the table so that for each spelling the first exec inserts and the second meets an
    // existing key.
    conn->exec("DELETE FROM app_settings");
    conn->exec(sql, {"org_name", "旧村名"});
    conn->exec(sql, {"org_name", "塔穗村"});
    auto rows = conn->query("SELECT k, v FROM app_settings");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["v"], "塔穗村");
  }
}

TEST_P(StorageCases, FieldOrdersByPositionInTheList) {
  auto conn = open_();
  conn->cursor()->executemany("INSERT INTO residents (name, relation) VALUES (%s, %s)",
                              {{"张小", "子"}, {"张大", "户主"}, {"李某", "妻"}});
  // FIELD gives the 1-based position in the list, or 0 when the value is not in it. Here 户主 gets 1
  // and the others 0, so DESC puts it first and id keeps 子 (row 1) ahead of 妻 (row 3).
  EXPECT_THAT(column(conn->query("SELECT relation FROM residents ORDER BY FIELD(relation,'户主') DESC, id"),
                     "relation"),
              ElementsAre("户主", "子", "妻"));
  EXPECT_THAT(
      column(conn->query("SELECT relation FROM residents ORDER BY FIELD(relation, '户主', '妻', '子')"),
             "relation"),
      ElementsAre("户主", "妻", "子"));
}

TEST_P(StorageCases, CastToUnsignedTakesTheLeadingDigits) {
  auto conn = open_();
  conn->cursor()->executemany("INSERT INTO village_groups (name) VALUES (%s)",
                              {{"12组"}, {"3"}, {"第五组"}, {nullptr}});
  struct Case {
    const char* sql;
    std::vector<Value> expected;
  };
  // "12组" gives 12, "3" gives 3 and "第五组", which has no leading digit, gives 0. A null name stays
  // null unless IFNULL first turns it into an empty string, which casts to 0.
  const std::vector<Case> cases = {
      {"SELECT CAST(name AS UNSIGNED) AS n FROM village_groups ORDER BY id", {12, 3, 0, nullptr}},
      {"SELECT CAST(IFNULL(name,'') AS UNSIGNED) AS n FROM village_groups ORDER BY id", {12, 3, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(column(conn->query(c.sql), "n"), c.expected);
  }
}

TEST_P(StorageCases, GroupConcatJoinsWithTheGivenSeparator) {
  auto conn = open_();
  conn->cursor()->executemany("INSERT INTO residents (name, relation) VALUES (%s, %s)",
                              {{"张大", "户主"}, {"李某", "妻"}, {"张小", "子"}});
  // The ORDER BY inside the aggregate fixes the order of the names, and the separator is a
  // multi-byte character that must come through whole.
  auto row = conn->query_one("SELECT GROUP_CONCAT(name ORDER BY id SEPARATOR '、') AS names FROM residents");
  EXPECT_EQ(row->at("names"), "张大、李某、张小");
}

TEST_P(StorageCases, UpdateCountsMatchedRowsAlsoWhenNothingChanges) {
  auto conn = open_();
  conn->exec("INSERT INTO counters (id, n) VALUES (%s, %s)", {1, 5});
  struct Case {
    const char* what;
    Params args;
    std::int64_t rowcount;
  };
  // The order of the cases matters: the row starts at n=5, so {5, 1} matches it without changing
  // it, then {6, 1} does change it. MySQL by default counts changed rows only and would report 0
  // for the first case.
  const std::vector<Case> cases = {
      {"same value", {5, 1}, 1},
      {"new value", {6, 1}, 1},
      {"no such row", {5, 99}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(conn->exec("UPDATE counters SET n=%s WHERE id=%s", c.args).rowcount, c.rowcount);
  }
}

TEST_P(StorageCases, InsertReportsItsRowAndQueryNamesItsColumns) {
  auto conn = open_();
  auto first = conn->exec("INSERT INTO users (username, display_name) VALUES (%s, %s)", {"alice", "爱丽丝"});
  auto second = conn->exec("INSERT INTO users (username) VALUES (%s)", {"bob"});
  EXPECT_EQ(first.rowcount, 1);
  EXPECT_GT(first.lastrowid, 0);
  EXPECT_EQ(second.lastrowid, first.lastrowid + 1);

  auto cur = conn->cursor();
  cur->execute("SELECT id AS ident, username, display_name, 1.5 AS half FROM users ORDER BY id");
  // A SELECT reports -1, since the number of rows is not given before they are fetched.
  EXPECT_EQ(cur->rowcount, -1);
  EXPECT_THAT(cur->description, ElementsAre("ident", "username", "display_name", "half"));
  auto rows = cur->fetchall();
  ASSERT_EQ(rows.size(), 2u);
  // The literal 1.5 must arrive as a number on both engines, although MySQL treats it as a
  // DECIMAL.
  EXPECT_EQ(
      rows[0],
      (Row{{"ident", first.lastrowid}, {"username", "alice"}, {"display_name", "爱丽丝"}, {"half", 1.5}}));
  EXPECT_EQ(rows[1]["display_name"], nullptr);
  EXPECT_EQ(cur->fetchone(), std::nullopt);
}

TEST_P(StorageCases, ExecutemanySumsRowCounts) {
  auto conn = open_();
  auto cur = conn->cursor();
  cur->executemany("INSERT INTO users (username) VALUES (%s)", {{"a"}, {"b"}, {"c"}});
  EXPECT_EQ(cur->rowcount, 3);
  auto last = conn->query_one("SELECT MAX(id) AS id FROM users");
  // After a batch, lastrowid belongs to its last row, not its first.
  EXPECT_EQ(cur->lastrowid, last->at("id").get<std::int64_t>());
  cur->executemany("UPDATE users SET display_name=%s WHERE username=%s",
                   {{"x", "a"}, {"y", "b"}, {"z", "nobody"}});
  // The three updates match 1, 1 and 0 rows, as no user is called "nobody".
  EXPECT_EQ(cur->rowcount, 2);
}

TEST_P(StorageCases, StatementWithoutColumnsFetchesAnEmptyRecord) {
  auto conn = open_();
  auto cur = conn->cursor();
  cur->execute("INSERT INTO counters (id, n) VALUES (%s, %s)", {1, 0});
  // An empty record here differs from the nullopt that fetchone gives once the rows of a SELECT
  // are used up.
  EXPECT_EQ(cur->fetchone(), Row::object());
  EXPECT_TRUE(cur->fetchall().empty());
  EXPECT_TRUE(cur->description.empty());
}

TEST_P(StorageCases, CursorsReadTheSameStatementIndependently) {
  auto conn = open_();
  conn->cursor()->executemany("INSERT INTO users (username) VALUES (%s)", {{"a"}, {"b"}, {"c"}});
  const char* sql = "SELECT username FROM users ORDER BY id";
  auto outer = conn->cursor();
  outer->execute(sql);
  EXPECT_EQ(outer->fetchone()->at("username"), "a");
  // Runs the same text on the same connection while outer is still partway through it. If both
  // used one statement, this run would reset outer, which must still go on with "b" and "c".
  EXPECT_EQ(conn->query(sql).size(), 3u);
  EXPECT_THAT(column(outer->fetchall(), "username"), ElementsAre("b", "c"));
}

TEST_P(StorageCases, StatementsSeeColumnsAddedLater) {
  auto conn = open_();
  add_user(*conn, "alice");
  const char* sql = "SELECT * FROM users";
  // The first run of this text sees id, username and display_name. A statement or column list kept
  // from it must not hide the column added next.
  EXPECT_EQ(conn->query_one(sql)->size(), 3u);
  conn->exec("ALTER TABLE users ADD COLUMN note VARCHAR(32)");
  EXPECT_TRUE(conn->query_one(sql)->contains("note"));
}

TEST_P(StorageCases, BlockCommitsOnlyWhenItEndsNormally) {
  struct Case {
    const char* what;
    std::function<void(Connection&)> body;
    std::int64_t users_after;
  };
  const std::vector<Case> cases = {
      {"ends normally",
       [this](Connection& c) {
         add_user(c, "a");
         add_user(c, "b");
       },
       2},
      {"throws between two inserts",
       [this](Connection& c) {
         add_user(c, "a");
         throw std::runtime_error("中途失败");
       },
       0},
      {"second insert violates a constraint",
       [this](Connection& c) {
         add_user(c, "a");
         // Breaks the UNIQUE rule on username. The first insert was valid by itself but has to go
         // with the rest of the block.
         add_user(c, "a");
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the rows committed by the case before, so that users_after counts this case alone.
    open_()->exec("DELETE FROM users");
    try {
      write(open_, c.body);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(count("users"), c.users_after);
  }
}

// An import keeps the rows before a failed one. MySQL 8 refuses savepoints
// as prepared statements (error 1295, every import failed there), so on
// the server they go as plain statements: between the two status reads the
// session prepares the two inserts and the second read alone.
TEST_P(StorageCases, SavepointsUndoTheirPartAndGoAsPlainStatements) {
  // Reads the server's count of statements prepared in this session, which is why both reads must
  // use the connection the block runs on.
  auto prepared = [](Connection& c) -> std::int64_t {
    auto row = c.query_one("SHOW SESSION STATUS LIKE 'Com_stmt_prepare'");
    return std::stoll(row->at("Value").get<std::string>());
  };
  std::int64_t before = 0, after = 0;
  write(open_, [&](Connection& c) {
    add_user(c, "a");
    if (c.engine() == Engine::mysql) before = prepared(c);
    // The duplicate "a" fails after "b" went in. in_savepoint takes "b" back and lets the error
    // through, while the "a" from before the savepoint stays in the open transaction.
    EXPECT_THROW(in_savepoint(c, "row_2",
                              [&] {
                                add_user(c, "b");
                                add_user(c, "a");
                              }),
                 IntegrityError);
    c.savepoint("row_3");
    c.release_savepoint("row_3");
    if (c.engine() == Engine::mysql) after = prepared(c);
    // Shows that the transaction is still usable after one savepoint was undone and another
    // released.
    add_user(c, "c");
  });
  auto rows = open_()->query("SELECT username FROM users ORDER BY username");
  EXPECT_THAT(column(rows, "username"), ElementsAre(Value("a"), Value("c")));
  // On SQLite neither read takes place, so both values stay 0.
  EXPECT_EQ(after - before, open_()->engine() == Engine::mysql ? 3 : 0);
}

TEST_P(StorageCases, ConstraintViolationsAreIntegrityErrors) {
  auto conn = open_();
  add_user(*conn, "alice");
  EXPECT_THROW(add_user(*conn, "alice"), IntegrityError);
  EXPECT_THROW(conn->exec("INSERT INTO users (username) VALUES (%s)", {nullptr}), IntegrityError);
  // The first row is valid and the second is a duplicate, so the error has to come out of the
  // middle of a batch.
  EXPECT_THROW(conn->cursor()->executemany("INSERT INTO users (username) VALUES (%s)", {{"bob"}, {"alice"}}),
               IntegrityError);
}

TEST_P(StorageCases, UnusableValuesAreDataErrors) {
  const std::string sql = "INSERT INTO counters (id, n) VALUES (%s, %s)";
  struct Case {
    const char* what;
    Params args;
  };
  // The text goes to id because an SQLite key column refuses it, whereas the plain INTEGER column
  // n would store it. The last value is 18446744073709551615, above the signed limit of
  // 9223372036854775807.
  const std::vector<Case> cases = {
      {"text for an integer key", {"abc", 1}},
      {"a list as a parameter", {1, json::array({1, 2})}},
      {"an object as a parameter", {1, json::object()}},
      {"an unsigned value beyond 64-bit signed", {1, std::numeric_limits<std::uint64_t>::max()}},
  };
  auto conn = open_();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(conn->exec(sql, c.args), DataError);
  }
  EXPECT_EQ(count("counters"), 0);
}

TEST_P(StorageCases, MalformedCallsAreRefused) {
  auto conn = open_();
  // Too few values, too many values and a second statement in one call are each refused.
  EXPECT_THROW(conn->exec("SELECT %s, %s", {1}), Error);
  EXPECT_THROW(conn->exec("SELECT 1", {1}), Error);
  EXPECT_THROW(conn->exec("SELECT 1; SELECT 2"), Error);
  EXPECT_THROW(conn->exec("SELECT * FROM no_such_table"), Error);
}

TEST_P(StorageCases, CloseIsIdempotentAndCommitWithoutBeginIsANoOp) {
  auto conn = open_();
  conn->commit();
  conn->rollback();
  add_user(*conn, "alice");
  // Without begin the insert took effect at once, so this rollback has nothing to undo and the
  // final count is 1.
  conn->rollback();
  conn->close();
  conn->close();
  EXPECT_THROW(conn->query("SELECT 1"), Error);
  EXPECT_EQ(count("users"), 1);
}

TEST_P(StorageCases, ConcurrentWritersWaitForEachOther) {
  open_()->exec("INSERT INTO counters (id, n) VALUES (1, 0)");
  constexpr int kWriters = 4;
  // With four writers the holds add up to 600 ms. The check at the end asks for nine tenths of
  // that, 540 ms, to allow for timer inaccuracy; overlapping writers would finish in about 150 ms.
  constexpr auto kHold = 150ms;
  std::atomic<int> failures{0};
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&] {
      // An exception that left the thread function would end the whole process, so failures are
      // counted and checked after the join.
      try {
        write(open_, [&](Connection& c) {
          // The update takes the lock, and the sleep keeps it until write commits. The final n
          // equals kWriters only if no increment was lost.
          c.exec("UPDATE counters SET n = n + 1 WHERE id = 1");
          std::this_thread::sleep_for(kHold);
        });
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(open_()->query_one("SELECT n FROM counters WHERE id = 1")->at("n"), kWriters);
  // They ran one after another, none gave up.
  EXPECT_GE(std::chrono::steady_clock::now() - started, kWriters * kHold * 9 / 10);
}

TEST_P(StorageCases, ReadersDoNotWaitForAnOpenWriter) {
  std::promise<void> inserted;
  std::promise<void> read_done;
  std::thread writer([&] {
    try {
      write(open_, [&](Connection& c) {
        add_user(c, "pending");
        inserted.set_value();
        // The limit keeps the test from hanging: if the reader were blocked by this transaction,
        // it would get through after 10 s and fail the 5 s check below.
        read_done.get_future().wait_for(10s);
      });
    } catch (...) {
      try {
        // Passes a failure before the insert on to the main thread, which would otherwise wait
        // forever for the promise.
        inserted.set_exception(std::current_exception());
      } catch (const std::future_error&) {  // failed after the insert: the reader is already running
      }
    }
  });
  auto ready = inserted.get_future();
  // wait() does not throw the stored exception. It is rethrown by get() only after the join,
  // because destroying a thread that is still joinable ends the process.
  ready.wait();
  auto started = std::chrono::steady_clock::now();
  auto seen = read(open_, [](Connection& c) { return c.query("SELECT id FROM users").size(); });
  auto waited = std::chrono::steady_clock::now() - started;
  read_done.set_value();
  writer.join();
  ASSERT_NO_THROW(ready.get());
  // The pending insert was not yet committed when the read ran; after the join it counts as 1.
  EXPECT_EQ(seen, 0u);
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(count("users"), 1);
}

// The opener functions are passed without being called, and each engine has its own prefix, so a
// test filter can pick one of them.
INSTANTIATE_TEST_SUITE_P(Sqlite, StorageCases, ::testing::Values(Backend{"sqlite", &sqlite_temp_opener}));
INSTANTIATE_TEST_SUITE_P(MySql, StorageCases, ::testing::Values(Backend{"mysql", &mysql_test_opener}));

// ---- SQLite connection details --------------------------------------------

class SqliteConnectionTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return dir_.path() / "tamsu.db"; }
  TempDir dir_;
};

TEST_F(SqliteConnectionTest, OpensInWalModeWithBusyTimeout) {
  auto conn = connect_sqlite(db_path());
  EXPECT_EQ(conn->engine(), Engine::sqlite);
  auto first_value = [&](const char* pragma) { return conn->query_one(pragma)->begin().value(); };
  // WAL lets readers go on beside an open writer, and the busy timeout, in milliseconds, makes a
  // second writer wait instead of failing at once. The two concurrency cases above depend on these
  // on SQLite.
  EXPECT_EQ(first_value("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(first_value("PRAGMA busy_timeout"), 30000);
  EXPECT_EQ(first_value("PRAGMA foreign_keys"), 0);
  EXPECT_EQ(first_value("PRAGMA synchronous"), 1);  // NORMAL
}

TEST_F(SqliteConnectionTest, UnopenableFilesAreErrors) {
  // SQLite does not read the header when it opens a file, so connect_sqlite has to touch the
  // database itself for this to fail there and not at the first query.
  std::ofstream(dir_.path() / "garbage.db") << std::string(4096, 'x');
  EXPECT_THROW(connect_sqlite(dir_.path() / "missing-dir" / "tamsu.db"), Error);
  EXPECT_THROW(connect_sqlite(dir_.path() / "garbage.db"), Error);
}

TEST_F(SqliteConnectionTest, InvalidUtf8TextComesBackReplaced) {
  struct Case {
    const char* bytes;
    std::string text;
  };
  // A cut-off but so far valid start such as E4 B8 becomes one replacement character. Bytes that
  // cannot begin or continue a sequence get one each, hence two for C0 AF and three for ED A0 80.
  const std::vector<Case> cases = {
      {"41E4B8AD42", "A中B"},
      {"41FF42", "A\uFFFDB"},
      {"C0AF", "\uFFFD\uFFFD"},          // overlong
      {"EDA080", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"41E4B8", "A\uFFFD"},             // cut short
  };
  auto conn = connect_sqlite(db_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Casting a blob to TEXT keeps its bytes unchanged, which puts invalid UTF-8 into a text
    // value.
    auto row = conn->query_one(std::string("SELECT CAST(x'") + c.bytes + "' AS TEXT) AS t");
    EXPECT_EQ(row->at("t"), c.text);
    // dump() throws on invalid UTF-8, so a value passed through unrepaired would fail only when
    // the row is serialised.
    EXPECT_NO_THROW(row->dump());
  }
}

TEST_F(SqliteConnectionTest, BlobComesBackAsItsBytes) {
  auto conn = connect_sqlite(db_path());
  // The length is given because the string starts with a zero byte. The literal is split after
  // \xFF since a hex escape would otherwise take the A as another digit.
  EXPECT_EQ(conn->query_one("SELECT x'00FF41' AS b")->at("b"), std::string("\0\xFF"
                                                                           "A",
                                                                           3));
}

TEST_F(SqliteConnectionTest, ArithmeticOverflowIsDataError) {
  auto conn = connect_sqlite(db_path());
  // The smallest 64-bit integer has no positive counterpart in 64 bits, so SQLite's abs() raises
  // an overflow error.
  EXPECT_THROW(conn->query("SELECT abs(%s) AS v", {std::numeric_limits<std::int64_t>::min()}), DataError);
}

TEST_F(SqliteConnectionTest, CursorOutlivingItsConnectionFailsCleanly) {
  auto conn = connect_sqlite(db_path());
  auto cur = conn->cursor();
  cur->execute("SELECT 1 AS a UNION ALL SELECT 2");
  EXPECT_EQ(cur->fetchone()->at("a"), 1);
  // Destroys the connection while the cursor still has one of its two rows unread.
  conn.reset();
  EXPECT_THROW(cur->execute("SELECT 1"), Error);
}

// SQLite only: MySQL commits implicitly on CREATE TABLE, so the table would outlive the rollback
// there.
TEST_F(SqliteConnectionTest, SchemaChangesInsideABlockRollBack) {
  EXPECT_THROW(write([this] { return connect_sqlite(db_path()); },
                     [](Connection& c) {
                       c.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY)");
                       throw std::runtime_error("失败");
                     }),
               std::runtime_error);
  // SHOW COLUMNS on a missing table gives no rows here rather than an error, so an empty result
  // means the table is gone.
  EXPECT_TRUE(connect_sqlite(db_path())->query("SHOW COLUMNS FROM notes").empty());
}

}  // namespace
}  // namespace tamsu::db
