// A real service on 127.0.0.1 (a free port) over a temporary embedded
// database, or over a fresh database on the private MariaDB test server.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "api/core/config.h"
#include "api/core/http.h"
#include "api/db/connection.h"
#include "api/service/service.h"

namespace tamsu::testing {

using json = nlohmann::json;

// A directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Whether the private MariaDB server of the test run is there.
bool mysql_available();

// A fresh, empty database on the private MariaDB server, dropped at the end.
class MysqlTestDb {
 public:
  MysqlTestDb();
  ~MysqlTestDb();
  const std::string& name() const { return name_; }
  db::Opener opener() const;
  // Loads the schema file, as an operator does before the first start.
  void load_schema() const;
  Config config() const;

 private:
  std::string name_;
};

struct Reply {
  int status = 0;
  json body;  // the parsed JSON answer (null when it was not JSON)
  std::string raw;
  std::map<std::string, std::string> headers;
};

enum class Backend { sqlite, mysql };
const char* backend_name(Backend b);

inline constexpr const char* kTestPassword = "secret-pw-1";

class TestService {
 public:
  // Embedded database, initialised as the desktop start-up does. `added`
  // modules come after the service's own, on every start (routes of a test).
  explicit TestService(Backend backend = Backend::sqlite, std::vector<Module> added = {});
  // An embedded database that `make_db` creates at the path it is given,
  // with the first administrator's initial password (a generated registry).
  using MakeDb =
      std::function<void(const std::filesystem::path& sqlite_path, const std::string& admin_password)>;
  explicit TestService(const MakeDb& make_db);
  ~TestService();

  int port() const { return port_; }
  const Config& config() const { return config_; }
  db::Opener db() const { return service_->shared().db; }
  Service& service() { return *service_; }

  // Accounts and tokens without going through sign-in (no bcrypt per test).
  // The first administrator "admin" has id 1 and the initial password.
  std::string admin_token() const;
  // A new account with the password kTestPassword; returns its id.
  std::int64_t add_user(const std::string& username, const std::string& role, int status = 1) const;
  // A new account of that role and a token for it.
  std::string token_for(const std::string& role) const;

  // A new service on the same database and folders, as at the program's
  // next start (a new port).
  void restart();

  Reply get(const std::string& path, const std::string& token = "") const;
  Reply post(const std::string& path, const json& body, const std::string& token = "") const;
  Reply put(const std::string& path, const json& body, const std::string& token = "") const;
  Reply del(const std::string& path, const std::string& token = "") const;
  Reply raw(const std::string& method, const std::string& path, const std::string& body,
            const std::map<std::string, std::string>& headers = {}) const;

 private:
  void make_folders_and_start();
  void start();
  void stop();

  // One of the services alive in this process, counted from before anything
  // else of it is made until after all of it is gone, even when its start
  // throws. The token secret is process-wide: a service that is the only one
  // alive starts as a new process would, with what the environment gives,
  // not with a secret an earlier test put in force (whose tokens would stay
  // valid then).
  struct Alive {
    Alive();
    ~Alive();
    Alive(const Alive&) = delete;
    Alive& operator=(const Alive&) = delete;
  };
  Alive alive_;
  TempDir dir_;
  std::unique_ptr<MysqlTestDb> mysql_;
  Config config_;
  std::vector<Module> added_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<http::Server> server_;
  std::thread serving_;
  int port_ = 0;
};

}  // namespace tamsu::testing
