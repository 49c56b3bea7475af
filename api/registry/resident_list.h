// The resident list: its filters, the registry order and paging in SQL, for
// a township's hundred thousand residents.
#pragma once

#include <memory>

#include "api/shared/module.h"

namespace tamsu::registry {

// GET /api/residents for one service: keeps the totals of recent lists until
// the registry changes (on SQLite, triggers stamp every change to the
// registry's tables).
class ResidentList {
 public:
  ResidentList();
  http::Response list(Ctx& ctx) const;

  struct State;  // shared by the copies the routes hold

 private:
  void restamp(const db::Opener& open) const;
  std::shared_ptr<State> state_;
};

// The indexes the list's filters and order rely on, and on SQLite the
// triggers that stamp each change to the registry.
void resident_list_migrations(db::Migrations& m);

// The SELECT of a resident with its household, house, group and previous
// household, for `WHERE r.id ...` to be appended.
extern const char* const kResidentSelect;

}  // namespace tamsu::registry
