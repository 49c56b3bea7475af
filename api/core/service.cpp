#include "api/core/service.h"

#include "api/auth/accounts.h"
#include "api/auth/gates.h"
#include "api/auth/login.h"
#include "api/auth/op_log.h"
#include "api/auth/token_secret.h"
#include "api/db/open.h"
#include "api/registry/archives.h"
#include "api/registry/change_history.h"
#include "api/registry/households.h"
#include "api/registry/houses.h"
#include "api/registry/residents.h"
#include "api/registry/spreadsheets.h"
#include "api/registry/statistics.h"
#include "api/registry/village_groups.h"

namespace tamsu {

using http::Gate;
using http::Request;
using http::Response;
using json = nlohmann::json;

Service::Service(Config config) {
  shared_.config = std::move(config);
  shared_.db = db::make_opener(shared_.config, &shared_.pool);
  shared_.write_log = [open = shared_.db](UserId user_id, const std::string& action,
                                          const std::string& target_type,
                                          std::optional<std::int64_t> target_id, const std::string& detail) {
    auth::write_log(open, user_id, action, target_type, target_id, detail);
  };
  router_.set_authorizer(auth::make_authorizer(shared_.db));
  register_own_routes();
  register_modules();
}

void Service::register_own_routes() {
  const auto open = shared_.db;
  router_.get("/api/health", Gate::Public, [open](Request&) -> Response {
    try {
      db::read(open, [](db::Connection& c) { c.query("SELECT 1"); });
      return json{{"ok", true}, {"app", kAppName}};
    } catch (const std::exception& e) {
      // The health route never answers an error status: a failing database
      // shows as "ok": false with its message.
      return json{{"ok", false}, {"error", e.what()}};
    }
  });
  auth::register_login_routes(router_, shared_);
  auth::register_op_log_routes(router_, shared_);
  auth::register_account_routes(router_, shared_);
  registry::register_house_routes(router_, shared_);
  registry::register_household_routes(router_, shared_);
  registry::register_resident_routes(router_, shared_);
  registry::register_archive_routes(router_, shared_);
  registry::register_statistics_routes(router_, shared_);
  registry::register_spreadsheet_routes(router_, shared_);
}

void Service::register_modules() {
  // Feature modules register here, in this order; a route the service itself
  // already defined (same method and path) keeps the service's handler.
  //
  registry::register_change_history(router_, shared_);
  // The stored token secret is loaded after the first two modules, which
  // create nothing the secret depends on.
  auth::load_secret_from_db(shared_.db);
  registry::register_village_group_routes(router_, shared_);
}

}  // namespace tamsu
