#include "api/security/backup_restore.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "api/core/http.h"
#include "api/security/backup_format.h"
#include "api/security/settings.h"
#include "api/shared/token_secret.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::security {

using ojson = nlohmann::ordered_json;
using http::ApiError;

namespace {

constexpr std::size_t kNamedFailures = 20;

db::Value bind_value(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null:
      return nullptr;
    case ojson::value_t::boolean:
      return v.get<bool>();
    case ojson::value_t::number_integer:
      return v.get<std::int64_t>();
    case ojson::value_t::number_unsigned:
      return v.get<std::uint64_t>();
    case ojson::value_t::number_float: {
      // Integer columns come back as the integers they were (12.0 is 12).
      const double d = v.get<double>();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 9007199254740992.0)
        return static_cast<std::int64_t>(d);
      return d;
    }
    case ojson::value_t::string:
      return v.get<std::string>();
    default:
      return v.dump(-1, ' ', false, ojson::error_handler_t::replace);
  }
}

struct TableLoad {
  std::int64_t inserted = 0;
  std::int64_t failed = 0;
  std::vector<std::int64_t> failed_at;  // positions in the backup, the first few
  std::string first_error;
};

// Rows go in batches of one statement (a backup's rows share their
// columns); a batch that meets a failing row is undone and its rows go in
// one at a time, so that every row that can load does and each failure is
// counted.
constexpr std::size_t kBatch = 256;

TableLoad load_rows(db::Connection& c, const std::string& table, const std::vector<std::string>& columns,
                    const ojson& rows) {
  TableLoad out;
  const std::unordered_set<std::string> known(columns.begin(), columns.end());
  auto cur = c.cursor();
  std::int64_t position = -1;
  auto fail = [&](std::int64_t at, const std::string& why) {
    ++out.failed;
    if (out.failed_at.size() < kNamedFailures) out.failed_at.push_back(at);
    if (out.first_error.empty()) out.first_error = why;
  };

  // The batch being gathered: its statement's columns and its rows.
  std::vector<std::string> batch_columns;
  std::string batch_sql;
  std::vector<db::Params> batch;
  std::vector<std::int64_t> batch_at;
  auto insert_one = [&](const db::Params& args, std::int64_t at) {
    try {
      cur->execute(batch_sql, args);
      ++out.inserted;
    } catch (const db::IntegrityError& e) {
      fail(at, e.what());
    } catch (const db::DataError& e) {
      fail(at, e.what());
    }
  };
  auto flush = [&] {
    if (batch.empty()) return;
    bool whole = true;
    if (batch.size() > 1) {
      try {
        db::in_savepoint(c, "restore_batch", [&] { cur->executemany(batch_sql, batch); });
        out.inserted += static_cast<std::int64_t>(batch.size());
      } catch (const db::IntegrityError&) {
        whole = false;
      } catch (const db::DataError&) {
        whole = false;
      }
    } else {
      whole = false;
    }
    if (!whole)
      for (size_t i = 0; i < batch.size(); ++i) insert_one(batch[i], batch_at[i]);
    batch.clear();
    batch_at.clear();
  };

  std::vector<std::string> kept;
  for (const auto& row : rows) {
    ++position;
    if (!row.is_object()) {
      fail(position, "不是一行记录");
      continue;
    }
    kept.clear();
    db::Params args;
    args.reserve(row.size());
    for (const auto& [name, value] : row.items()) {
      if (!known.count(name)) continue;
      kept.push_back(name);
      args.push_back(bind_value(value));
    }
    if (kept.empty()) {
      fail(position, "没有与本表相符的字段");
      continue;
    }
    if (kept != batch_columns) {
      flush();
      batch_columns = kept;
      std::string cols, marks;
      for (const auto& k : kept) {
        cols += (cols.empty() ? "" : ", ") + quoted(k);
        marks += marks.empty() ? "%s" : ", %s";
      }
      batch_sql = "INSERT INTO " + quoted(table) + " (" + cols + ") VALUES (" + marks + ")";
    }
    batch.push_back(std::move(args));
    batch_at.push_back(position);
    if (batch.size() >= kBatch) flush();
  }
  flush();
  std::sort(out.failed_at.begin(), out.failed_at.end());
  return out;
}

}  // namespace

