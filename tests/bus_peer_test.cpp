// The real window on a bus of the test's own that does what no real bus would: floods it with
// calls and never reads the answers, stops halfway through a message, speaks big-endian, sends a
// message over the limits. Throughout, the clock ticks and a click checks an option.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "camera/catalogue.h"
#include "camera/settings_text.h"
#include "fake_backend.h"
#include "x_session.h"

namespace {

using e2e::Dvrsetup;

#ifdef __SANITIZE_ADDRESS__
constexpr int kFlood = 300;  // the sanitized window answers several times slower
#else
constexpr int kFlood = 3000;
#endif

class MisbehavingBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::UnderWine()) {
      GTEST_SKIP() << "the Linux window's own bus client";
    }
    e2e::EnsureXServer();
    bus_ = e2e::Spawn({"/usr/bin/python3", DVR_SOURCE_DIR "/tests/fake_bus.py", folder_.path()});
    ASSERT_TRUE(Logged("listening", 10)) << "the test's bus did not start";
  }
  void TearDown() override {
    if (bus_ > 0) {
      kill(-bus_, SIGKILL);
      waitpid(bus_, nullptr, 0);
    }
  }
  // Asks the bus to do `command`; its lines in the log start with the command's number.
  std::string Ask(const std::string& command) {
    const std::string number = std::to_string(++asked_);
    const std::string name = folder_.path() + "/cmd." + number;
    testing_support::WriteFile(name + ".new", command);
    std::filesystem::rename(name + ".new", name);
    return number + " ";
  }
  bool Logged(const std::string& line, double seconds = 60) const {
    return e2e::WaitUntil(seconds, [&] {
      return ("\n" + testing_support::ReadFile(folder_.path() + "/log")).find("\n" + line + "\n") !=
             std::string::npos;
    });
  }
  // The window goes on: its clock's next tick is drawn, and a click on `radio` checks it (which
  // the files written in the end show).
  void StillWorks(Dvrsetup& app, const std::string& radio) {
    const std::string clock = e2e::Picture(app.Window(), e2e::ClockFieldInside());
    EXPECT_TRUE(e2e::WaitUntil(30, [&] {
      const std::string now = e2e::Picture(app.Window(), e2e::ClockFieldInside());
      return !now.empty() && now != clock;
    })) << "the clock stood still";
    const e2e::Rect area = e2e::ControlRect(radio);
    const std::string unchecked = e2e::Picture(app.Window(), area);
    app.Click(radio);
    EXPECT_TRUE(e2e::WaitUntil(30,
                               [&] {
                                 const std::string now = e2e::Picture(app.Window(), area);
                                 return !now.empty() && now != unchecked;
                               }))
        << radio << " was not drawn checked";
    for (std::size_t s = 0; s < camera::kSettingCount; ++s) {
      for (std::size_t o = 0; o < camera::kSettings[s].options.size(); ++o) {
        if (camera::kSettings[s].options[o].control == radio) {
          chosen_[s] = o;
        }
      }
    }
  }
  // "Create": the files are written with every option clicked, and the window closes.
  void WritesWhatWasClicked(Dvrsetup& app) {
    app.Click("Button2");
    ASSERT_EQ(app.WaitForExit(), 0);
    EXPECT_EQ(testing_support::ReadFile(folder_.path() + "/setting.txt"),
              camera::SettingsText(chosen_));
  }

  testing_support::ScopedWorkingFolder folder_;
  pid_t bus_ = -1;
  int asked_ = 0;
  camera::Selection chosen_ = camera::DefaultSelection();
};

TEST_F(MisbehavingBus, TheWindowGoesOnAndAnswersWhatItCan) {
  Dvrsetup app(
      {folder_.path(), false, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_.path() + "/bus"}});
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(Logged("embedded 1")) << "the window never came on the accessibility bus";

  // A big-endian call is answered, in the window's own order.
  std::string step = Ask("get B");
  EXPECT_TRUE(Logged(step + "answer dvrsetup"));

  // Calls by the thousand whose answers nobody reads: the window answers them as it can.
  step = Ask("flood " + std::to_string(kFlood));
  ASSERT_TRUE(Logged(step + "flooded"));
  StillWorks(app, "RadioButton3");
  step = Ask("drain");
  EXPECT_TRUE(Logged(step + "drained " + std::to_string(kFlood)));

  // Half a call, and then nothing: the window waits for the rest, and only on that bus.
  step = Ask("half");
  ASSERT_TRUE(Logged(step + "halved"));
  StillWorks(app, "RadioButton11");
  step = Ask("rest");
  EXPECT_TRUE(Logged(step + "answer dvrsetup"));

  // A message over the limits: the window hangs up, and comes back a moment later, since a
  // screen reader is still wanted.
  step = Ask("over");
  EXPECT_TRUE(Logged(step + "closed"));
  ASSERT_TRUE(Logged("embedded 2")) << "the window did not come back on the bus";
  StillWorks(app, "RadioButton7");
  step = Ask("get l");
  EXPECT_TRUE(Logged(step + "answer dvrsetup"));
  WritesWhatWasClicked(app);
}

