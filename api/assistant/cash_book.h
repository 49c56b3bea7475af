// The village cash book (塔穗账本): income and expense entries shared by
// every finance clerk, with the running balance in order of entry, the
// summary, the CSV export, and the change history of every entry under a
// chained digest that tells whether it is whole.
#pragma once

#include "api/shared/module.h"

namespace tamsu::assistant {

void cash_book_migrations(db::Migrations& m);
void cash_book_routes(Routes& r);

}  // namespace tamsu::assistant
