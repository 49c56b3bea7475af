// tamsu: the desktop program. It starts the service inside its own process on
// the embedded database and opens the client; without a display it serves
// the API alone and says so.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/core/config.h"
#include "api/service/local_server.h"
#include "client/app/desktop.h"
#include "insurance/host/webview_host.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // The insurance website's browser host: nothing else runs in that process.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--yibao-webview-host") return tamsu::insurance::run_webview_host(argc, argv);
  tamsu::platform::return_large_blocks_to_system();

  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  const bool has_display = (display && *display) || (wayland && *wayland) || (qpa && *qpa);
  if (has_display) return tamsu::client::run_desktop(argc, argv);

  tamsu::platform::hold_stop_requests();

  std::string base;
  try {
    base = tamsu::local_server::start_local_api();
  } catch (const std::exception& e) {
    if (std::string(e.what()) == "DB_LOCKED")
      std::fprintf(stderr, "数据库已加密，请在桌面客户端中输入数据库密码后启动。\n");
    else
      std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  std::printf("没有可用的图形显示，仅提供接口服务。\n");
  std::printf("%s 本机地址：%s\n", tamsu::kAppName, base.c_str());
  auto lan = tamsu::local_server::lan_api_urls();
  for (const auto& u : lan) std::printf("局域网地址：%s\n", u.c_str());
  std::printf("登录：用户名 admin，初始密码见 README（TAMSU_INITIAL_ADMIN_PASSWORD）。\n");
  std::printf("数据目录：%s\n按 Ctrl+C 停止。\n", tamsu::local_server::data_dir().string().c_str());
  std::fflush(stdout);

  tamsu::platform::wait_for_stop_request();
  // exit() runs the seal-on-exit hook of an encrypted database.
  std::exit(0);
}
