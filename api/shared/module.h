// A feature module as the service assembles it: its schema steps, what it
// declares in the catalogue, and its routes. The service lists its modules
// explicitly, in one order (api/service/modules.cpp).
#pragma once

#include "api/db/migrations.h"
#include "api/shared/catalogue.h"
#include "api/shared/kit.h"

namespace tamsu {

struct Module {
  const char* name;
  void (*migrations)(db::Migrations&) = nullptr;
  void (*catalogue)(Catalogue&) = nullptr;
  void (*routes)(Routes&) = nullptr;
};

}  // namespace tamsu
