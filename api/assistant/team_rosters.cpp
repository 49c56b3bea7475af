#include "api/assistant/team_rosters.h"

#include <string>
#include <utility>

namespace tamsu::assistant {

namespace {

constexpr const char* kRosterMysql =
    "CREATE TABLE IF NOT EXISTS committee_members ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "resident_id INT UNSIGNED DEFAULT NULL COMMENT '居民（驻村外来干部为空）', "
    "name VARCHAR(50) NOT NULL DEFAULT '', "
    "id_card VARCHAR(32) NOT NULL DEFAULT '', "
    "phone VARCHAR(30) NOT NULL DEFAULT '', "
    "gender VARCHAR(10) NOT NULL DEFAULT '未知', "
    "role_title VARCHAR(50) NOT NULL DEFAULT '村委委员' COMMENT '职务', "
    "duty_desc VARCHAR(255) NOT NULL DEFAULT '' COMMENT '分工', "
    "grid_id INT UNSIGNED DEFAULT NULL COMMENT '网格员所在网格', "
    "team_type VARCHAR(20) NOT NULL DEFAULT 'committee' COMMENT 'committee/stationed/finance/grid', "
    "term_start DATE DEFAULT NULL, "
    "term_end DATE DEFAULT NULL, "
    "is_current TINYINT(1) NOT NULL DEFAULT 1 COMMENT '1在任 0卸任', "
    "address VARCHAR(255) NOT NULL DEFAULT '', "
    "remark VARCHAR(255) NOT NULL DEFAULT '', "
    "sort_order INT NOT NULL DEFAULT 0, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='村委及工作队成员'";

// Column types as the schema bootstrap makes the base tables: texts and
// dates as TEXT, times in local time.
constexpr const char* kRosterSqlite =
    "CREATE TABLE IF NOT EXISTS committee_members ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "resident_id INTEGER DEFAULT NULL, "
    "name TEXT NOT NULL DEFAULT '', "
    "id_card TEXT NOT NULL DEFAULT '', "
    "phone TEXT NOT NULL DEFAULT '', "
    "gender TEXT NOT NULL DEFAULT '未知', "
    "role_title TEXT NOT NULL DEFAULT '村委委员', "
    "duty_desc TEXT NOT NULL DEFAULT '', "
    "grid_id INTEGER DEFAULT NULL, "
    "team_type TEXT NOT NULL DEFAULT 'committee', "
    "term_start TEXT DEFAULT NULL, "
    "term_end TEXT DEFAULT NULL, "
    "is_current INTEGER NOT NULL DEFAULT 1, "
    "address TEXT NOT NULL DEFAULT '', "
    "remark TEXT NOT NULL DEFAULT '', "
    "sort_order INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT DEFAULT (datetime('now','localtime')), "
    "updated_at TEXT DEFAULT (datetime('now','localtime')))";

}  // namespace

void team_roster_migrations(db::Migrations& m) {
  m.add(db::create_table("committee_members.create", {kRosterSqlite}, {kRosterMysql}));
  // A roster table from before teams, duties and grids were kept.
  m.add(db::add_column(
      "committee_members.team_type", "committee_members", "team_type", "TEXT NOT NULL DEFAULT 'committee'",
      "VARCHAR(20) NOT NULL DEFAULT 'committee' COMMENT 'committee/stationed/finance/grid'"));
  m.add(db::add_column("committee_members.duty_desc", "committee_members", "duty_desc",
                       "TEXT NOT NULL DEFAULT ''", "VARCHAR(255) NOT NULL DEFAULT '' COMMENT '分工'"));
  m.add(db::add_column("committee_members.grid_id", "committee_members", "grid_id", "INTEGER DEFAULT NULL",
                       "INT UNSIGNED DEFAULT NULL COMMENT '网格员所在网格'"));
  // The server's indexes; the embedded file's rosters are a few dozen rows.
  for (const char* column : {"resident_id", "role_title", "team_type", "grid_id"}) {
    db::Step index = db::add_index(std::string("committee_members.idx_") + column, "committee_members",
                                   std::string("idx_") + column, column);
    index.only = db::Engine::mysql;
    m.add(std::move(index));
  }
}

}  // namespace tamsu::assistant
