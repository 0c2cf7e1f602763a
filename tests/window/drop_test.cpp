// Files dropped on the window: one recorder file is converted as if chosen
// in the open dialog; anything else changes nothing and is explained in a
// box. Whatever is dragged in is taken as a copy, never a move, which would
// have the file manager delete the file.
//
// The drag events go to the window's QWindow, as the desktop sends them, so
// they reach the form through Qt's own routing (a drop over a button or a
// label is the form's). The form converts after the drop has returned; the
// tests run that queued work with runQueuedWork().
#include <QCoreApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>
#include <QWindow>
#include <memory>
#include <utility>

#include "recorder/converter.h"
#include "tests/support/reference_converter.h"
#include "tests/window/window_test_support.h"
#include "window/command_line.h"

namespace window_testing {
namespace {

std::unique_ptr<QMimeData> urls(const QList<QUrl>& list) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls(list);
  return data;
}

std::unique_ptr<QMimeData> files(const std::vector<fs::path>& paths) {
  QList<QUrl> list;
  for (const fs::path& path : paths) list << QUrl::fromLocalFile(qstr(path));
  return urls(list);
}

// How the window answered a drag and its drop.
struct DropAnswer {
  bool enterAccepted = false;
  Qt::DropAction enterAction = Qt::IgnoreAction;
  bool dropAccepted = false;
  Qt::DropAction dropAction = Qt::IgnoreAction;
};

class Drop : public WindowTest {
 protected:
  // Over "OPEN / CONVERT", which takes no drops itself.
  QPoint overTheButton() { return form().Button2->geometry().center(); }

  QWindow& window() { return *form().windowHandle(); }

  // The file manager offers a copy or a move, and proposes a move (Shift).
  static constexpr Qt::DropActions kOffered = Qt::CopyAction | Qt::MoveAction;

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
    runQueuedWork();
    return answer;
  }

  void runQueuedWork() { QCoreApplication::sendPostedEvents(&form(), QEvent::MetaCall); }

};

TEST_F(Drop, OneRecorderFileIsConvertedBesideItselfAndItsFolderRemembered) {
  const fs::path recorder = recorderIn("LOG", 500);
  const DropAnswer answer = dragAndDrop(*files({recorder}));

  EXPECT_TRUE(answer.enterAccepted);
  EXPECT_TRUE(answer.dropAccepted);
  EXPECT_EQ(answer.enterAction, Qt::CopyAction);
  EXPECT_EQ(answer.dropAction, Qt::CopyAction);
  EXPECT_TRUE(user.seen().empty());
  expectConvertedInItsFolder(recorder);
}

// Afterwards the window is as a choice in the open dialog leaves it: the
// next dialog opens in the file's folder with its name, and SAVE AS...
// copies its converted file.
TEST_F(Drop, LeavesTheWindowAsTheOpenDialogWould) {
  const fs::path recorder = recorderIn("LOG", 3, "day.rec");
  dragAndDrop(*files({recorder}));
  EXPECT_EQ(form().OpenDialog1->FileName, qstr(recorder));

  QString dialogFolder;
  QString dialogName;
  user.will([&](QDialog& dialog) {
    dialogFolder = static_cast<QFileDialog&>(dialog).directory().absolutePath();
    dialogName = static_cast<QFileDialog&>(dialog).selectedFiles().value(0);
    return cancel()(dialog);
  });
  clickOpenConvert();
  EXPECT_EQ(dialogFolder, qstr(recorder.parent_path()));
  EXPECT_EQ(dialogName, qstr(recorder));

  const fs::path copy = folder("OUT") / "day.txt";
  user.will(choose(copy));
  clickSaveAs();
  EXPECT_EQ(readText(copy), testing_support::referenceConvert(readText(recorder)));
}

TEST_F(Drop, ASecondDropFromAnotherFolderWritesThereAndMovesConvertDir) {
  const fs::path first = recorderIn("LOG1", 2);
  const fs::path second = recorderIn("LOG2", 7);
  dragAndDrop(*files({first}));
  dragAndDrop(*files({second}));
  EXPECT_EQ(currentDirectory(), second.parent_path());
  EXPECT_EQ(ConvertDir, qstr(second.parent_path()));
  EXPECT_EQ(readText(first.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(first)));
  EXPECT_EQ(readText(second.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(second)));
}

