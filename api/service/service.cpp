#include "api/service/service.h"

#include <cstdio>

#include "api/accounts/seed.h"
#include "api/db/open.h"
#include "api/shared/gates.h"
#include "api/shared/token_secret.h"

namespace tamsu {

Service::Service(Config config, std::span<const Module> added) {
  shared_.config = std::move(config);
  shared_.db = db::make_opener(shared_.config, &shared_.pool);
  shared_.router = &router_;
  router_.set_authorizer(auth::make_authorizer(shared_.db));
  router_.set_before_gate([this] { before_gate(); });
  router_.set_field_labels([this](const std::string& field) { return shared_.catalogue.field_label(field); });
  shared_.finish_schema = [this] { before_gate(); };

  Routes routes(router_, shared_);
  auto assemble = [&](const Module& m) {
    if (m.migrations) m.migrations(migrations_);
    if (m.catalogue) m.catalogue(shared_.catalogue);
    if (m.routes) m.routes(routes);
  };
  for (const Module& m : service_modules()) assemble(m);
  for (const Module& m : added) assemble(m);

  migrate();
  auth::load_secret_from_db(shared_.db);
}

bool Service::migrate() {
  try {
    // A new server database has no account yet: it gets the first
    // administrator, as a new embedded database does, before the steps that
    // adjust accounts.
    db::write(shared_.db, [&](db::Connection& c) {
      accounts::seed_first_admin(c, shared_.config.initial_admin_password);
    });
    const db::MigrationReport report = db::migrate(shared_.db, migrations_.steps());
    if (report.failed > 0) {
      std::fprintf(stderr, "tamsu: %d schema step(s) failed, first %s\n", report.failed,
                   report.first_error.c_str());
      return false;
    }
    schema_ready_ = true;
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tamsu: schema steps not run: %s\n", e.what());
    return false;
  }
}

void Service::before_gate() {
  if (schema_ready_.load(std::memory_order_acquire)) return;
  // One request runs them; the others go on meanwhile (a step left undone
  // shows in the statement that needs it).
  std::unique_lock lock(migrating_, std::try_to_lock);
  if (lock.owns_lock() && !schema_ready_) migrate();
}

}  // namespace tamsu
