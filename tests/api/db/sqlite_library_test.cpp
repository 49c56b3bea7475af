// How the service starts the SQLite library: without its memory statistics,
// whose one process-wide lock every allocation of every connection takes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "api/db/sqlite_connection.h"
#include "tests/helpers/test_service.h"

namespace tamsu::db {
namespace {

TEST(SqliteLibrary, StartsWithoutMemoryStatistics) {
  testing::TempDir dir;
  auto c = connect_sqlite(dir.path() / "t.db");
  c->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  std::vector<Params> rows;
  for (int i = 0; i < 2000; ++i) rows.push_back({std::string(100, 'x')});
  c->begin(true);
  c->cursor()->executemany("INSERT INTO t (v) VALUES (%s)", rows);
  c->commit();
  ASSERT_EQ(c->query("SELECT v FROM t").size(), 2000u);
  // The library is running (its configuration can no longer change) and
  // holds a page cache and statements, yet counts none of it.
  EXPECT_EQ(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1), SQLITE_MISUSE);
  EXPECT_EQ(sqlite3_memory_used(), 0);
  EXPECT_EQ(sqlite3_memory_highwater(0), 0);
}

}  // namespace
}  // namespace tamsu::db
