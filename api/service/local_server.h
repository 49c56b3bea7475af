// Starting the service inside the desktop program: the data directory, the
// environment of the embedded-database mode, the firewall attempt, LAN
// addresses, the unlock of an encrypted database, and the wait for health.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/core/config.h"

namespace tamsu::local_server {

// One service inside this process, answering HTTP on its own thread. Its
// socket is bound once, while the object is made, and kept until it goes:
// port 0 takes a port the system picks, so no other program can take the
// port between a check and the bind.
class InProcessService {
 public:
  // Builds the service on `config` and binds host:port; throws
  // std::runtime_error with the reason when either fails.
  InProcessService(Config config, const std::string& host, int port);
  ~InProcessService();
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

  // The port bound.
  int port() const { return port_; }

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  int port_ = 0;
};

// Starts the service once per process and waits until it answers. Returns the
// local base address. Throws std::runtime_error with exactly one of:
// "DB_LOCKED", "初始化数据库失败：…", "本地服务启动失败：…", "本地服务启动超时：…".
std::string start_local_api(double wait_seconds = 20.0);

std::filesystem::path data_dir();
// Unlocks an encrypted embedded database before a service opens it, with the
// remembered password; throws std::runtime_error("DB_LOCKED") when a password
// is needed and none could be used.
void unlock_before_start();
// Sets the embedded-database mode and the paths for the rest of the process.
void prepare_env();

std::vector<std::string> get_lan_ips();
std::vector<std::string> lan_api_urls();
// The first LAN address, else the local one; cached for 30 seconds.
std::string primary_lan_api();
std::string firewall_note();

// The port of this process's service once it listens, else the one
// TAMSU_LOCAL_PORT names (0: any free port, chosen when it starts).
int local_port();
std::string local_api();

// Appends one line to local_api.log; failures are ignored.
void log_line(const std::string& message);

}  // namespace tamsu::local_server
