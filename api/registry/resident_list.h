// The resident list: its filters, the registry order and paging in SQL, for
// a township's hundred thousand residents.
#pragma once

#include <memory>

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::registry {

// GET /api/residents for one service: creates, once, the indexes the list's
// filters and order rely on (and on SQLite the triggers that stamp each
// change to the registry), and keeps the totals of recent lists until the
// registry changes.
class ResidentList {
 public:
  ResidentList();
  // Idempotent; a failure is retried on the next call.
  void ensure(const db::Opener& open) const;
  http::Response list(const Shared& shared, http::Request& req) const;

  struct State;  // shared by the copies the routes hold

 private:
  std::shared_ptr<State> state_;
};

// The SELECT of a resident with its household, house, group and previous
// household, for `WHERE r.id ...` to be appended.
extern const char* const kResidentSelect;

}  // namespace tamsu::registry
