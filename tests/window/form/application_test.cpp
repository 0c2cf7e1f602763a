// The application object's default error report, and how errors that leave
// an event handler reach it.
#include <stdexcept>

#include "tests/window/form/form_test_support.h"
#include "window/platform/busy.h"

namespace window_testing {
namespace {

using platform::Button;

// The title is spelled out in full, so changing the constant alone fails here. The second check
// ties the running application object to that same constant.
TEST(Application, IsTitledForTheDesktop) {
  EXPECT_EQ(ApplicationTitle, "Convert Recorder Data (Vesk)");
  EXPECT_EQ(platform::Application->Title, ApplicationTitle);
}

// Each pair holds the message the error carries, then the text its box must show.
class DefaultErrorReport : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// A full stop is added unless the message is empty or its last character
// sorts up to "." ("," and "-" do, "!" too; "?" and letters do not, nor does
// a letter beyond ASCII).
INSTANTIATE_TEST_SUITE_P(
    FullStopRule, DefaultErrorReport,
    ::testing::Values(std::pair{"Stream read error", "Stream read error."},
                      std::pair{"Cannot open file /LOG/A.REC", "Cannot open file /LOG/A.REC."},
                      std::pair{"Done.", "Done."}, std::pair{"Stop!", "Stop!"},
                      std::pair{"list a,", "list a,"}, std::pair{"range 1-", "range 1-"},
                      std::pair{"why?", "why?."}, std::pair{"code 7", "code 7."},
                      std::pair{"caf\xc3\xa9", "caf\xc3\xa9."}, std::pair{"", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// ShowException is called directly here, without HandleEvent, so only the wording and look of the
// report are tested. The answer is queued first because the call shows its box before it returns.
TEST_P(DefaultErrorReport, ShowsTheMessageUnderTheTitleWithTheErrorIcon) {
  // Worked through: "code 7" ends in 0x37, above "." (0x2E), and gains a full stop; "range 1-"
  // ends in 0x2D, just below, and stays as it is. The accented case ends in the byte 0xA9, which
  // is negative where char is signed; compared that way it would sort below "." and lose its full
  // stop.
  const auto [message, shown] = GetParam();
  FakeUser user;
  user.will(press(Button::Ok));
  platform::Application->ShowException(platform::Exception(message));
  EXPECT_EQ(user.seen(), std::vector<std::string>{errorReport(shown)});
}

// A handler that stopped because its window was closed reports nothing: the
// window closes next.
TEST(EventErrors, EveryErrorLeavingAnEventHandlerIsReported) {
  FakeUser user;
  // Three answers for four handlers: the last one, which throws Closing, must show no box.
  user.will(press(Button::Ok)).will(press(Button::Ok)).will(press(Button::Ok));
  // HandleEvent must not let the error out, or the test would end at this first call.
  platform::Application->HandleEvent([] { throw platform::Exception("Stream write error"); });
  platform::Application->HandleEvent([] { throw std::runtime_error("out of range"); });
  platform::Application->HandleEvent([] { throw 42; });  // not an error class: empty message
  platform::Application->HandleEvent([] { throw platform::Closing(); });
  // The whole list is compared, so the order and number of the boxes count too. The full stop rule
  // applies to standard exceptions as well.
  EXPECT_EQ(user.seen(), (std::vector<std::string>{errorReport("Stream write error."),
                                                   errorReport("out of range."), errorReport("")}));
}

// What Application->MessageBox returns for each way the box is closed.
TEST(MessageBoxes, ReturnTheButtonPressed) {
  struct Case {
    int flags;
    Answer answer;
    int result;
    const char* shown;
  };
  // With OK and Cancel, pressing Cancel and dismissing the box give the same result, so a caller
  // cannot tell them apart.
  const Case cases[] = {
      {platform::kMessageBoxOk, press(Button::Ok), platform::kMessageBoxResultOk,
       "box \"Caption\" \"Text\" no-icon OK"},
      {platform::kMessageBoxOkCancel, press(Button::Ok), platform::kMessageBoxResultOk,
       "box \"Caption\" \"Text\" no-icon OK+Cancel"},
      {platform::kMessageBoxOkCancel, press(Button::Cancel), platform::kMessageBoxResultCancel,
       "box \"Caption\" \"Text\" no-icon OK+Cancel"},
      {platform::kMessageBoxOkCancel, cancel(), platform::kMessageBoxResultCancel,
       "box \"Caption\" \"Text\" no-icon OK+Cancel"},
  };
  for (const auto& [flags, answer, result, shown] : cases) {
    SCOPED_TRACE(shown);
    // A new user for each case keeps the list of boxes seen to this case's one.
    FakeUser user;
    user.will(answer);
    EXPECT_EQ(platform::Application->MessageBox("Text", "Caption", flags), result);
    EXPECT_EQ(user.seen(), std::vector<std::string>{shown});
  }
}

// Unlike MessageBox, MessageDlg tells a dismissed box (mrNone) from a pressed Cancel (mrCancel),
// so code that tests only for mrCancel misses the first.
TEST(MessageBoxes, MessageDlgAsksWithTheQuestionMark) {
  const std::pair<Answer, int> cases[] = {
      {press(Button::Ok), platform::mrOk},
      {press(Button::Cancel), platform::mrCancel},
      {cancel(), platform::mrNone},
  };
  for (const auto& [answer, result] : cases) {
    FakeUser user;
    user.will(answer);
    EXPECT_EQ(platform::MessageDlg("Overwrite a.txt ?", platform::mtConfirmation,
                                   {platform::mbOK, platform::mbCancel}, 0),
              result);
    EXPECT_EQ(user.seen(), std::vector<std::string>{overwriteQuestion("a.txt")});
  }
}

}  // namespace
}  // namespace window_testing
