#include "api/service/health.h"

namespace tamsu::service {

namespace {

Response health(Ctx& ctx) {
  try {
    ctx.read([](db::Connection& c) { c.query("SELECT 1"); });
    return json{{"ok", true}, {"app", kAppName}};
  } catch (const std::exception& e) {
    // The health route never answers an error status: a failing database
    // shows as "ok": false with its message.
    return json{{"ok", false}, {"error", e.what()}};
  }
}

}  // namespace

void health_routes(Routes& r) { r.get("/api/health", Gate::Public, health); }

}  // namespace tamsu::service