// The file manager waits until the drop returns: it is not held for the
// conversion, nor for a box waiting on the user.
TEST_F(Drop, ReturnsBeforeConvertingOrShowingABox) {
  const fs::path recorder = recorderIn("LOG", 1);
  const auto one = files({recorder});
  const auto two = files({recorder, recorder});
  for (const QMimeData* data : {one.get(), two.get()}) {
    QDragEnterEvent enter(overTheButton(), kOffered, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window(), &enter);
    QDropEvent drop(overTheButton(), kOffered, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window(), &drop);
  }
  EXPECT_TRUE(user.seen().empty());
  EXPECT_TRUE(ConvertDir.isEmpty());
  EXPECT_FALSE(fs::exists(recorder.parent_path() / "CONVFILE.TXT"));

  user.will(press(QMessageBox::Ok));
  runQueuedWork();
  EXPECT_EQ(ConvertDir, qstr(recorder.parent_path()));
  EXPECT_TRUE(fs::exists(recorder.parent_path() / "CONVFILE.TXT"));
  EXPECT_EQ(user.seen(), std::vector<std::string>{kDropSeveralBox});
}

// The buttons and labels take no drops of their own: the whole window does.
TEST_F(Drop, AnyPartOfTheWindowTakesAFile) {
  const auto data = files({recorderIn("LOG", 1)});
  const QPoint points[] = {overTheButton(),
                           form().Button1->geometry().center(),
                           form().Label2->geometry().center(),
                           {2, 2}};
  for (const QPoint& point : points) {
    const DropAnswer answer = dragOver(*data, point);
    EXPECT_TRUE(answer.enterAccepted) << point.x() << "," << point.y();
    EXPECT_EQ(answer.enterAction, Qt::CopyAction);
  }
  // Passing over the window converts nothing.
  EXPECT_EQ(namesIn(scratch() / "LOG"), std::vector<std::string>{"A.REC"});
  EXPECT_TRUE(ConvertDir.isEmpty());
}

TEST_F(Drop, ProgressShowsInPlaceOfTheButtons) {
  const RepaintEveryBlock everyStep;
  constexpr int kRecords = 2 * recorder::kRecordsPerBlock + 100;
  std::vector<std::pair<int, bool>> steps;  // position, converting
  QObject::connect(form().TrackBar, &QProgressBar::valueChanged, [&](int value) {
    steps.emplace_back(value, form().TrackBar->isVisible() && !form().Button1->isVisible() &&
                                  !form().Button2->isVisible());
  });
  dragAndDrop(*files({recorderIn("LOG", kRecords)}));
  const int block = static_cast<int>(recorder::kRecordsPerBlock);
  EXPECT_EQ(steps, (std::vector<std::pair<int, bool>>{
                       {block, true}, {2 * block, true}, {kRecords, true}}));
  EXPECT_EQ(form().TrackBar->maximum(), kRecords);
  EXPECT_TRUE(isIdle());
}

