// The in-process start-up, in a process of its own: it changes the
// environment and starts the service once per process.
#include "api/service/local_server.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "api/core/config.h"
#include "api/core/http.h"
#include "api/db/schema_bootstrap.h"
#include "api/security/db_crypto.h"
#include "api/service/standalone_db.h"
#include "tests/helpers/test_service.h"

namespace tamsu {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs first, before this process starts its own service: a child process
// starts one on a database with encryption on and exits as the program does.
TEST(LocalServerStartup, AnEncryptedDatabaseIsSealedWhenTheProgramExits) {
  testing::TempDir home;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("LOCALAPPDATA", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    ::setenv("TAMSU_LOCAL_PORT", "0", 1);
    ::setenv("TAMSU_BIND_HOST", "127.0.0.1", 1);
    ::unsetenv("TAMSU_SQLITE_PATH");
    ::unsetenv("TAMSU_UPLOAD_DIR");
    ::unsetenv("TAMSU_BACKUP_DIR");
    int code = 0;
    try {
      local_server::prepare_env();
      service::ensure_standalone_db();
      dbcrypto::enable_encryption("seal-at-exit");
      local_server::start_local_api(10);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      code = 3;
    }
    std::exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path data = home.path() / "塔穗系统" / "data";
  EXPECT_FALSE(fs::exists(data / "tamsu.db")) << "the working file is gone at exit";
  EXPECT_FALSE(fs::exists(data / "tamsu.db-wal"));
  ASSERT_TRUE(fs::exists(data / "tamsu.db.enc"));
  const fs::path opened = home.path() / "opened.db";
  dbcrypto::decrypt_file(data / "tamsu.db.enc", opened, "seal-at-exit");
  std::ifstream in(opened, std::ios::binary);
  char head[15] = {};
  in.read(head, sizeof head);
  EXPECT_EQ(std::string(head, 15), "SQLite format 3");
}

TEST(LocalServerStartup, LockedDatabaseThenUnlockThenStartOnce) {
  testing::TempDir home;
  ::setenv("LOCALAPPDATA", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  // Any free port: the service binds it once and keeps it.
  ::setenv("TAMSU_LOCAL_PORT", " 0 ", 1);
  ::setenv("TAMSU_BIND_HOST", "   ", 1);
  const fs::path preset_uploads = home.path() / "preset" / "uploads";
  ::setenv("TAMSU_UPLOAD_DIR", preset_uploads.c_str(), 1);
  ::unsetenv("TAMSU_BACKUP_DIR");
  ::unsetenv("TAMSU_SQLITE_PATH");

  // A database sealed by an earlier run: only tamsu.db.enc is left.
  const fs::path data = local_server::data_dir();
  ASSERT_EQ(data, home.path() / "塔穗系统" / "data");
  const fs::path scratch = home.path() / "scratch.db";
  service::init_sqlite_db(scratch, "first-admin-pw");
  dbcrypto::encrypt_file(scratch, data / "tamsu.db.enc", "secret1");

  try {
    local_server::start_local_api(5);
    FAIL() << "expected DB_LOCKED";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "DB_LOCKED");
  }

  try {
    dbcrypto::unlock_database("wrong-password");
    FAIL() << "expected a wrong password";
  } catch (const dbcrypto::CryptoError& e) {
    EXPECT_STREQ(e.what(), "库密码错误或文件已损坏");
  }
  EXPECT_FALSE(fs::exists(data / "tamsu.db"));
  dbcrypto::unlock_database("  secret1 ");
  EXPECT_TRUE(fs::exists(data / "tamsu.db"));

  const std::string base = local_server::start_local_api(10);
  const int port = local_server::local_port();
  ASSERT_GT(port, 0) << "the port the service listens on, not the 0 asked for";
  EXPECT_EQ(base, "http://127.0.0.1:" + std::to_string(port));
  auto health = http::call("127.0.0.1", port, "GET", "/api/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(nlohmann::json::parse(health.body)["ok"], true);

  // A blank bind host listens on every interface: a LAN address answers too.
  for (const auto& ip : local_server::get_lan_ips()) {
    EXPECT_EQ(http::call(ip, port, "GET", "/api/health").status, 200) << ip;
  }

  // A second call starts nothing and does not wait for health again.
  EXPECT_EQ(local_server::start_local_api(10), base);
  const std::string log = read_all(data / "local_api.log");
  EXPECT_NE(log.find("prepare ok path=" + (data / "tamsu.db").string() + " bind=0.0.0.0:0"),
            std::string::npos);
  EXPECT_NE(log.find("listening on 0.0.0.0:" + std::to_string(port)), std::string::npos);
  EXPECT_NE(log.find("db ok"), std::string::npos);
  size_t first = log.find("health ok");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("health ok", first + 1), std::string::npos);

  // The environment of the embedded mode, with the preset upload folder kept.
  EXPECT_EQ(env_get("TAMSU_DB_MODE"), "sqlite");
  EXPECT_EQ(env_get("TAMSU_STANDALONE"), "1");
  EXPECT_EQ(env_get("TAMSU_UPLOAD_DIR"), preset_uploads.string());
  EXPECT_TRUE(fs::is_directory(preset_uploads));
  EXPECT_EQ(env_get("TAMSU_BACKUP_DIR"), (data / "backups").string());
  EXPECT_TRUE(fs::is_directory(data / "backups"));

  // The LAN address is cached between two quick calls.
  EXPECT_EQ(local_server::primary_lan_api(), local_server::primary_lan_api());
  // Nothing to open on this system.
  EXPECT_EQ(local_server::firewall_note(), "");
}

// Services started together never race for a port: each binds port 0 once
// and keeps the socket it got.
TEST(LocalServerStartup, SixteenServicesStartedAtOnceEachListenOnAPortOfTheirOwn) {
  constexpr int kServices = 16;
  testing::TempDir home;
  std::vector<Config> configs(kServices);
  for (int i = 0; i < kServices; ++i) {
    const fs::path dir = home.path() / ("svc" + std::to_string(i));
    configs[i].standalone = true;
    configs[i].sqlite_path = dir / "tamsu.db";
    configs[i].upload_dir = dir / "uploads";
    configs[i].backup_dir = dir / "backups";
    service::init_sqlite_db(configs[i].sqlite_path, "first-admin-pw");
  }
  std::vector<std::unique_ptr<local_server::InProcessService>> services(kServices);
  std::vector<std::string> failures(kServices);
  std::vector<std::thread> starting;
  for (int i = 0; i < kServices; ++i)
    starting.emplace_back([&, i] {
      try {
        services[i] = std::make_unique<local_server::InProcessService>(configs[i], "127.0.0.1", 0);
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  for (auto& t : starting) t.join();
  std::set<int> ports;
  for (int i = 0; i < kServices; ++i) {
    ASSERT_EQ(failures[i], "") << "service " << i;
    ports.insert(services[i]->port());
    EXPECT_EQ(http::call("127.0.0.1", services[i]->port(), "GET", "/api/health").status, 200) << i;
  }
  EXPECT_EQ(ports.size(), static_cast<size_t>(kServices));
  EXPECT_EQ(ports.count(0), 0u);
}

}  // namespace
}  // namespace tamsu
