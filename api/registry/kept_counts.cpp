#include "api/registry/kept_counts.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "api/shared/kept_answers.h"
#include "api/util/json_values.h"
#include "api/util/single_flight.h"

namespace tamsu::registry {

namespace {

// Every table a registry list reads, filters or counts by.
constexpr const char* kStampedTables[] = {"residents",        "households",       "houses",
                                          "village_groups",   "veterans",         "party_members",
                                          "disabled_persons", "dibao_households", "tekun_households"};
constexpr std::pair<const char*, const char*> kStampEvents[] = {
    {"INSERT", "insert"}, {"UPDATE", "update"}, {"DELETE", "delete"}};
constexpr std::int64_t kStampTriggers = std::size(kStampedTables) * std::size(kStampEvents);

// Counts kept for this many statements at most.
constexpr std::size_t kKept = 1024;

// A total that took this long to count is answered from its last count
// while it is counted again, as long as that count is this recent, and
// twice its counting time more: on a busy server a count of a million rows
// that takes seconds would otherwise come of age while it is made again,
// and every request would wait for a count of its own.
constexpr auto kSlowCount = std::chrono::milliseconds(50);
constexpr auto kRecentFor = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;

// On MariaDB the stamps' triggers are looked for at most this often (the
// look costs more than a short list): a trigger dropped by hand is noticed
// within it, and the changes made meanwhile go unmarked no longer than a
// total from its last count may be answered anyway.
constexpr auto kTriggersTrusted = std::chrono::seconds(1);

// Also a new stamp: changes made while a trigger was missing went unmarked.
void create_stamp(db::Connection& c) {
  c.exec("CREATE TABLE IF NOT EXISTS registry_stamp (id INTEGER PRIMARY KEY, stamp INTEGER NOT NULL)");
  c.exec("INSERT IGNORE INTO registry_stamp (id, stamp) VALUES (1, random())");
  c.exec("UPDATE registry_stamp SET stamp = random() WHERE id = 1");
  for (const char* table : kStampedTables)
    for (const auto& [event, suffix] : kStampEvents)
      c.exec(std::string("CREATE TRIGGER IF NOT EXISTS ") + table + "_registry_stamp_" + suffix + " AFTER " +
             event + " ON " + table + " BEGIN UPDATE registry_stamp SET stamp = random() WHERE id = 1; END");
}

// When the stamps' triggers were last found standing (a steady-clock
// count; 0 when they were not, or not looked for yet), and whether a read
// is looking for them now.
struct TriggersSeen {
  std::atomic<Clock::rep> seen_at{0};
  std::atomic<bool> looking{false};
};

// The registry's stamp as this read sees it; none while a trigger or the
// stamp's row is missing.
std::optional<std::string> read_stamp(db::Connection& c, TriggersSeen& seen) {
  if (c.engine() == db::Engine::mysql) {
    static const std::vector<std::string> tables(std::begin(kStampedTables), std::end(kStampedTables));
    const auto now = Clock::now();
    const Clock::rep last = seen.seen_at.load();
    if (last == 0) {  // not found standing (yet): every read looks
      auto stamp = table_stamps(c, tables, true);
      if (stamp) seen.seen_at = now.time_since_epoch().count();
      return stamp;
    }
    // Found standing a moment ago: one read looks again when it is time,
    // the others meanwhile read the stamps alone.
    const bool due = now - Clock::time_point(Clock::duration(last)) >= kTriggersTrusted;
    const bool look = due && !seen.looking.exchange(true);
    if (!look) return table_stamps(c, tables, false);
    std::optional<std::string> stamp;
    try {
      stamp = table_stamps(c, tables, true);
    } catch (...) {
      seen.looking = false;
      throw;
    }
    seen.seen_at = stamp ? now.time_since_epoch().count() : 0;
    seen.looking = false;
    return stamp;
  }
  auto row = c.query_one(
      "SELECT s.stamp, (SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' "
      "AND name GLOB tbl_name || '_registry_stamp_*') AS triggers FROM registry_stamp s WHERE s.id = 1");
  if (row && row->at("triggers") == kStampTriggers && row->at("stamp").is_number_integer())
    return std::to_string(row->at("stamp").get<std::int64_t>());
  return std::nullopt;
}

// Makes the stamps again (the registry's, or on MySQL the tables').
void make_stamp(db::Connection& c) {
  if (c.engine() == db::Engine::mysql) {
    make_table_stamps(c);
  } else {
    create_stamp(c);
  }
}

}  // namespace

// Reads that began before a change still run beside those that began after
// it: the counts of the last few stamps are kept, newest first, so that an
// older read neither misses nor evicts what the newer reads keep.
constexpr std::size_t kStampsKept = 3;

struct StampCounts {
  std::string stamp;
  std::unordered_map<std::string, std::int64_t> counts;
  std::unordered_map<std::string, std::shared_ptr<const KeptCounts::View::Marks>> marks;
};

// The last exact count of a total, whatever its stamp.
struct Recent {
  std::int64_t n;
  Clock::time_point read_at;  // when the read it was counted in began
  Clock::duration took;

