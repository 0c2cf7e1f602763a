// The window tests share one application object, as the program does.
#include <gtest/gtest.h>

#include "window/Unit1.h"
#include "window/platform/application.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest does it while building) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  platform::TApplication application(argc, argv);
  platform::Application->Initialize();
  platform::Application->Title = ApplicationTitle;
  return RUN_ALL_TESTS();
}
