// The service: its configuration, the connection opener and the route table
// of every module, assembled in the order of the module list.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <vector>

#include "api/core/config.h"
#include "api/core/http.h"
#include "api/db/migrations.h"
#include "api/shared/module.h"
#include "api/shared/shared.h"

namespace tamsu {

// Every module of the service, in order.
std::span<const Module> service_modules();

class Service {
 public:
  // Reads nothing from the environment itself: the caller passes the
  // configuration (Config::from_env() for the real programs). Prepares the
  // database (migrate()) and loads the token secret. `added` modules are
  // assembled after the service's own (tests bring routes of their own so).
  explicit Service(Config config, std::span<const Module> added = {});
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const http::Router& router() const { return router_; }
  http::Router& router() { return router_; }
  const Shared& shared() const { return shared_; }

  // Seeds the first administrator of an empty database and runs the schema
  // steps not yet recorded; true when none is left. When a
  // step failed (the database server was not reachable, say), they run
  // again before the next signed-in request.
  bool migrate();
  // After the database was replaced (a restore): the steps are checked again
  // before the next request.
  void schema_changed() { schema_ready_ = false; }

 private:
  void before_gate();

  Shared shared_;
  http::Router router_;
  db::Migrations migrations_;
  std::atomic<bool> schema_ready_{false};
  std::mutex migrating_;
};

}  // namespace tamsu
