// recconvert: the window that converts recorder files to text and saves the
// text under a name of the user's choice.
#include "window/Unit1.h"
#include "window/platform/application.h"

using platform::Application;

int main(int argc, char* argv[]) {
  platform::TApplication application(argc, argv);
  try {
    Application->Initialize();
    Application->Title = ApplicationTitle;
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(platform::Exception(QString()));
  }
  return 0;
}