  // Whether it is answered while it is counted again.
  bool serves(Clock::time_point now) const {
    return took >= kSlowCount && now - read_at <= kRecentFor + 2 * took;
  }
};

struct KeptCounts::View::State {
  std::mutex mutex;
  std::atomic<bool> restamping{false};
  TriggersSeen triggers_seen;
  std::deque<StampCounts> stamps;  // newest first (by when a read first saw it)
  // Counts being made, by stamp and key.
  SingleFlight<std::int64_t> flights;
  std::unordered_map<std::string, Recent> recent;  // by key
  std::set<std::string> refreshing;                // totals being counted again beside the requests

  StampCounts* find(const std::string& stamp) {
    for (auto& s : stamps)
      if (s.stamp == stamp) return &s;
    return nullptr;
  }
};

std::string count_key(const std::string& statement, const db::Params& args) {
  std::string key = statement;
  for (const auto& v : args) {
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      key += "\x1fs" + std::to_string(s.size()) + ':';
      key += s;
    } else {
      key += '\x1f';
      key += v.dump();
    }
  }
  return key;
}

KeptCounts::KeptCounts() : state_(std::make_shared<View::State>()) {}

namespace {

// Starts keeping counts under `stamp`.
void enter_stamp(KeptCounts::View::State& state, const std::string& stamp) {
  if (state.find(stamp)) return;
  state.stamps.push_front(StampCounts{stamp, {}, {}});
  if (state.stamps.size() > kStampsKept) state.stamps.pop_back();
}

void remember(KeptCounts::View::State& state, const std::string& key, const Recent& r) {
  if (state.recent.size() >= kKept && !state.recent.count(key)) state.recent.clear();
  state.recent[key] = r;
}

}  // namespace

KeptCounts::View KeptCounts::view(db::Connection& c, const db::Opener& open) const {
  auto stamp = read_stamp(c, state_->triggers_seen);
  if (!stamp) {
    restamp(open);
    return View(state_, stamp, open);
  }
  std::lock_guard lock(state_->mutex);
  enter_stamp(*state_, *stamp);
  return View(state_, stamp, open);
}

void KeptCounts::restamp(const db::Opener& open) const {
  // Beside the requests: the write may wait for another writer, and no list
  // waits with it (they count afresh meanwhile).
  if (state_->restamping.exchange(true)) return;
  std::thread([state = state_, open] {
    try {
      db::write(open, [](db::Connection& c) { make_stamp(c); });
    } catch (const std::exception&) {
      // Tried again by the next list that finds a trigger missing.
    }
    state->restamping = false;
  }).detach();
}

