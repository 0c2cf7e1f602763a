// The window tests share one application object, as the program does. The
// same main() serves every platform the tests run on.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/window/form/form_test_support.h"
#include "window/Unit1.h"
#include "window/platform/application.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest does it while building) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // The program keeps no settings; should a change make the platform write
  // some (Qt: under XDG_CONFIG_HOME), they land in a scratch folder, never in
  // the settings of the user running the tests.
  const testing_support::TempDir settings;
  window_testing::setEnvironmentVariable("XDG_CONFIG_HOME", settings.path());
  platform::TApplication application(argc, argv);
  platform::Application->Initialize();
  platform::Application->Title = ApplicationTitle;
  return RUN_ALL_TESTS();
}
