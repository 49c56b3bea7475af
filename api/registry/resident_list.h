// The resident list: its filters, the registry order and paging in SQL, for
// a township's hundred thousand residents.
#pragma once

#include <memory>

#include "api/registry/kept_counts.h"
#include "api/shared/module.h"

namespace tamsu::registry {

// GET /api/residents for one service: keeps the totals of recent lists until
// the registry changes (on SQLite, triggers stamp every change to the
// registry's tables).
class ResidentList {
 public:
  http::Response list(Ctx& ctx) const;

 private:
  KeptCounts counts_;
};

// The indexes the list's filters and order rely on, and on SQLite the
// triggers that stamp each change to the registry.
void resident_list_migrations(db::Migrations& m);

// The SELECT of a resident with its household, house, group and previous
// household, for `WHERE r.id ...` to be appended.
extern const char* const kResidentSelect;

}  // namespace tamsu::registry
