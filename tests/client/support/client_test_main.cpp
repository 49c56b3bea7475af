// Client tests run real widgets without a display, with their preferences
// and settings in a private folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "client/widgets/input_habits.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir home;
  // The per-user data and settings folders, on Windows and elsewhere.
  const QByteArray local = QDir(home.path()).filePath("local").toUtf8();
  const QByteArray roaming = QDir(home.path()).filePath("roaming").toUtf8();
  setenv("LOCALAPPDATA", local.constData(), 1);
  setenv("XDG_DATA_HOME", local.constData(), 1);
  setenv("APPDATA", roaming.constData(), 1);
  setenv("XDG_CONFIG_HOME", roaming.constData(), 1);
  QApplication app(argc, argv);
  // As the program does at start.
  tamsu::client::install_key_habits(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
