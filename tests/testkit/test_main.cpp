// Test main: offscreen QApplication, and a throw-away USER_DIR and settings
// folder per process, so tests never touch the user's own files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir user_dir;
  if (!std::getenv("ORVAN_USER_DIR")) setenv("ORVAN_USER_DIR", user_dir.path().toUtf8().constData(), 1);
  QTemporaryDir config_dir;
  setenv("XDG_CONFIG_HOME", config_dir.path().toUtf8().constData(), 1);
  QApplication application(argc, argv);
  QApplication::setOrganizationName("OrvanMediaTest");
  QApplication::setApplicationName("OrvanAlbumTest");
  return RUN_ALL_TESTS();
}
