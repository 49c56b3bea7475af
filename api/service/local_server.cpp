#include "api/service/local_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "api/core/config.h"
#include "api/core/http.h"
#include "api/db/schema_bootstrap.h"
#include "api/security/db_crypto.h"
#include "api/service/service.h"
#include "api/service/standalone_db.h"
#include "api/util/text.h"
#include "platform/platform.h"

namespace tamsu::local_server {

namespace fs = std::filesystem;

namespace {

std::mutex g_start_lock;
bool g_started = false;

std::mutex g_state_lock;
std::string g_firewall_note;
std::chrono::steady_clock::time_point g_lan_time;
std::string g_lan_url;
bool g_lan_cached = false;

std::string bind_host() {
  std::string h = text::trim(env_get("TAMSU_BIND_HOST").value_or(""));
  return h.empty() ? "0.0.0.0" : h;
}

// The address used to find the outgoing interface: a UDP "connect" sends
// nothing, the system only picks the route.
std::string lan_probe_address() {
  std::string a = text::trim(env_get("TAMSU_LAN_PROBE_ADDR").value_or(""));
  return a.empty() ? "223.5.5.5" : a;
}

bool skipped(const std::string& ip) {
  return ip.empty() || ip.rfind("127.", 0) == 0 || ip.rfind("169.254.", 0) == 0;
}

std::string outgoing_interface_ip() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return "";
  timeval tv{0, 500000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(80);
  std::string ip;
  if (::inet_pton(AF_INET, lan_probe_address().c_str(), &dst.sin_addr) == 1 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
      char buf[INET_ADDRSTRLEN] = {};
      if (::inet_ntop(AF_INET, &local.sin_addr, buf, sizeof buf)) ip = buf;
    }
  }
  ::close(fd);
  return ip.rfind("127.", 0) == 0 ? "" : ip;
}

void seal_on_exit() {
  try {
    dbcrypto::seal_database();
  } catch (...) {
  }
}

}  // namespace

void unlock_before_start() {
  const bool has_enc = fs::exists(dbcrypto::enc_db_path());
  const bool has_plain = fs::exists(dbcrypto::plain_db_path());
  if (has_enc && !has_plain) {
    if (auto pw = dbcrypto::try_load_remembered_password()) {
      try {
        dbcrypto::unlock_database(*pw, true);
        log_line("db unlocked via remembered password");
        return;
      } catch (const std::exception& e) {
        log_line(std::string("remembered unlock fail: ") + e.what());
      }
    }
    throw std::runtime_error("DB_LOCKED");
  }
  if (dbcrypto::is_encryption_enabled() && dbcrypto::needs_unlock()) {
    if (auto pw = dbcrypto::try_load_remembered_password()) {
      try {
        dbcrypto::unlock_database(*pw, true);
        log_line("db unlocked via remembered password");
      } catch (const std::exception&) {
        throw std::runtime_error("DB_LOCKED");
      }
    }
  }
}

struct InProcessService::Parts {
  explicit Parts(Config config) : service(std::move(config)), server(service.router()) {}
  Service service;
  http::Server server;
  std::thread serving;
};

InProcessService::InProcessService(Config config, const std::string& host, int port)
    : parts_(std::make_unique<Parts>(std::move(config))) {
  port_ = parts_->server.bind(host, port);
  parts_->serving = std::thread([parts = parts_.get()] {
    if (!parts->server.serve()) log_line("server stopped before serving");
  });
}

InProcessService::~InProcessService() {
  parts_->server.stop();
  if (parts_->serving.joinable()) parts_->serving.join();
}

namespace {

// The desktop program's own service, once started; it lives for the process.
InProcessService* g_service = nullptr;

int configured_port() {
  auto v = env_get("TAMSU_LOCAL_PORT");
  if (!v) return kDefaultLocalPort;
  try {
    return std::stoi(text::trim(*v));
  } catch (...) {
    return kDefaultLocalPort;
  }
}

}  // namespace

fs::path data_dir() { return tamsu::data_dir(); }

int local_port() {
  {
    std::lock_guard lock(g_state_lock);
    if (g_service) return g_service->port();
  }
  return configured_port();
}

std::string local_api() { return local_api_url(local_port()); }

void log_line(const std::string& message) {
  try {
    std::ofstream out(data_dir() / "local_api.log", std::ios::app | std::ios::binary);
    out << message << '\n';
  } catch (...) {
  }
}