RestoreResult apply_restore_payload(const db::Opener& open, const ojson& payload, const json& admin) {
  const ojson& tables = payload.at("tables");
  RestoreResult r;
  bool mysql = false;
  db::write(open, [&](db::Connection& c) {
    mysql = c.engine() == db::Engine::mysql;
    // Embedded connections run without foreign-key enforcement already, and
    // the setting cannot change inside a transaction there.
    if (mysql) c.exec("SET FOREIGN_KEY_CHECKS=0");
    // The whole database changes: its pages stay in memory until the commit
    // instead of spilling to the log one by one (back to the default after).
    struct CacheSize {
      db::Connection& c;
      bool on;
      ~CacheSize() {
        try {
          if (on) c.exec("PRAGMA cache_size=-2000");
        } catch (...) {
        }
      }
    } cache{c, !mysql};
    if (!mysql) c.exec("PRAGMA cache_size=-262144");
    const std::vector<std::string> live = live_tables(c);
    const auto is_live = [&](const std::string& t) {
      return std::find(live.begin(), live.end(), t) != live.end();
    };
    const std::string kept_secret = is_live("app_settings") ? setting(c, "jwt_secret") : "";

    // Emptied: the live tables that the usual list names or the backup carries.
    const auto& usual = dump_tables();
    for (const auto& t : live)
      if (std::find(usual.begin(), usual.end(), t) != usual.end() || tables.contains(t)) r.wiped.push_back(t);
    // The rows put back are the rows as they were: the tables' triggers
    // (which would also make every row several times as slow) rest while
    // they are emptied and loaded, and come back in the same transaction.
    std::vector<std::string> triggers;
    if (!mysql) {
      for (const auto& t : r.wiped)
        for (const auto& row :
             c.query("SELECT name, sql FROM sqlite_master WHERE type='trigger' AND tbl_name=%s", {t})) {
          if (!plain_identifier(text_of(row, "name"))) continue;
          triggers.push_back(text_of(row, "sql"));
          c.exec("DROP TRIGGER " + quoted(text_of(row, "name")));
        }
    }
    for (const auto& t : r.wiped) c.exec("DELETE FROM " + quoted(t));
    if (!mysql && table_exists(c, "sqlite_sequence")) c.exec("DELETE FROM sqlite_sequence");

    std::vector<std::string> order;
    for (const auto& t : usual)
      if (tables.contains(t)) order.push_back(t);
    for (const auto& [t, member] : tables.items())
      if (std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);

    for (const auto& t : order) {
      const ojson& member = tables.at(t);
      if (member.is_object() && member.contains("error")) {
        r.restored[t] = -1;
        continue;
      }
      if (!member.is_array()) {
        r.restored[t] = 0;
        continue;
      }
      if (!is_live(t)) {
        // Never a name from the file in a statement: only tables this
        // database has are loaded.
        r.restored[t] = 0;
        r.skipped_tables.push_back(t);
        continue;
      }
      const auto columns = live_columns(c, t);
      if (columns.empty()) {
        r.restored[t] = 0;
        continue;
      }
      const TableLoad load = load_rows(c, t, columns, member);
      r.restored[t] = load.inserted;
      if (load.failed > 0) {
        r.failed_total += load.failed;
        r.failed_rows[t] = {
            {"count", load.failed}, {"rows", load.failed_at}, {"first_error", load.first_error}};
      }
    }

    for (const auto& sql : triggers) c.exec(sql);
    for (const auto& t : caches())
      if (table_exists(c, t)) c.exec("DELETE FROM " + quoted(t));

    if (is_live("users")) {
      const auto n = c.query_one("SELECT COUNT(*) AS n FROM users");
      if (n && int_of(*n, "n").value_or(0) == 0) {
        bool ok = false;
        if (admin.is_object()) {
          const auto columns = live_columns(c, "users");
          ojson row = ojson::object();
          for (const auto& [k, v] : admin.items())
            if (std::find(columns.begin(), columns.end(), k) != columns.end())
              row[k] = ojson::parse(v.dump());
          ok = load_rows(c, "users", columns, ojson::array({row})).inserted == 1;
        }
        r.restored["users_fallback"] = ok ? 1 : 0;
        // A database nobody can sign in to is no restore.
        if (!ok) throw ApiError(400, "备份中没有可用的账号，恢复已取消，数据库未改变");
      }
    }
    // A backup without a token secret keeps the one in force, so that the
    // next start does not sign everybody out.
    if (!text::trim(kept_secret).empty() && text::trim(setting(c, "jwt_secret")).empty())
      put_setting(c, "jwt_secret", kept_secret);
    if (mysql) c.exec("SET FOREIGN_KEY_CHECKS=1");
  });
  if (mysql) {
    // Outside the transaction: a change of table options commits by itself.
    // The data is back already: a counter left as it was (a table another
    // session holds, the server gone meanwhile) costs nothing but gaps.
    try {
      auto c = open();
      for (const auto& t : r.wiped) {
        try {
          c->exec("ALTER TABLE " + quoted(t) + " AUTO_INCREMENT=1");
        } catch (const db::Error&) {
        }
      }
      c->close();
    } catch (const std::exception&) {
    }
  }
  auth::adopt_stored_secret(open);
  return r;
}

}  // namespace tamsu::security
