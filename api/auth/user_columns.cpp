/*
 * Brings an existing users table up to date, then runs a data change meant to happen once. Each
 * column is probed with a SELECT and added when the probe fails; a marker row in app_settings
 * records that the data change is done. Database exceptions end a step quietly, so a later call
 * tries again whatever is still missing.
 */
#include "api/auth/user_columns.h"

#include <string>

namespace tamsu::auth {

namespace {

// One column with a definition per engine, as SQLite has no COMMENT clause in a column definition.
struct ExtraColumn {
  const char* name;
  const char* sqlite_def;
  const char* mysql_def;
};

// Fixed definitions: no part of these statements comes from a request.
const ExtraColumn kColumns[] = {
    {"committee_member_id", "INTEGER DEFAULT NULL", "INT UNSIGNED DEFAULT NULL COMMENT '绑定村干部'"},
    {"is_reimburse_clerk", "INTEGER NOT NULL DEFAULT 0", "TINYINT(1) NOT NULL DEFAULT 0 COMMENT '报账员'"},
    {"portal_pin_hash", "VARCHAR(255) NOT NULL DEFAULT ''",
     "VARCHAR(255) NOT NULL DEFAULT '' COMMENT '账本/报账二次密码'"},
};

// An empty table still counts as readable, since the query then succeeds with no rows. Any
// exception counts as unreadable, whatever its cause.
bool column_readable(const db::Opener& open, const char* column) {
  try {
    db::read(open,
             [&](db::Connection& c) { c.query(std::string("SELECT ") + column + " FROM users LIMIT 1"); });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void ensure_users_cadre_col(const db::Opener& open) {
  for (const auto& col : kColumns) {
    if (column_readable(open, col.name)) continue;
    bool sqlite = false;
    try {
      sqlite = db::read(open, [](db::Connection& c) { return c.engine() == db::Engine::sqlite; });
    } catch (const std::exception&) {
      // Without a known engine the marker step below is skipped as well.
      return;
    }
    // The definition for the detected engine goes first, the other is the fallback; the first that
    // succeeds ends the loop.
    const char* defs[2] = {sqlite ? col.sqlite_def : col.mysql_def, sqlite ? col.mysql_def : col.sqlite_def};
    for (const char* def : defs) {
      try {
        db::write(open, [&](db::Connection& c) {
          c.exec(std::string("ALTER TABLE users ADD COLUMN ") + col.name + " " + def);
        });
        break;
      } catch (const std::exception&) {
      }
    }
  }

  try {
    // Usually done long ago: a read settles it without taking the write lock.
    bool done = db::read(open, [](db::Connection& c) {
      return c.query_one("SELECT v FROM app_settings WHERE k=%s", {"reimburse_clerk_flag_v1"}).has_value();
    });
    if (done) return;
  } catch (const std::exception&) {
    return;
  }
  try {
    db::write(open, [](db::Connection& c) {
      // Checked again inside the write, because another caller may have set the marker since the
      // read above.
      if (c.query_one("SELECT v FROM app_settings WHERE k=%s", {"reimburse_clerk_flag_v1"})) return;
      // Because the marker stops later runs, an administrator whose flag is cleared afterwards is
      // not promoted again.
      c.exec(
          "UPDATE users SET is_reimburse_clerk=1 WHERE role=%s AND (is_reimburse_clerk=0 OR "
          "is_reimburse_clerk IS NULL)",
          {"admin"});
      try {
        c.exec("INSERT INTO app_settings (k, v) VALUES (%s, %s)", {"reimburse_clerk_flag_v1", "1"});
      } catch (const db::IntegrityError&) {
        // A duplicate key means that the marker is already there; IGNORE lets that pass without an
        // error.
        c.exec("INSERT IGNORE INTO app_settings (k, v) VALUES (%s, %s)", {"reimburse_clerk_flag_v1", "1"});
      }
    });
  } catch (const std::exception&) {
  }
}

}  // namespace tamsu::auth