void prepare_env() {
  env_set("TAMSU_DB_MODE", "sqlite");
  env_set("TAMSU_STANDALONE", "1");
  const fs::path dir = data_dir();
  env_set("TAMSU_SQLITE_PATH", (dir / "tamsu.db").string());
  if (!env_get("TAMSU_UPLOAD_DIR")) env_set("TAMSU_UPLOAD_DIR", (dir / "uploads").string());
  if (!env_get("TAMSU_BACKUP_DIR")) env_set("TAMSU_BACKUP_DIR", (dir / "backups").string());
  std::error_code ec;
  fs::create_directories(fs::path(*env_get("TAMSU_UPLOAD_DIR")), ec);
  fs::create_directories(fs::path(*env_get("TAMSU_BACKUP_DIR")), ec);
}

std::vector<std::string> get_lan_ips() {
  std::vector<std::string> ips;
  try {
    std::string first = outgoing_interface_ip();
    if (!first.empty()) ips.push_back(first);
  } catch (...) {
  }
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return ips;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &res) != 0) return ips;
  for (addrinfo* p = res; p; p = p->ai_next) {
    char buf[INET_ADDRSTRLEN] = {};
    auto* sin = reinterpret_cast<sockaddr_in*>(p->ai_addr);
    if (!::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) continue;
    std::string ip = buf;
    if (skipped(ip)) continue;
    bool seen = false;
    for (const auto& x : ips) seen = seen || x == ip;
    if (!seen) ips.push_back(ip);
  }
  ::freeaddrinfo(res);
  return ips;
}

std::vector<std::string> lan_api_urls() {
  std::vector<std::string> urls;
  for (const auto& ip : get_lan_ips()) urls.push_back("http://" + ip + ":" + std::to_string(local_port()));
  return urls;
}

std::string primary_lan_api() {
  {
    std::lock_guard lock(g_state_lock);
    if (g_lan_cached && std::chrono::steady_clock::now() - g_lan_time < std::chrono::seconds(30))
      return g_lan_url;
  }
  auto urls = lan_api_urls();
  std::string url = urls.empty() ? local_api() : urls.front();
  std::lock_guard lock(g_state_lock);
  g_lan_time = std::chrono::steady_clock::now();
  g_lan_url = url;
  g_lan_cached = true;
  return url;
}

std::string firewall_note() {
  std::lock_guard lock(g_state_lock);
  return g_firewall_note;
}

std::string start_local_api(double wait_seconds) {
  {
    std::lock_guard start(g_start_lock);
    if (g_started) return local_api();

    prepare_env();
    const int port = configured_port();

    auto urls = lan_api_urls();
    std::string lan;
    for (const auto& u : urls) lan += (lan.empty() ? "" : ", ") + u;
    log_line("prepare ok path=" + env_get("TAMSU_SQLITE_PATH").value_or("") + " bind=" + bind_host() + ":" +
             std::to_string(port) + " lan=" + (lan.empty() ? "(未检测到局域网 IP)" : lan));

    unlock_before_start();

    try {
      Config config = Config::from_env();
      service::ensure_standalone_db(config.initial_admin_password);
      log_line("db ok");
    } catch (const std::exception& e) {
      std::string err = std::string("初始化数据库失败：") + e.what();
      log_line(err);
      throw std::runtime_error(err);
    }

    static bool hook_registered = false;
    if (!hook_registered) {
      std::atexit(seal_on_exit);
      hook_registered = true;
    }

    try {
      log_line("loading service");
      auto* service = new InProcessService(Config::from_env(), bind_host(), port);
      std::lock_guard lock(g_state_lock);
      g_service = service;
    } catch (const std::exception& e) {
      log_line(std::string("server failed to start: ") + e.what());
      throw std::runtime_error(std::string("本地服务启动失败：") + e.what());
    }
    const int bound = local_port();
    log_line("listening on " + bind_host() + ":" + std::to_string(bound));
    std::thread([bound] {
      std::string note = platform::ensure_firewall_rule(bound);
      std::lock_guard lock(g_state_lock);
      g_firewall_note = note;
    }).detach();
    g_started = true;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
  std::string last_error;
  while (std::chrono::steady_clock::now() < deadline) {
    auto res = http::call(kLoopbackHost, local_port(), "GET", "/api/health", "", {}, 1.5);
    if (res.status == 200) {
      log_line("health ok");
      return local_api();
    }
    last_error = res.status ? "HTTP " + std::to_string(res.status) : res.error;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  log_line("timeout: " + last_error);
  throw std::runtime_error("本地服务启动超时：" +
                           (last_error.empty() ? std::string("未知错误") : last_error));
}

}  // namespace tamsu::local_server