std::optional<std::int64_t> KeptCounts::View::find(const std::string& key) const {
  if (!stamp_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  StampCounts* s = state_->find(*stamp_);
  if (!s) return std::nullopt;
  auto it = s->counts.find(key);
  if (it == s->counts.end()) return std::nullopt;
  return it->second;
}

void KeptCounts::View::store(const std::string& key, std::int64_t n) const {
  if (!stamp_) return;
  std::lock_guard lock(state_->mutex);
  StampCounts* s = state_->find(*stamp_);
  if (!s) return;  // a stamp long gone
  if (s->counts.size() >= kKept) s->counts.clear();
  s->counts[key] = n;
}

std::shared_ptr<const KeptCounts::View::Marks> KeptCounts::View::marks(const std::string& key) const {
  if (!stamp_) return nullptr;
  std::lock_guard lock(state_->mutex);
  StampCounts* s = state_->find(*stamp_);
  if (!s) return nullptr;
  auto it = s->marks.find(key);
  return it == s->marks.end() ? nullptr : it->second;
}

void KeptCounts::View::keep_marks(const std::string& key, std::shared_ptr<const Marks> marks) const {
  if (!stamp_) return;
  std::lock_guard lock(state_->mutex);
  StampCounts* s = state_->find(*stamp_);
  if (!s) return;
  if (s->marks.size() >= kKept) s->marks.clear();
  s->marks[key] = std::move(marks);
}

std::int64_t KeptCounts::View::count(db::Connection& c, const std::string& from_where,
                                     const db::Params& args) const {
  return kept_or(count_key(from_where, args), [&] {
    return int_of(c.query_one("SELECT COUNT(*) AS n" + from_where, args)->at("n")).value_or(0);
  });
}

std::int64_t KeptCounts::View::kept_or(const std::string& key,
                                       const std::function<std::int64_t()>& make) const {
  if (!stamp_) return make();
  if (auto kept = find(key)) return *kept;

  // One count per stamp and key among the callers at the same time.
  const auto started = Clock::now();
  return state_->flights.run(*stamp_ + '\x1e' + key, make, [&](std::int64_t n) {
    store(key, n);
    std::lock_guard lock(state_->mutex);
    remember(*state_, key, {n, started, Clock::now() - started});
  });
}

std::optional<std::int64_t> KeptCounts::View::recent(const std::string& key) const {
  if (!stamp_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  auto recent = state_->recent.find(key);
  if (recent == state_->recent.end() || !recent->second.serves(Clock::now())) return std::nullopt;
  return recent->second.n;
}

std::int64_t KeptCounts::View::total(db::Connection& c, const std::string& key, const Count& count) const {
  if (!stamp_) return count(c);
  if (auto kept = find(key)) return *kept;
  {
    std::lock_guard lock(state_->mutex);
    auto recent = state_->recent.find(key);
    if (recent != state_->recent.end() && recent->second.serves(Clock::now())) {
      const std::int64_t n = recent->second.n;
      if (state_->refreshing.insert(key).second) {
        // Counted again in a read of its own, under the stamp that read sees.
        std::thread([state = state_, open = open_, key, count] {
          try {
            db::read(open, [&](db::Connection& own) {
              const auto started = Clock::now();
              const auto stamp = read_stamp(own, state->triggers_seen);
              const std::int64_t fresh = count(own);
              std::lock_guard lock(state->mutex);
              remember(*state, key, {fresh, started, Clock::now() - started});
              if (!stamp) return;
              enter_stamp(*state, *stamp);
              StampCounts* s = state->find(*stamp);
              if (s->counts.size() >= kKept) s->counts.clear();
              s->counts[key] = fresh;
            });
          } catch (const std::exception&) {
            // Counted again by the next request that needs it.
          }
          std::lock_guard lock(state->mutex);
          state->refreshing.erase(key);
        }).detach();
      }
      return n;
    }
  }
  return kept_or(key, [&] { return count(c); });
}

db::Step registry_stamp_step(std::string id) {
  db::Step step = db::data_fix(std::move(id), [](db::Connection& c) { create_stamp(c); });
  step.only = db::Engine::sqlite;
  return step;
}

}  // namespace tamsu::registry