// The window takes no input while it converts: a drag and drop that arrives
// meanwhile is discarded, not held until the window is Idle again and then
// taken as if the user had just made it.
TEST_F(Drop, ADropDuringAConversionIsDiscarded) {
  const RepaintEveryBlock everyStep;
  const fs::path first = recorderIn("LOG1", 2 * recorder::kRecordsPerBlock);
  const fs::path second = recorderIn("LOG2", 5);
  const auto secondData = files({second});
  bool posted = false;
  QObject::connect(form().TrackBar, &QProgressBar::valueChanged, [&] {
    if (std::exchange(posted, true)) return;
    const QPoint at = overTheButton();
    QCoreApplication::postEvent(&window(), new QDragEnterEvent(at, kOffered, secondData.get(),
                                                               Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        &window(), new QDropEvent(at, kOffered, secondData.get(), Qt::LeftButton, Qt::NoModifier));
  });
  std::vector<bool> idleAtEachDrop;
  EventWatcher drops(&form(), QEvent::Drop, [&] { idleAtEachDrop.push_back(isIdle()); });

  dragAndDrop(*files({first}));
  ASSERT_TRUE(posted);
  QCoreApplication::sendPostedEvents(&window());
  runQueuedWork();
  EXPECT_EQ(idleAtEachDrop, std::vector<bool>{true});  // the first drop's own
  EXPECT_EQ(ConvertDir, qstr(first.parent_path()));
  EXPECT_FALSE(fs::exists(second.parent_path() / "CONVFILE.TXT"));
}

// ---------------------------------------------------------------------------
// A dropped file that cannot be converted fails as a choice in the open
// dialog does: the file-error box, the working directory at its folder,
// ConvertDir and every converted file as they were.

struct Unconvertible {
  const char* name;
  std::function<fs::path(const fs::path& folder)> make;
  friend void PrintTo(const Unconvertible& kind, std::ostream* out) { *out << kind.name; }
};

class DropUnconvertible : public Drop, public ::testing::WithParamInterface<Unconvertible> {};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DropUnconvertible,
    ::testing::Values(Unconvertible{"missing", [](const fs::path& f) { return f / "gone.rec"; }},
                      Unconvertible{"fifo",
                                    [](const fs::path& f) {
                                      makeFifo(f / "pipe.rec");
                                      return f / "pipe.rec";
                                    }},
                      Unconvertible{"device",
                                    [](const fs::path&) { return fs::path("/dev/null"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(DropUnconvertible, ShowsTheFileErrorBoxAsTheOpenDialogDoes) {
  const fs::path earlier = recorderIn("before", 2);
  dragAndDrop(*files({earlier}));
  const std::string earlierText = readText(earlier.parent_path() / "CONVFILE.TXT");

  const fs::path target = GetParam().make(folder("LOG"));
  user.will(press(QMessageBox::Ok));
  const DropAnswer answer = dragAndDrop(*files({target}));
  EXPECT_TRUE(answer.enterAccepted);
  EXPECT_EQ(user.seen(), std::vector<std::string>{kFileErrorBox});
  EXPECT_EQ(currentDirectory(), target.parent_path());
  EXPECT_EQ(ConvertDir, qstr(earlier.parent_path()));
  EXPECT_FALSE(fs::exists(scratch() / "LOG/CONVFILE.TXT"));
  EXPECT_EQ(readText(earlier.parent_path() / "CONVFILE.TXT"), earlierText);
  EXPECT_TRUE(isIdle());
}

// A file in a folder that no longer exists: the working directory cannot go
// there, so it stays, and nothing is written where it is.
TEST_F(Drop, FileInAFolderThatIsGoneShowsTheFileErrorBoxAndWritesNothing) {
  const fs::path gone = folder("gone");
  fs::remove(gone);
  user.will(press(QMessageBox::Ok));
  dragAndDrop(*files({gone / "A.REC"}));
  EXPECT_EQ(user.seen(), std::vector<std::string>{kFileErrorBox});
  EXPECT_EQ(currentDirectory(), scratch());
  EXPECT_TRUE(ConvertDir.isEmpty());
  EXPECT_TRUE(namesIn(scratch()).empty());
  EXPECT_TRUE(isIdle());
}

// As from the dialog: the line on standard error and the box. No file can be
// created in /proc; its files read as empty recorder files.
TEST_F(Drop, ConvertedFileThatCannotBeCreatedIsReportedAsFromTheDialog) {
  user.will(press(QMessageBox::Ok));
  testing::internal::CaptureStderr();
  dragAndDrop(*files({"/proc/version"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open output file.\n");
  EXPECT_EQ(user.seen(), std::vector<std::string>{kFileErrorBox});
  EXPECT_EQ(ConvertDir, "/proc");
  EXPECT_TRUE(isIdle());
}

// ---------------------------------------------------------------------------
// Drops the window does not convert: the drop is refused, a box says why,
// and nothing changes. Passing over the window says nothing.

struct Refused {
  const char* name;
  // The drop, from the scratch directory holding A.REC and B.REC in LOG.
  std::function<std::unique_ptr<QMimeData>(const fs::path& scratch)> data;
  const std::string* box;
  friend void PrintTo(const Refused& kind, std::ostream* out) { *out << kind.name; }
};

class DropRefused : public Drop, public ::testing::WithParamInterface<Refused> {};

INSTANTIATE_TEST_SUITE_P(
    Kinds, DropRefused,
    ::testing::Values(
        Refused{"two_files",
                [](const fs::path& s) {
                  return files({s / "LOG/A.REC", s / "LOG/B.REC"});
                },
                &kDropSeveralBox},
        Refused{"a_file_and_a_web_link",
                [](const fs::path& s) {
                  return urls({QUrl::fromLocalFile(qstr(s / "LOG/A.REC")),
                               QUrl(QStringLiteral("https://example.org/B.REC"))});
                },
                &kDropSeveralBox},
        Refused{"web_link",
                [](const fs::path&) {
                  return urls({QUrl(QStringLiteral("https://example.org/LOG/A.REC"))});
                },
                &kDropNotAFileBox},
        // A file's path as text is text: what it names is not guessed.
        Refused{"path_as_text",
                [](const fs::path& s) {
                  auto data = std::make_unique<QMimeData>();
                  data->setText(qstr(s / "LOG/A.REC"));
                  return data;
                },
                &kDropNotAFileBox},
        Refused{"picture",
                [](const fs::path&) {
                  auto data = std::make_unique<QMimeData>();
                  data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n", 6));
                  return data;
                },
                &kDropNotAFileBox},
        Refused{"folder", [](const fs::path& s) { return files({s / "LOG"}); }, &kDropFolderBox}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(DropRefused, IsAnsweredWithABoxThatSaysWhyAndChangesNothing) {
  const fs::path earlier = recorderIn("before", 2);
  dragAndDrop(*files({earlier}));
  const std::string earlierText = readText(earlier.parent_path() / "CONVFILE.TXT");
  const QString earlierChoice = form().OpenDialog1->FileName;
  recorderIn("LOG", 1, "A.REC");
  recorderIn("LOG", 1, "B.REC");
  const auto data = GetParam().data(scratch());

  dragOver(*data, overTheButton());
  EXPECT_TRUE(user.seen().empty());

  user.will(press(QMessageBox::Ok));
  const DropAnswer dropped = dragAndDrop(*data);
  EXPECT_TRUE(dropped.enterAccepted);
  EXPECT_EQ(dropped.enterAction, Qt::CopyAction);
  EXPECT_FALSE(dropped.dropAccepted);
  EXPECT_EQ(user.seen(), std::vector<std::string>{*GetParam().box});
  EXPECT_EQ(currentDirectory(), earlier.parent_path());
  EXPECT_EQ(ConvertDir, qstr(earlier.parent_path()));
  EXPECT_EQ(form().OpenDialog1->FileName, earlierChoice);
  EXPECT_EQ(readText(earlier.parent_path() / "CONVFILE.TXT"), earlierText);
  EXPECT_EQ(namesIn(scratch() / "LOG"), (std::vector<std::string>{"A.REC", "B.REC"}));
  EXPECT_EQ(namesIn(scratch()), (std::vector<std::string>{"LOG", "before"}));
  EXPECT_TRUE(isIdle());
}

}  // namespace
}  // namespace window_testing

namespace window_testing {
namespace {

// ---------------------------------------------------------------------------
// A recorder file that is the converted file of its own folder would be
// destroyed by its conversion. Chosen, dropped or named at start-up, it gets
// the file-error box and stays as it is, with nothing else changed.

enum class GivenBy { chosen, dropped, command_line };

struct ConvertedFileItself {
  const char* name;
  // Makes it in the folder; returns the name it is given by.
  std::function<fs::path(const fs::path& folder)> make;
  friend void PrintTo(const ConvertedFileItself& kind, std::ostream* out) { *out << kind.name; }
};

const ConvertedFileItself kItself[] = {
    {"named_CONVFILE_TXT",
     [](const fs::path& f) {
       testing_support::writeFile(f / "CONVFILE.TXT", recorderFile(3));
       return f / "CONVFILE.TXT";
     }},
    {"named_in_another_case",
     [](const fs::path& f) {
       testing_support::writeFile(f / "ConvFile.txt", recorderFile(3));
       return f / "ConvFile.txt";
     }},
    {"symbolic_link_to_it",
     [](const fs::path& f) {
       testing_support::writeFile(f / "CONVFILE.TXT", recorderFile(3));
       fs::create_symlink("CONVFILE.TXT", f / "day1.rec");
       return f / "day1.rec";
     }},
    {"hard_link_to_it",
     [](const fs::path& f) {
       testing_support::writeFile(f / "CONVFILE.TXT", recorderFile(3));
       fs::create_hard_link(f / "CONVFILE.TXT", f / "day1.rec");
       return f / "day1.rec";
     }},
};

std::string givenByName(GivenBy by) {
  switch (by) {
    case GivenBy::chosen: return "chosen";
    case GivenBy::dropped: return "dropped";
    case GivenBy::command_line: return "command_line";
  }
  return "?";
}

void PrintTo(GivenBy by, std::ostream* out) { *out << givenByName(by); }

class OntoItself
    : public Drop,
      public ::testing::WithParamInterface<std::tuple<GivenBy, ConvertedFileItself>> {};

INSTANTIATE_TEST_SUITE_P(
    Ways, OntoItself,
    ::testing::Combine(::testing::Values(GivenBy::chosen, GivenBy::dropped, GivenBy::command_line),
                       ::testing::ValuesIn(kItself)),
    [](const auto& info) {
      return givenByName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

TEST_P(OntoItself, IsRefusedWithTheFileErrorBoxAndLeftUntouched) {
  const auto& [by, itself] = GetParam();
  const fs::path log = folder("LOG");
  const fs::path given = itself.make(log);
  const std::string bytes = readText(given);
  const std::vector<std::string> names = namesIn(log);

  switch (by) {
    case GivenBy::chosen:
      user.will(choose(given)).will(press(QMessageBox::Ok));
      clickOpenConvert();
      break;
    case GivenBy::dropped:
      user.will(press(QMessageBox::Ok));
      dragAndDrop(*files({given}));
      break;
    case GivenBy::command_line:
      user.will(press(QMessageBox::Ok));
      form().TakeDroppedFiles({QUrl::fromLocalFile(ReadCommandLine({"recconvert", qstr(given)}).file)});
      runQueuedWork();
      break;
  }
  EXPECT_EQ(user.seen().back(), kFileErrorBox);
  EXPECT_EQ(readText(given), bytes);
  EXPECT_EQ(namesIn(log), names);
  EXPECT_TRUE(ConvertDir.isEmpty());
  EXPECT_TRUE(isIdle());
}

}  // namespace
}  // namespace window_testing
