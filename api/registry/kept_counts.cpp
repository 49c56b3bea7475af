#include "api/registry/kept_counts.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "api/util/json_values.h"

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

// The registry's stamp as this read sees it; none while a trigger or the
// stamp's row is missing.
std::optional<std::int64_t> read_stamp(db::Connection& c) {
  auto row = c.query_one(
      "SELECT s.stamp, (SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' "
      "AND name GLOB tbl_name || '_registry_stamp_*') AS triggers FROM registry_stamp s WHERE s.id = 1");
  if (row && row->at("triggers") == kStampTriggers && row->at("stamp").is_number_integer())
    return row->at("stamp").get<std::int64_t>();
  return std::nullopt;
}

// One count being made, which others under the same stamp wait for.
struct Flight {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<std::int64_t> n;  // nothing when the count failed
};

}  // namespace

// Reads that began before a change still run beside those that began after
// it: the counts of the last few stamps are kept, newest first, so that an
// older read neither misses nor evicts what the newer reads keep.
constexpr std::size_t kStampsKept = 3;

struct StampCounts {
  std::int64_t stamp;
  std::unordered_map<std::string, std::int64_t> counts;
};

struct KeptCounts::View::State {
  std::mutex mutex;
  std::atomic<bool> restamping{false};
  std::deque<StampCounts> stamps;  // newest first (by when a read first saw it)
  // Counts being made, by stamp and key.
  std::unordered_map<std::string, std::shared_ptr<Flight>> flights;

  StampCounts* find(std::int64_t stamp) {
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

KeptCounts::View KeptCounts::view(db::Connection& c, const db::Opener& open) const {
  if (c.engine() != db::Engine::sqlite) return View(state_, std::nullopt);
  auto stamp = read_stamp(c);
  if (!stamp) {
    restamp(open);
    return View(state_, stamp);
  }
  std::lock_guard lock(state_->mutex);
  if (!state_->find(*stamp)) {
    state_->stamps.push_front(StampCounts{*stamp, {}});
    if (state_->stamps.size() > kStampsKept) state_->stamps.pop_back();
  }
  return View(state_, stamp);
}

void KeptCounts::restamp(const db::Opener& open) const {
  // Beside the requests: the write may wait for another writer, and no list
  // waits with it (they count afresh meanwhile).
  if (state_->restamping.exchange(true)) return;
  std::thread([state = state_, open] {
    try {
      db::write(open, [](db::Connection& c) { create_stamp(c); });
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

  // One count per stamp and key; the others wait for it (no lock is held
  // while it runs).
  const std::string flight_key = std::to_string(*stamp_) + '\x1e' + key;
  std::shared_ptr<Flight> flight;
  bool leader = false;
  {
    std::lock_guard lock(state_->mutex);
    auto& slot = state_->flights[flight_key];
    if (!slot) {
      slot = std::make_shared<Flight>();
      leader = true;
    }
    flight = slot;
  }
  if (!leader) {
    std::unique_lock wait(flight->mutex);
    flight->done_cv.wait(wait, [&] { return flight->done; });
    if (flight->n) return *flight->n;
    wait.unlock();
    return make();
  }
  auto finish = [&](std::optional<std::int64_t> n) {
    {
      std::lock_guard lock(flight->mutex);
      flight->n = n;
      flight->done = true;
    }
    flight->done_cv.notify_all();
    std::lock_guard lock(state_->mutex);
    state_->flights.erase(flight_key);
  };
  std::int64_t n = 0;
  try {
    n = make();
  } catch (...) {
    finish(std::nullopt);
    throw;
  }
  store(key, n);
  finish(n);
  return n;
}

db::Step registry_stamp_step(std::string id) {
  db::Step step = db::data_fix(std::move(id), [](db::Connection& c) { create_stamp(c); });
  step.only = db::Engine::sqlite;
  return step;
}

}  // namespace tamsu::registry
