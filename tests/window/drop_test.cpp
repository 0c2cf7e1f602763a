// Drag and drop on Qt: whatever is dragged in is let in as a copy, never a
// move, which would have the file manager delete the file; a drop the form
// refuses is ignored; the whole window takes drops; a drop while it converts
// is discarded. What the form makes of a drop is tested in
// tests/window/form/drop_test.cpp.
//
// The drag events go to the window's QWindow, as the desktop sends them, so
// they reach the form through Qt's own routing (a drop over a button or a
// label is the form's).
#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <memory>
#include <utility>

#include "convert/converter.h"
#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

using driver::Dropped;
using platform::Button;

// How the window answered a drag and its drop.
struct DropAnswer {
  bool enterAccepted = false;
  Qt::DropAction enterAction = Qt::IgnoreAction;
  bool dropAccepted = false;
  Qt::DropAction dropAction = Qt::IgnoreAction;
};

class DropEvents : public WindowTest {
 protected:
  // Over "OPEN / CONVERT", which takes no drops itself.
  QPoint overTheButton() { return widgetOf(form().Button2).geometry().center(); }

  QWindow& window() { return *widgetOf(form()).windowHandle(); }

  // Drags data onto the window at a point and takes it away again.
  DropAnswer dragOver(const QMimeData& data, QPoint at) {
    QDragEnterEvent enter(at, kOffered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&window(), &enter);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&window(), &leave);
    return {enter.isAccepted(), enter.dropAction()};
  }

  // Drags data onto the window, drops it over the button, and lets the
  // window do what the drop asked.
  DropAnswer dragAndDrop(const QMimeData& data) {
    const QPoint at = overTheButton();
    QDragEnterEvent enter(at, kOffered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&window(), &enter);
    QDropEvent drop(at, kOffered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&window(), &drop);
    const DropAnswer answer{enter.isAccepted(), enter.dropAction(), drop.isAccepted(),
                            drop.dropAction()};
    runPostedWork();
    return answer;
  }
};

TEST_F(DropEvents, AFileIsTakenAsACopyNeverAMove) {
  const fs::path recorder = recorderIn("LOG", 500);
  const DropAnswer answer = dragAndDrop(*MimeDataOf({Dropped::file(recorder)}));

  EXPECT_TRUE(answer.enterAccepted);
  EXPECT_TRUE(answer.dropAccepted);
  EXPECT_EQ(answer.enterAction, Qt::CopyAction);
  EXPECT_EQ(answer.dropAction, Qt::CopyAction);
  EXPECT_TRUE(user.seen().empty());
  expectConvertedInItsFolder(recorder);
}

// The buttons and labels take no drops of their own: the whole window does.
TEST_F(DropEvents, AnyPartOfTheWindowTakesAFile) {
  const auto data = MimeDataOf({Dropped::file(recorderIn("LOG", 1))});
  const QPoint points[] = {overTheButton(),
                           widgetOf(form().Button1).geometry().center(),
                           widgetOf(form().Label2).geometry().center(),
                           {2, 2}};
  for (const QPoint& point : points) {
    const DropAnswer answer = dragOver(*data, point);
    EXPECT_TRUE(answer.enterAccepted) << point.x() << "," << point.y();
    EXPECT_EQ(answer.enterAction, Qt::CopyAction);
  }
  // Passing over the window converts nothing.
  EXPECT_EQ(namesIn(scratch() / "LOG"), std::vector<std::string>{"A.REC"});
  EXPECT_TRUE(ConvertDir.empty());
}

// What the form refuses is let in all the same, so that its drop can be
// answered with the box that says why, and then ignored. Passing over the
// window says nothing.
TEST_F(DropEvents, ARefusedDropIsLetInThenIgnored) {
  recorderIn("LOG", 1, "A.REC");
  recorderIn("LOG", 1, "B.REC");
  const struct {
    const char* name;
    std::vector<Dropped> items;
    const std::string* box;
  } refused[] = {
      {"two_files",
       {Dropped::file(scratch() / "LOG/A.REC"), Dropped::file(scratch() / "LOG/B.REC")},
       &kDropSeveralBox},
      {"a_file_and_a_web_link",
       {Dropped::file(scratch() / "LOG/A.REC"), Dropped::webLink("https://example.org/B.REC")},
       &kDropSeveralBox},
      {"web_link", {Dropped::webLink("https://example.org/LOG/A.REC")}, &kDropNotAFileBox},
      {"path_as_text", {Dropped::text((scratch() / "LOG/A.REC").string())}, &kDropNotAFileBox},
      {"picture", {Dropped::picture()}, &kDropNotAFileBox},
      {"folder", {Dropped::file(scratch() / "LOG")}, &kDropFolderBox},
  };
  for (const auto& [name, items, box] : refused) {
    SCOPED_TRACE(name);
    FakeUser person;
    const auto data = MimeDataOf(items);
    dragOver(*data, overTheButton());
    EXPECT_TRUE(person.seen().empty());

    person.will(press(Button::Ok));
    const DropAnswer dropped = dragAndDrop(*data);
    EXPECT_TRUE(dropped.enterAccepted);
    EXPECT_EQ(dropped.enterAction, Qt::CopyAction);
    EXPECT_FALSE(dropped.dropAccepted);
    EXPECT_EQ(person.seen(), std::vector<std::string>{*box});
  }
  EXPECT_EQ(namesIn(scratch() / "LOG"), (std::vector<std::string>{"A.REC", "B.REC"}));
}

// The window takes no input while it converts: a drag and drop that arrives
// meanwhile is discarded, not held until the window is Idle again and then
// taken as if the user had just made it.
TEST_F(DropEvents, ADropDuringAConversionIsDiscarded) {
  const RepaintEveryBlock everyStep;
  const fs::path first = recorderIn("LOG1", 2 * convert::kRecordsPerBlock);
  const fs::path second = recorderIn("LOG2", 5);
  const auto secondData = MimeDataOf({Dropped::file(second)});
  bool posted = false;
  QObject::connect(&widgetOf(form().TrackBar), &QProgressBar::valueChanged, [&] {
    if (std::exchange(posted, true)) return;
    const QPoint at = overTheButton();
    QCoreApplication::postEvent(&window(), new QDragEnterEvent(at, kOffered, secondData.get(),
                                                               Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        &window(), new QDropEvent(at, kOffered, secondData.get(), Qt::LeftButton, Qt::NoModifier));
  });
  std::vector<bool> idleAtEachDrop;
  EventWatcher drops(&widgetOf(form()), QEvent::Drop, [&] { idleAtEachDrop.push_back(isIdle()); });

  dragAndDrop(*MimeDataOf({Dropped::file(first)}));
  ASSERT_TRUE(posted);
  QCoreApplication::sendPostedEvents(&window());
  runPostedWork();
  EXPECT_EQ(idleAtEachDrop, std::vector<bool>{true});  // the first drop's own
  EXPECT_EQ(ConvertDir, first.parent_path());
  EXPECT_FALSE(fs::exists(second.parent_path() / "CONVFILE.TXT"));
}

}  // namespace
}  // namespace window_testing
