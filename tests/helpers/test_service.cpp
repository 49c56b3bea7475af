/*
 * Runs a real service inside the test process, on a temporary SQLite file or MariaDB database, and
 * talks to it over loopback HTTP. Construction prepares the database, then the folders, then start
 * binds a server and serves it on its own thread; the HTTP verbs all go through raw. Users and
 * tokens are made without any route: rows are written directly and tokens are created in-process.
 * A restart keeps config_, so the same database and folders are reopened, though the port may
 * differ.
 */
#include "tests/helpers/test_service.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "api/accounts/seed.h"
#include "api/db/mysql_connection.h"
#include "api/db/schema_bootstrap.h"
#include "api/service/standalone_db.h"
#include "api/shared/passwords.h"
#include "api/shared/token_secret.h"
#include "api/shared/tokens.h"

namespace tamsu::testing {

namespace fs = std::filesystem;

namespace {

// The process id separates parallel test processes and the counter separates calls within one,
// giving for example 4711_52034_0. The random part makes a clash with leftovers of an earlier
// process that had the same id unlikely.
std::string random_suffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  return std::to_string(::getpid()) + "_" + std::to_string(rd() % 100000) + "_" + std::to_string(counter++);
}

// `database` is empty when the connection is to create or drop a database, since the test's own
// one may not exist then. A port that is not a number makes std::stoi throw.
db::MysqlSettings admin_settings(const std::string& database) {
  db::MysqlSettings s;
  s.user = "tamsu_test";
  s.password = "tamsu_test_pw";
  s.database = database;
  s.socket = env_get("TAMSU_TEST_MYSQL_SOCKET").value_or("");
  s.port = std::stoi(env_get("TAMSU_TEST_MYSQL_PORT").value_or("3306"));
  return s;
}

// The test services alive in this process.
std::atomic<int> g_live_services{0};

}  // namespace

TempDir::TempDir() {
  path_ = fs::temp_directory_path() / ("tamsu-test-" + random_suffix());
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  fs::remove_all(path_, ec);
}

bool mysql_available() { return env_get("TAMSU_TEST_MYSQL_SOCKET").has_value(); }

