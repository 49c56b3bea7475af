// The resident list: its filters, the registry order and paging in SQL, for
// a township's hundred thousand residents.
#pragma once

#include <memory>

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::registry {

// Creates, once per service, the indexes the list's filters and order rely
// on. Idempotent; a failure is retried on the next call.
class ResidentIndexes {
 public:
  ResidentIndexes();
  void ensure(const db::Opener& open) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// GET /api/residents.
http::Response list_residents(const Shared& shared, http::Request& req);

// The SELECT of a resident with its household, house, group and previous
// household, for `WHERE r.id ...` to be appended.
extern const char* const kResidentSelect;

}  // namespace tamsu::registry