// Whatever becomes of the accessibility connection, each key acts once, in its turn: while it is
// forwarded, while it waits for an answer as the connection closes after a message over the
// limits, once it has closed (and before the window has connected again, held back here by the
// bus's not saying whether a screen reader is still wanted), and once it is forwarded again on
// the next connection.
TEST_F(MisbehavingBus, TheKeysGoOnWhenTheConnectionCloses) {
  Dvrsetup app(
      {folder_.path(), false, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_.path() + "/bus"}});
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(Logged("embedded 1")) << "the window never came on the accessibility bus";
  std::string step = Ask("keys pass pass");
  app.Key("Down");  // Image Quality: Middle -> Low
  ASSERT_TRUE(Logged(step + "keys press release"));
  chosen_[0] = 2;

  ASSERT_TRUE(Logged(Ask("hush") + "hushed"));
  // A key still waits for its answer as the connection closes (well within the time it waits).
  step = Ask("keys hold hold");
  const std::string over = Ask("over");
  app.Key("Tab");  // on to Contrast
  ASSERT_TRUE(Logged(step + "keys press release"));
  ASSERT_TRUE(Logged(over + "closed"));
  // Asked again whether a screen reader is wanted: the closed connection has been let go.
  ASSERT_TRUE(Logged("status 2"));
  app.Key("Down");  // Contrast: Middle -> Low
  chosen_[1] = 2;
  ASSERT_TRUE(app.Running());
  StillWorks(app, "RadioButton7");

  ASSERT_TRUE(Logged(Ask("answer") + "answered"));
  ASSERT_TRUE(Logged("embedded 2")) << "the window did not come back on the bus";
  step = Ask("keys pass pass");
  app.Key("Down");  // Sharpness, which the click checked and focused: High -> Middle
  ASSERT_TRUE(Logged(step + "keys press release")) << "no key forwarded on the new connection";
  chosen_[2] = 1;
  WritesWhatWasClicked(app);
}

// An answer that comes after its key has acted, the key having waited too long for it, is that
// key's alone: the next key, which a listener takes, is not let through by it.
TEST_F(MisbehavingBus, ALateAnswerIsNoOtherKeysAnswer) {
  Dvrsetup app(
      {folder_.path(), false, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_.path() + "/bus"}});
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(Logged("embedded 1")) << "the window never came on the accessibility bus";
  const e2e::Rect low = e2e::ControlRect(std::string(camera::kSettings[0].options[2].control));
  const std::string unchecked = e2e::Picture(app.Window(), low);
  std::string step = Ask("keys hold pass");
  app.Key("Down");  // Image Quality: Middle -> Low, once the press has waited long enough
  ASSERT_TRUE(Logged(step + "keys press release"));
  ASSERT_TRUE(e2e::WaitUntil(30, [&] {
    const std::string now = e2e::Picture(app.Window(), low);
    return !now.empty() && now != unchecked;
  })) << "the held key was never acted on";
  chosen_[0] = 2;
  step = Ask("keys take-late pass");
  app.Key("Up");  // taken: Low stays checked
  ASSERT_TRUE(Logged(step + "keys press release"));
  WritesWhatWasClicked(app);
}

// The portal asked for a folder on a bus that then sends what no bus may: the question ends as
// a cancel would, and the window takes input again.
TEST_F(MisbehavingBus, APortalQuestionEndsWhenItsBusBreaksTheRules) {
  Dvrsetup app(
      {folder_.path(), false, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_.path() + "/bus"}});
  ASSERT_TRUE(app.WaitForWindow());
  app.Key("shift+Tab Return");  // "Choose the camera's card..."
  ASSERT_TRUE(Logged("portal asked"));
  Ask("portal-over");
  EXPECT_TRUE(Logged("portal closed"));
  StillWorks(app, "RadioButton3");
  WritesWhatWasClicked(app);
}

}  // namespace
