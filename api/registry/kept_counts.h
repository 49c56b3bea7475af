// Counts of the registry lists kept until the registry changes.
//
// Counting every match of a common filter is most of a list's work, and the
// same filter is asked for page after page. Triggers give the registry a new
// stamp on every change to a table the filters read (SQLite: one stamp in
// `registry_stamp`; MySQL: the tables' stamps in `table_stamps`), so a count
// made under one stamp holds until the next change, whichever program made
// it. The stamp is random rather than a counter, so that a database file put
// back from a copy cannot bring back a stamp that once stood for other
// contents.
//
// A list's total may also be one counted a moment ago: in an office where
// something is written every few seconds, recounting a million residents
// after every write would make every search wait for it. A total that took
// long to count is then answered from its last count (made at most a few
// seconds before) while it is counted again beside the requests; the
// counts that place a page's rows are always exact.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/db/connection.h"
#include "api/db/migrations.h"

namespace tamsu::registry {

class KeptCounts {
 public:
  KeptCounts();

  // The counts as one read transaction sees the registry. A missing stamp
  // trigger (a table rebuilt, a file from before them) keeps nothing, and
  // has the triggers made again beside the requests.
  class View {
   public:
    // The number of rows of `from_where` (" FROM … WHERE …") with `args`.
    // Requests under the same stamp that ask for the same count at once
    // wait for one count instead of each making its own.
    std::int64_t count(db::Connection& c, const std::string& from_where, const db::Params& args) const;
    // The count kept under `key`, or made by `make` (once for all the
    // requests under this stamp that ask at the same time) and kept.
    std::int64_t kept_or(const std::string& key, const std::function<std::int64_t()>& make) const;
    // A list's total: as kept_or, with `count` (on the caller's connection
    // `c`), except that a total that took long to count and was counted
    // in the last few seconds is answered at once while `count` runs again
    // beside the requests, on a connection of its own (so it holds its own
    // copies of what it reads).
    using Count = std::function<std::int64_t(db::Connection&)>;
    std::int64_t total(db::Connection& c, const std::string& key, const Count& count) const;
    // The count that total() would answer at once from a moment ago (one
    // that took long), whatever its stamp; nothing when it would count.
    std::optional<std::int64_t> recent(const std::string& key) const;
    // A count kept under this view's stamp, and keeping one.
    std::optional<std::int64_t> find(const std::string& key) const;
    void store(const std::string& key, std::int64_t n) const;
    // Where an ordered list stands: the sort keys of rows at fixed steps
    // (page_seek.h), kept under this view's stamp as the counts are.
    using Marks = std::vector<db::Params>;
    std::shared_ptr<const Marks> marks(const std::string& key) const;
    void keep_marks(const std::string& key, std::shared_ptr<const Marks> marks) const;
    bool stamped() const { return stamp_.has_value(); }

    struct State;

   private:
    friend class KeptCounts;
    View(std::shared_ptr<State> state, std::optional<std::string> stamp, db::Opener open)
        : state_(std::move(state)), stamp_(std::move(stamp)), open_(std::move(open)) {}
    std::shared_ptr<State> state_;
    std::optional<std::string> stamp_;
    db::Opener open_;
  };

  View view(db::Connection& c, const db::Opener& open) const;

 private:
  void restamp(const db::Opener& open) const;
  std::shared_ptr<View::State> state_;
};

// The key of a statement and its values for View::find/store: text values
// byte for byte (valid UTF-8 or not) and with their length, so that no two
// different statements share a key.
std::string count_key(const std::string& statement, const db::Params& args);

// The stamp table and its triggers (SQLite only; on MySQL the tables'
// stamps serve).
db::Step registry_stamp_step(std::string id);

}  // namespace tamsu::registry
