// Test main: offscreen QApplication, and a throw-away USER_DIR and settings
// folder per process, so tests never touch the user's own files.
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A death test's child runs the program again and so holds its own
  // scratch folders, which fixtures::exit_child removes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  fixtures::TempDir user_dir;
  if (!std::getenv("ORVAN_USER_DIR")) setenv("ORVAN_USER_DIR", user_dir.path().toUtf8().constData(), 1);
  fixtures::TempDir config_dir;
  setenv("XDG_CONFIG_HOME", config_dir.path().toUtf8().constData(), 1);
  QApplication application(argc, argv);
  QApplication::setOrganizationName("OrvanMediaTest");
  QApplication::setApplicationName("OrvanAlbumTest");
  return RUN_ALL_TESTS();
}
