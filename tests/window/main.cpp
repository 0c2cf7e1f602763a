// The window tests share one application object, as the program does.
#include <gtest/gtest.h>

#include <QFile>

#include "tests/support/test_support.h"
#include "window/Unit1.h"
#include "window/platform/application.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest does it while building) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Qt's file dialog keeps its history in the user's settings: the tests get
  // settings of their own.
  const testing_support::TempDir settings;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString(settings.path().string())));
  platform::TApplication application(argc, argv);
  platform::Application->Initialize();
  platform::Application->Title = ApplicationTitle;
  return RUN_ALL_TESTS();
}
