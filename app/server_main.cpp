// tamsu-server: the service alone, for a LAN server. Server mode (MySQL) by
// default; with TAMSU_DB_MODE=sqlite it keeps an embedded database and
// creates it on the first start, as the desktop program does.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "api/core/config.h"
#include "api/core/http.h"
#include "api/db/schema_bootstrap.h"
#include "api/security/db_crypto.h"
#include "api/service/local_server.h"
#include "api/service/service.h"
#include "api/service/standalone_db.h"
#include "api/util/text.h"
#include "platform/platform.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "用法：tamsu-server [--host 地址] [--port 端口]\n"
               "  默认监听 0.0.0.0:8088；数据库由 TAMSU_DB_MODE 等环境变量决定。\n");
}

}  // namespace

int main(int argc, char** argv) {
  tamsu::platform::return_large_blocks_to_system();
  std::string host = "0.0.0.0";
  int port = tamsu::kDefaultServerPort;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--host" || a == "--port") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--host") {
        host = tamsu::text::trim(v).empty() ? "0.0.0.0" : tamsu::text::trim(v);
      } else {
        try {
          size_t used = 0;
          port = std::stoi(v, &used);
          if (used != v.size() || port < 0 || port > 65535) throw std::invalid_argument(v);
        } catch (...) {
          std::fprintf(stderr, "端口必须是 0 到 65535 之间的整数：%s\n", v.c_str());
          return 2;
        }
      }
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }

  tamsu::platform::hold_stop_requests();

  try {
    tamsu::Config config = tamsu::Config::from_env();
    if (config.standalone) {
      try {
        tamsu::local_server::unlock_before_start();
      } catch (const std::runtime_error&) {
        std::fprintf(stderr, "数据库已加密，请在桌面程序中输入数据库密码解锁后再启动服务。\n");
        return 1;
      }
      tamsu::service::ensure_standalone_db(config.initial_admin_password);
    }
    // A new server database gets its first administrator from the service.
    tamsu::Service service(config);
    tamsu::http::Server server(service.router());
    int bound = server.bind(host, port);
    std::printf("塔穗系统 服务已启动：http://%s:%d （%s）\n", host.c_str(), bound,
                config.standalone ? ("内嵌数据库 " + config.sqlite_path.string()).c_str() : "MySQL");
    std::fflush(stdout);
    std::thread serving([&server] { server.serve(); });
    tamsu::platform::wait_for_stop_request();
    server.stop();
    serving.join();
    // Every request has finished: an encrypted embedded database is sealed.
    if (config.standalone) tamsu::dbcrypto::seal_database();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "启动失败：%s\n", e.what());
    return 1;
  }
  return 0;
}
