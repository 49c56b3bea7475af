#include "api/shared/kept_answers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "api/util/json_values.h"
#include "api/util/single_flight.h"

namespace tamsu {

namespace {

constexpr std::pair<const char*, const char*> kEvents[] = {
    {"INSERT", "insert"}, {"UPDATE", "update"}, {"DELETE", "delete"}};

// Answers kept for this many views at most, each under its last few stamps:
// reads that began before a change still run beside those that began after
// it, and neither should evict what the other keeps.
constexpr std::size_t kViewsKept = 256;
constexpr std::size_t kStampsPerView = 2;

// A failed remaking of the stamps (a user without the right to make
// triggers) is tried again after this long.
constexpr auto kRestampPause = std::chrono::minutes(1);

std::string trigger_name(const std::string& table, const char* event) {
  return table + "_table_stamp_" + event;
}

const char* new_stamp(db::Engine engine) {
  return engine == db::Engine::sqlite ? "random()" : "FLOOR(RAND() * 9007199254740991)";
}

std::set<std::string> existing_tables(db::Connection& c) {
  std::set<std::string> out;
  const char* sql =
      c.engine() == db::Engine::sqlite
          ? "SELECT name FROM sqlite_master WHERE type = 'table'"
          : "SELECT TABLE_NAME AS name FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()";
  for (const auto& row : c.query(sql)) out.insert(text_of(row, "name"));
  return out;
}

std::set<std::string> existing_triggers(db::Connection& c) {
  std::set<std::string> out;
  const char* sql =
      c.engine() == db::Engine::sqlite
          ? "SELECT name FROM sqlite_master WHERE type = 'trigger'"
          : "SELECT TRIGGER_NAME AS name FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()";
  for (const auto& row : c.query(sql)) out.insert(text_of(row, "name"));
  return out;
}

std::string stamps_text(const std::map<std::string, std::string>& stamps) {
  std::string out;
  for (const auto& [name, stamp] : stamps) out += name + '=' + stamp + ';';
  return out;
}

}  // namespace

const std::vector<std::string>& stamped_tables() {
  static const std::vector<std::string> tables = {
      "residents",      "households",     "houses",           "village_groups",   "veterans",
      "party_members",  "party_branches", "disabled_persons", "dibao_households", "tekun_households",
      "resident_links", "change_logs",    "visit_records",    "disputes",         "grids",
      "grid_buildings", "grid_staff"};
  return tables;
}

void make_table_stamps(db::Connection& c) {
  const bool sqlite = c.engine() == db::Engine::sqlite;
  c.exec(sqlite
             ? "CREATE TABLE IF NOT EXISTS table_stamps (name TEXT PRIMARY KEY, stamp INTEGER NOT NULL)"
             : "CREATE TABLE IF NOT EXISTS table_stamps (name VARCHAR(64) NOT NULL PRIMARY KEY, "
               "stamp BIGINT NOT NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT '缓存：各表的变更戳'");
  const std::set<std::string> tables = existing_tables(c);
  const std::set<std::string> triggers = existing_triggers(c);
  // A table's stamp is written once its triggers stand, so that a stamp
  // found means its table's changes are marked (MariaDB commits each
  // trigger on its own; a user without the right to make them stops here).
  for (const std::string& table : stamped_tables()) {
    if (!tables.count(table)) continue;
    for (const auto& [event, suffix] : kEvents) {
      const std::string name = trigger_name(table, suffix);
      if (triggers.count(name)) continue;
      const std::string renew = std::string("UPDATE table_stamps SET stamp = ") + new_stamp(c.engine()) +
                                " WHERE name = '" + table + "'";
      c.exec(sqlite
                 ? "CREATE TRIGGER IF NOT EXISTS " + name + " AFTER " + event + " ON " + table + " BEGIN " +
                       renew + "; END"
                 : "CREATE TRIGGER " + name + " AFTER " + event + " ON " + table + " FOR EACH ROW " + renew);
    }
    // A new stamp too: changes made while a trigger was missing went unmarked.
    c.exec(std::string("INSERT IGNORE INTO table_stamps (name, stamp) VALUES (%s, ") + new_stamp(c.engine()) +
               ")",
           {table});
    c.exec(std::string("UPDATE table_stamps SET stamp = ") + new_stamp(c.engine()) + " WHERE name = %s",
           {table});
  }
}

std::optional<std::string> table_stamps(db::Connection& c, const std::vector<std::string>& tables,
                                        bool check_triggers) {
  std::string names;
  db::Params args;
  for (const auto& t : tables) {
    names += names.empty() ? "%s" : ", %s";
    args.push_back(t);
  }
  std::map<std::string, std::string> stamps;
  for (const auto& row : c.query("SELECT name, stamp FROM table_stamps WHERE name IN (" + names + ")", args))
    stamps[text_of(row, "name")] = text_of(row, "stamp");
  if (stamps.size() != tables.size()) return std::nullopt;
  if (!check_triggers) return stamps_text(stamps);
  // The triggers that renew them: SQLite drops a table's triggers with the
  // table (a rebuild), and anyone may drop one by hand.
  std::string markers;
  db::Params names_of_triggers;
  for (const auto& t : tables)
    for (const auto& event : kEvents) {
      markers += markers.empty() ? "%s" : ", %s";
      names_of_triggers.push_back(trigger_name(t, event.second));
    }
  std::string sql;
  if (c.engine() == db::Engine::sqlite) {
    sql = "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger' AND name IN (" + markers + ")";
  } else {
    // Naming the tables lets MariaDB read the triggers of those alone.
    sql =
        "SELECT COUNT(*) AS n FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() "
        "AND EVENT_OBJECT_TABLE IN (" +
        names + ") AND TRIGGER_NAME IN (" + markers + ")";
    db::Params both = args;
    both.insert(both.end(), names_of_triggers.begin(), names_of_triggers.end());
    names_of_triggers = std::move(both);
  }
  const auto count = c.query_one(sql, names_of_triggers);
  if (!count || int_of(count->at("n")).value_or(0) != static_cast<std::int64_t>(3 * tables.size()))
    return std::nullopt;
  return stamps_text(stamps);
}

db::Step table_stamps_step(std::string id) {
  // A database user that may not make triggers keeps nothing, and that is
  // no failed step to try before every request: the stamps missing are made
  // again beside the requests.
  return db::data_fix(std::move(id), [](db::Connection& c) {
    try {
      make_table_stamps(c);
    } catch (const std::exception&) {
    }
  });
}

struct StampedAnswer {
  std::string stamps;
  std::string answer;
};

struct KeptAnswers::State {
  std::mutex mutex;
  std::unordered_map<std::string, std::deque<StampedAnswer>> kept;  // by view, newest first
  SingleFlight<std::string> flights;                                // by stamps and view
  std::atomic<bool> restamping{false};
  std::chrono::steady_clock::time_point next_restamp{};

