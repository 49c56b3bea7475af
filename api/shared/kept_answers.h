// Answers of the analyses kept until a table they read changes.
//
// An analysis over a township reads a million residents, and eight clerks
// open the dashboard at once after the morning meeting: the same answer,
// made eight times. Each table the analyses read carries a stamp in
// `table_stamps`, which triggers give a new random value on every insert,
// update and delete, whichever program made it (another service on the same
// MariaDB, a tool on the database file). An answer made under one set of
// stamps holds until one of them changes; callers asking for the same
// answer while it is being made wait for it instead of making their own.
// The stamps are random rather than counted, so that a database put back
// from a copy cannot bring back a stamp that once stood for other contents.
//
// Without its stamps (a table rebuilt without its triggers, a database user
// that may not create triggers) nothing is kept: every call makes its
// answer, and the stamps are made again beside the requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/db/connection.h"
#include "api/db/migrations.h"

namespace tamsu {

class KeptAnswers {
 public:
  // `tables`: every table the answers read (fixed names of stamped tables,
  // kStampedTables).
  explicit KeptAnswers(std::vector<std::string> tables);

  // The answer for `view` (what else shapes it besides the tables: whose
  // numbers may be plain, the day, the user), kept or made by `make`. The
  // tables' stamps are read before `make` runs, so an answer is never kept
  // under stamps newer than what it saw.
  std::string answer(const db::Opener& open, const std::string& view,
                     const std::function<std::string()>& make) const;

  struct State;

 private:
  std::vector<std::string> tables_;
  std::shared_ptr<State> state_;
};

// The tables that carry a stamp.
const std::vector<std::string>& stamped_tables();

// The stamps of `tables` as one read sees them (one text for them all), or
// nothing while a stamp or (with `check_triggers`) its triggers are missing.
// Looking for the triggers costs MariaDB a read of its trigger files, more
// than the rest of a short list: a caller that asks often may look for them
// now and then instead, and read the stamps alone in between.
std::optional<std::string> table_stamps(db::Connection& c, const std::vector<std::string>& tables,
                                        bool check_triggers = true);

// Makes the stamp table, a new stamp for each stamped table that exists,
// and the triggers that renew them.
void make_table_stamps(db::Connection& c);

// The step that makes them (both engines).
db::Step table_stamps_step(std::string id);

}  // namespace tamsu
