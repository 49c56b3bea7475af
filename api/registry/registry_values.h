// Values of registry rows as answers show them, the bounds request values must
// keep so that both database engines store them alike, and the run-once
// schema checks of the registry routes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/db/connection.h"
#include "api/util/text.h"

namespace tamsu::registry {

using text::date_text;
using text::timestamp_text;
// The named columns of `row` as timestamp text, in place.
void timestamps_as_text(nlohmann::json& row, std::initializer_list<const char*> columns);

// A stored amount (REAL, DECIMAL or text) as a number; null, "" and
// unreadable text count as 0.
double number_or_zero(const nlohmann::json& v);
// An integer column's value (MariaDB hands unsigned columns over as unsigned).
std::optional<std::int64_t> int_of(const nlohmann::json& v);
std::string text_of(const nlohmann::json& v);
// The shortest decimal text that reads back as `v` ("28.5", "113").
std::string shortest_decimal(double v);

// "(%s,%s,…)" for `ids`, appending them to `args`. The list is padded to a
// power of two with its last id, so that a statement comes in a few shapes
// only (the dialect layer and the prepared-statement caches key on the text).
// `ids` must not be empty.
std::string in_list(const std::vector<std::int64_t>& ids, db::Params& args);

// Body text for a column of `max_chars` characters: MariaDB refuses a longer
// value where SQLite would keep it, so both engines refuse it up front (422).
std::string bounded_text(http::Fields& f, const std::string& name, std::size_t max_chars);
// A reference to another record (`house_id`, `group_id`): "" or blanks count
// as null; outside the unsigned 32-bit range of the id columns is a 422.
std::optional<std::int64_t> bounded_id(http::Fields& f, const std::string& name);

// A schema check run at the first use of a feature's routes and repeated
// until it has succeeded once.
class EnsureOnce {
 public:
  // `check` answers whether the schema is now as the routes need it.
  template <class Check>
  void run(Check&& check) {
    if (done_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_.load(std::memory_order_relaxed)) return;
    bool ok = false;
    try {
      ok = check();
    } catch (...) {
      // Any failure is left for the next call to retry.
    }
    if (ok) done_.store(true, std::memory_order_release);
  }

 private:
  std::atomic<bool> done_{false};
  std::mutex mutex_;
};

// The column names of `table` (a fixed name from the code).
std::vector<std::string> column_names(db::Connection& conn, const char* table);
// Creates an index unless one of that name exists: SQLite names it
// `<table>_<name>` as the schema bootstrap does; MySQL checks SHOW INDEX
// first, as it has no IF NOT EXISTS. `table`, `name` and `columns` are fixed
// texts from the code. Returns whether the index exists afterwards.
bool ensure_index(db::Connection& conn, const char* table, const char* name, const char* columns);

}  // namespace tamsu::registry
