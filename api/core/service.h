// The service: its configuration, the connection opener, the route table of
// the service itself and of every feature module, in a fixed order.
#pragma once

#include <memory>

#include "api/core/config.h"
#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu {

class Service {
 public:
  // Reads nothing from the environment itself: the caller passes the
  // configuration (Config::from_env() for the real programs).
  explicit Service(Config config);

  const http::Router& router() const { return router_; }
  http::Router& router() { return router_; }
  const Shared& shared() const { return shared_; }

 private:
  void register_own_routes();
  void register_modules();

  Shared shared_;
  http::Router router_;
};

}  // namespace tamsu
