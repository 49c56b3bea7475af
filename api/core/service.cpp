#include "api/core/service.h"

#include "api/auth/token_secret.h"
#include "api/db/open.h"

namespace tamsu {

using http::Gate;
using http::Request;
using http::Response;
using json = nlohmann::json;

Service::Service(Config config) {
  shared_.config = std::move(config);
  shared_.db = db::make_opener(shared_.config, &shared_.pool);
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
}

void Service::register_modules() {
  // Feature modules register here, in this order; a route the service itself
  // already defined (same method and path) keeps the service's handler.
  //
  // The stored token secret is loaded after the first two modules, which
  // create nothing the secret depends on.
  auth::load_secret_from_db(shared_.db);
}

}  // namespace tamsu