MysqlTestDb::MysqlTestDb() {
  if (!mysql_available()) throw std::runtime_error("MariaDB test server not configured");
  name_ = "tamsu_t_" + random_suffix();
  auto c = db::connect_mysql(admin_settings(""));
  c->exec("CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
}

MysqlTestDb::~MysqlTestDb() {
  try {
    auto c = db::connect_mysql(admin_settings(""));
    // An exception leaving a destructor would end the whole test run, so a failed drop is
    // swallowed and the database stays behind on the server.
    c->exec("DROP DATABASE IF EXISTS `" + name_ + "`");
  } catch (...) {
  }
}

db::Opener MysqlTestDb::opener() const {
  auto s = admin_settings(name_);
  // Captures the settings by value, so the opener does not depend on this object's lifetime, only
  // on the database still existing.
  return [s] { return db::connect_mysql(s); };
}

void MysqlTestDb::load_schema() const {
  std::ifstream in(db::find_schema_file());
  std::stringstream ss;
  ss << in.rdbuf();
  auto conn = opener()();
  // One connection runs the statements in file order, so session settings made by an early one
  // still hold for the later ones.
  for (const auto& stmt : db::split_statements(ss.str())) conn->exec(stmt);
}

Config MysqlTestDb::config() const {
  auto s = admin_settings(name_);
  Config c;
  c.standalone = false;
  c.db_user = s.user;
  c.db_password = s.password;
  c.db_name = name_;
  c.db_socket = s.socket;
  c.db_port = s.port;
  return c;
}

const char* backend_name(Backend b) { return b == Backend::sqlite ? "Sqlite" : "MySql"; }

TestService::TestService(Backend backend, std::vector<Module> added) : added_(std::move(added)) {
  if (backend == Backend::sqlite) {
    config_.standalone = true;
    config_.sqlite_path = dir_.path() / "tamsu.db";
    // Hashed once per process and reused by later services. This relies on the initial password
    // being the same each time, which holds because config_ still has its default here.
    static const std::string admin_hash = auth::hash_password(config_.initial_admin_password);
    service::init_sqlite_db(config_.sqlite_path, config_.initial_admin_password, admin_hash);
  } else {
    mysql_ = std::make_unique<MysqlTestDb>();
    mysql_->load_schema();
    // Replaces config_ as a whole, so the folder paths can only be set afterwards, in
    // make_folders_and_start.
    config_ = mysql_->config();
    // The operator's first account, as the embedded start-up seeds it.
    auto conn = mysql_->opener()();
    static const std::string admin_hash = auth::hash_password(config_.initial_admin_password);
    accounts::seed_first_admin(*conn, config_.initial_admin_password, admin_hash);
  }
  make_folders_and_start();
}

TestService::TestService(const MakeDb& make_db) {
  config_.standalone = true;
  config_.sqlite_path = dir_.path() / "tamsu.db";
  // The callback has to leave a usable database at this path, because the service opens it next.
  make_db(config_.sqlite_path, config_.initial_admin_password);
  make_folders_and_start();
}

void TestService::make_folders_and_start() {
  config_.upload_dir = dir_.path() / "uploads";
  config_.backup_dir = dir_.path() / "backups";
  fs::create_directories(config_.upload_dir);
  fs::create_directories(config_.backup_dir);
  start();
}

void TestService::start() {
  service_ = std::make_unique<Service>(config_, added_);
  server_ = std::make_unique<http::Server>(service_->router(), http::ServerOptions{.worker_threads = 16});
  // Port 0 lets the system pick a free one, so services can run side by side. Binding before the
  // thread starts means port_ is known once start returns.
  port_ = server_->bind(kLoopbackHost, 0);
  serving_ = std::thread([this] { server_->serve(); });
}

// The order matters: stopping lets serve() return, the join waits for that, and only then may the
// server the thread uses be destroyed. A second call does nothing.
void TestService::stop() {
  if (server_) server_->stop();
  if (serving_.joinable()) serving_.join();
  server_.reset();
}

void TestService::restart() {
  stop();
  // Drained after the server has stopped, and before the old service goes and a new one opens the
  // same database.
  if (service_ && service_->shared().pool) service_->shared().pool->drain();
  service_.reset();
  start();
}

// Destroying a std::thread that is still joinable terminates the process, hence the stop.
TestService::~TestService() { stop(); }

TestService::Alive::Alive() {
  // The post-increment yields the old count, so the secret is set only when going from 0 to 1. A
  // service started while another lives leaves it alone, and tokens already issued stay valid.
  if (g_live_services++ == 0) auth::set_secret(env_get("TAMSU_JWT_SECRET").value_or(""));
}

TestService::Alive::~Alive() { --g_live_services; }

std::string TestService::admin_token() const {
  auto row = db::read(db(), [](db::Connection& c) {
    return c.query_one("SELECT id FROM users WHERE username=%s", {"admin"});
  });
  // Uses the stored id, so a users row named admin must exist; a MakeDb callback has to provide
  // it.
  return auth::create_token((*row)["id"].get<std::int64_t>(), "admin", "admin");
}

std::int64_t TestService::add_user(const std::string& username, const std::string& role, int status) const {
  static const std::string hash = auth::hash_password(kTestPassword);
  return db::write(db(), [&](db::Connection& c) {
    return c
        .exec(
            "INSERT INTO users (username, password_hash, display_name, role, status) VALUES (%s,%s,%s,%s,%s)",
            {username, hash, username, role, status})
        .lastrowid;
  });
}

std::string TestService::token_for(const std::string& role) const {
  static std::atomic<int> n{0};
  // The counter is shared by all roles and services, so names never repeat: clerk_1, then
  // viewer_2.
  std::string name = role + "_" + std::to_string(++n);
  return auth::create_token(add_user(name, role), name, role);
}

Reply TestService::raw(const std::string& method, const std::string& path, const std::string& body,
                       const std::map<std::string, std::string>& headers) const {
  auto r = http::call(kLoopbackHost, port_, method, path, body, headers, 30.0);
  Reply out;
  out.status = r.status;
  out.raw = r.body;
  out.headers = r.headers;
  // Parsing without exceptions marks a non-JSON answer, such as a workbook, as discarded; it then
  // becomes null, and the bytes remain in `raw`.
  out.body = json::parse(r.body, nullptr, false);
  if (out.body.is_discarded()) out.body = nullptr;
  return out;
}

namespace {
std::map<std::string, std::string> auth_headers(const std::string& token) {
  // An empty token sends no Authorization header at all, which is how a test makes an anonymous
  // request.
  if (token.empty()) return {};
  return {{"Authorization", "Bearer " + token}};
}
}  // namespace

Reply TestService::get(const std::string& path, const std::string& token) const {
  return raw("GET", path, "", auth_headers(token));
}
Reply TestService::post(const std::string& path, const json& body, const std::string& token) const {
  return raw("POST", path, body.dump(), auth_headers(token));
}
Reply TestService::put(const std::string& path, const json& body, const std::string& token) const {
  return raw("PUT", path, body.dump(), auth_headers(token));
}
Reply TestService::del(const std::string& path, const std::string& token) const {
  return raw("DELETE", path, "", auth_headers(token));
}

}  // namespace tamsu::testing
