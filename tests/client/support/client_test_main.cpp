// Client tests run real widgets without a display, with their preferences
// and settings in a private folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir home;
  setenv("LOCALAPPDATA", QDir(home.path()).filePath("local").toUtf8().constData(), 1);
  setenv("APPDATA", QDir(home.path()).filePath("roaming").toUtf8().constData(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
