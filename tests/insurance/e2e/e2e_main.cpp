// The insurance check end to end: the real browser host (Qt WebEngine) on a
// private X display, the fake insurance site served here. With
// `--as-client SITE` the program instead plays a client that starts a host
// and prints its pid, so that a test can kill that client outright.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "insurance/host_process.h"
#include "tests/insurance/support/raw_host.h"

namespace {

int play_client(const QString& site) {
  QWidget pane;
  pane.resize(600, 400);
  pane.show();
  tamsu::insurance::HostLaunch launch;
  launch.program = tamsu::testing::host_program();
  tamsu::insurance::HostProcess host(launch);
  host.start(&pane, site, [&host](const QString& error) {
    std::printf("%s\n", error.isEmpty() ? QString::number(host.pid()).toUtf8().constData() : "failed");
    std::fflush(stdout);
  });
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!std::getenv("TAMSU_E2E_KEEP_HOME")) {
    const QByteArray local = QDir(home.path()).filePath("local").toUtf8();
    setenv("LOCALAPPDATA", local.constData(), 1);
    setenv("XDG_DATA_HOME", local.constData(), 1);
    setenv("TAMSU_E2E_KEEP_HOME", "1", 1);
  }
  QApplication app(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "--as-client") == 0) return play_client(QString::fromUtf8(argv[2]));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