  std::optional<std::string> find(const std::string& view, const std::string& stamps) {
    std::lock_guard lock(mutex);
    auto it = kept.find(view);
    if (it == kept.end()) return std::nullopt;
    for (const auto& a : it->second)
      if (a.stamps == stamps) return a.answer;
    return std::nullopt;
  }
  void keep(const std::string& view, const std::string& stamps, const std::string& answer) {
    std::lock_guard lock(mutex);
    if (kept.size() >= kViewsKept && !kept.count(view)) kept.clear();
    auto& of_view = kept[view];
    of_view.push_front({stamps, answer});
    if (of_view.size() > kStampsPerView) of_view.pop_back();
  }
};

KeptAnswers::KeptAnswers(std::vector<std::string> tables)
    : tables_(std::move(tables)), state_(std::make_shared<State>()) {
  std::sort(tables_.begin(), tables_.end());
}

namespace {

// Beside the requests: the write may wait for another writer, and no
// analysis waits with it (they answer afresh meanwhile).
void restamp(const std::shared_ptr<KeptAnswers::State>& state, const db::Opener& open);

}  // namespace

std::string KeptAnswers::answer(const db::Opener& open, const std::string& view,
                                const std::function<std::string()>& make) const {
  const std::optional<std::string> stamps =
      db::read(open, [&](db::Connection& c) { return table_stamps(c, tables_); });
  if (!stamps) {
    restamp(state_, open);
    return make();
  }
  if (auto kept = state_->find(view, *stamps)) return *kept;

  // One answer per stamps and view among the callers at the same time.
  return state_->flights.run(*stamps + '\x1e' + view, make,
                             [&](const std::string& made) { state_->keep(view, *stamps, made); });
}

namespace {

void restamp(const std::shared_ptr<KeptAnswers::State>& state, const db::Opener& open) {
  {
    std::lock_guard lock(state->mutex);
    if (std::chrono::steady_clock::now() < state->next_restamp) return;
  }
  if (state->restamping.exchange(true)) return;
  std::thread([state, open] {
    bool made = false;
    try {
      db::write(open, [](db::Connection& c) { make_table_stamps(c); });
      made = true;
    } catch (const std::exception&) {
    }
    {
      std::lock_guard lock(state->mutex);
      state->next_restamp =
          made ? std::chrono::steady_clock::time_point{} : std::chrono::steady_clock::now() + kRestampPause;
    }
    state->restamping = false;
  }).detach();
}

}  // namespace

}  // namespace tamsu
