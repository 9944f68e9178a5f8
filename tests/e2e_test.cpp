// The real dvrsetup in a real X server, in a temporary working folder, compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "camera/settings_text.h"
#include "fake_backend.h"
#include "x_session.h"

namespace {

using e2e::Dvrsetup;
using testing_support::FolderEntries;
using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

const std::vector<std::string> kWritten = {"Save Config.txt", "settime.txt", "setting.txt"};

// What an earlier run left on the card: the window starts with these choices.
const std::string kOldSettings = camera::SettingsText({0, 0, 0, 0, 1, 1, 1, 1, 0});

// The program under test as Wine names it, for a start from another folder.
std::string ProgramUnderWine() {
  std::string program = "Z:" + e2e::DvrsetupPath();
  std::replace(program.begin(), program.end(), '/', '\\');
  return program;
}

// Clicks a control of the window of the program `start` started, until that program ends;
// returns its wait status, or -1 if it runs on. Under Wine a click can still be lost while the
// window takes its activation in: it is given again while the program runs on.
int ClickUntilItEnds(const std::string& window, const std::string& control, pid_t start) {
  const e2e::Point at = e2e::ControlMiddle(control);
  int status = -1;
  for (int click = 0; click < 3 && status == -1; ++click) {
    e2e::Shell("xdotool mousemove --window " + window + " " + std::to_string(at.x) + " " +
               std::to_string(at.y) + " click 1");
    e2e::WaitUntil(click < 2 ? 5 : 15, [&] { return waitpid(start, &status, WNOHANG) == start; });
  }
  return status;
}

class Card : public ::testing::Test {
 protected:
  void SetUp() override { e2e::EnsureXServer(); }
  std::string File(const std::string& name) const { return ReadFile(folder_.path() + "/" + name); }
  Dvrsetup Start(bool unprivileged = false) { return Dvrsetup({folder_.path(), unprivileged}); }
  void EmptyFolder() const {
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      fs::remove_all(entry.path());
    }
  }

  testing_support::ScopedWorkingFolder folder_;
};

// The time text of a run, checked against the clock around it.
void ExpectTimeBetween(const std::string& time, std::time_t before, std::time_t after) {
  ASSERT_EQ(time.size(), 14u);
  std::tm tm{};
  ASSERT_NE(strptime(time.c_str(), "%Y%m%d%H%M%S", &tm), nullptr) << time;
  tm.tm_isdst = -1;
  const std::time_t written = std::mktime(&tm);
  EXPECT_GE(written, before - 1);
  EXPECT_LE(written, after + 1);
}

TEST_F(Card, CreateWritesTheDefaultsHereAndNotBesideTheProgram) {
  const auto before = std::time(nullptr);
  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  app.Click("Button2");
  EXPECT_EQ(app.WaitForExit(), 0);
  const auto after = std::time(nullptr);
  EXPECT_EQ(FolderEntries(folder_.path()), kWritten);
  EXPECT_EQ(File("setting.txt"), camera::DefaultSettingsText());
  EXPECT_EQ(File("Save Config.txt"), camera::DefaultSettingsText());
  ExpectTimeBetween(File("settime.txt"), before, after);
  EXPECT_FALSE(fs::exists(fs::path(e2e::DvrsetupPath()).parent_path() / "setting.txt"));
}

TEST_F(Card, ChosenOptionsAreWritten) {
  WriteFile(folder_.path() + "/setting.txt", std::string(1000, '#'));
  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  for (const char* option :
       {"RadioButton15", "RadioButton22", "RadioButton23", "RadioButton6", "RadioButton9",
        "RadioButton12", "RadioButton1", "RadioButton18", "RadioButton20"}) {
    app.Click(option);
  }
  app.Click("Button2");
  EXPECT_EQ(app.WaitForExit(), 0);
  const std::string expected =
      "VUDERA DE V1.0\r\n\r\nUPDATE:Y\r\n     FORMAT\r\nEV:6\r\nAWB:1\r\nCTST:80\r\nSAT:80\r\n"
      "SHARPNESS:80\r\nQUALITY:0\r\nAudioVol:0\r\nRTCDisplay:0\r\nVideoSwitch:1\r\nLIGHTFREQ:0";
  EXPECT_EQ(File("setting.txt"), expected);
  EXPECT_EQ(File("Save Config.txt"), expected);
}

TEST_F(Card, DefaultSettingWritesTheDefaultsWhateverWasChosen) {
  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  for (const char* option : {"RadioButton14", "RadioButton3", "RadioButton25", "RadioButton22"}) {
    app.Click(option);
  }
  app.Click("Button1");
  EXPECT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(File("setting.txt"), camera::DefaultSettingsText());
  EXPECT_EQ(File("Save Config.txt"), camera::DefaultSettingsText());
}

// The keyboard: Tab reaches the checked option of a group, arrows move the check within it,
// Space presses the focused button; Enter and Escape close nothing.
TEST_F(Card, KeyboardChoosesAndPresses) {
  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  app.Key("Return Escape");
  EXPECT_TRUE(app.Running());
  // From "Middle" of image quality: four groups, two buttons, then white balance.
  app.Key("Tab Tab Tab Tab Tab Tab Down");                             // Auto -> Cloudy
  app.Key("shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab Right");  // contrast Middle -> Low
  app.Key("Tab Tab Tab");                                              // Create configuration file
  app.Key("space");
  EXPECT_EQ(app.WaitForExit(), 0);
  camera::Selection expected = camera::DefaultSelection();
  expected[4] = 1;  // Cloudy
  expected[1] = 2;  // contrast Low
  EXPECT_EQ(File("setting.txt"), camera::SettingsText(expected));
}

// The keys as the Windows program takes them.
class Keys : public Card {};

// Enter and the keypad's Enter do nothing on an option or a button: the window has no default
// button, and the focus stays where it was. On a link they follow it (the chooser's tests).
TEST_F(Keys, EnterOnAControlDoesNothing) {
  struct Case {
    const char* enter;
    const char* to;     // from the first control, the checked option of image quality
    const char* after;  // where the focus is shown to have stayed
    std::size_t setting;
    int option;
  };
  const Case cases[] = {
      {"Return", "", "Down", 0, 2},                                           // Middle -> Low
      {"KP_Enter", "Tab Tab Tab Tab Tab", "shift+Tab shift+Tab Down", 3, 2},  // Exit; saturation
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.enter) + " after '" + c.to + "'";
    EmptyFolder();  // the next run starts from the defaults, not from this one's choices
    Dvrsetup app = Start();
    ASSERT_TRUE(app.WaitForWindow()) << what;
    if (*c.to != '\0') {
      app.Key(c.to);
    }
    app.Key(c.enter);
    app.Key(c.after);
    app.Click("Button2");
    ASSERT_EQ(app.WaitForExit(), 0) << what;
    camera::Selection expected = camera::DefaultSelection();
    expected[c.setting] = c.option;
    EXPECT_EQ(File("setting.txt"), camera::SettingsText(expected)) << what;
  }
}

// Waits for the pixels of `r` to change from `from` and hold still; they, or nothing should the
// program end first.
std::optional<std::string> ChangedPicture(Dvrsetup& app, e2e::Rect r, const std::string& from) {
  std::string last;
  const bool changed = e2e::WaitUntil(30, [&] {
    if (!app.Running()) {
      return true;
    }
    const std::string now = e2e::Picture(app.Window(), r);
    const bool settled = !now.empty() && now != from && now == last;
    last = now;
    return settled;
  });
  if (!changed || !app.Running()) {
    return std::nullopt;
  }
  return last;
}

// Space holds a button down, and its release presses it: a screen reader's echo of the key
// comes before whatever the button brings up. Should the focus leave meanwhile, the button lets
// go without acting, even when the focus comes back before the release.
TEST_F(Keys, SpacePressesAButtonOnItsRelease) {
  const e2e::Rect create = e2e::ControlRect("Button2");
  {
    Dvrsetup app = Start();
    ASSERT_TRUE(app.WaitForWindow());
    ASSERT_TRUE(app.WaitForClock(30));
    const std::string unfocused = e2e::Picture(app.Window(), create);
    app.Key("Tab Tab Tab Tab");
    const auto focused = ChangedPicture(app, create, unfocused);
    ASSERT_TRUE(focused.has_value()) << "the focus never showed on Create";
    app.KeyDown("space");
    EXPECT_TRUE(ChangedPicture(app, create, *focused).has_value()) << "not shown held down";
    EXPECT_TRUE(FolderEntries(folder_.path()).empty()) << "pressed on Space's press";
    app.KeyUp("space");
    EXPECT_EQ(app.WaitForExit(), 0);
    EXPECT_EQ(File("setting.txt"), camera::DefaultSettingsText());
  }
  EmptyFolder();
  {
    // Exit, held with Space while the focus goes to Create and back.
    Dvrsetup app = Start();
    ASSERT_TRUE(app.WaitForWindow());
    app.Key("Tab Tab Tab Tab Tab");
    app.KeyDown("space");
    app.Key("shift+Tab Tab");
    app.KeyUp("space");
    app.Key("shift+Tab space");
    EXPECT_EQ(app.WaitForExit(), 0);
    EXPECT_EQ(File("setting.txt"), camera::DefaultSettingsText()) << "Exit was pressed";
  }
}

TEST_F(Card, ExitAndTheWindowFrameWriteNothing) {
  WriteFile(folder_.path() + "/setting.txt", "old");
  for (const std::string way : {"exit", "alt+F4", "close box"}) {
    Dvrsetup app = Start();
    ASSERT_TRUE(app.WaitForWindow()) << way;
    if (way == "exit") {
      app.Click("Button3");
    } else if (way == "alt+F4") {
      // The window manager's shortcut can be missed right after the window maps: press again.
      for (int press = 0; press < 3 && app.Running(); ++press) {
        app.Key("alt+F4");
        app.WaitForExit(2);
      }
    } else {
      // The frame's close button sits at its top-right corner.
      const e2e::Rect frame = e2e::FrameOf(app.Window());
      e2e::Shell("xdotool mousemove " + std::to_string(frame.x + frame.w - 11) + " " +
                 std::to_string(frame.y + 9) + " click 1");
    }
    EXPECT_EQ(app.WaitForExit(), 0) << way;
  }
  EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{"setting.txt"});
  EXPECT_EQ(File("setting.txt"), "old");
}

// Card failures made real: the window stays open, the box names the files, old bytes stay.
class FailingCard : public Card {
 protected:
  void SetUp() override {
    Card::SetUp();
    if (geteuid() != 0) {
      GTEST_SKIP() << "mounting a card needs root";
    }
  }
  void TearDown() override {
    if (mounted_) {
      umount2(folder_.path().c_str(), MNT_DETACH);
    }
  }
  void Mount(const std::string& size) {
    ASSERT_EQ(mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, ("size=" + size).c_str()), 0);
    mounted_ = true;
    WriteFile(folder_.path() + "/setting.txt", "old settings");
    WriteFile(folder_.path() + "/Save Config.txt", kOldSettings);
    WriteFile(folder_.path() + "/settime.txt", "20000101000000");
  }
  void ExpectOldFilesIntact() {
    EXPECT_EQ(FolderEntries(folder_.path()), kWritten);
    EXPECT_EQ(File("setting.txt"), "old settings");
    EXPECT_EQ(File("Save Config.txt"), kOldSettings);
    EXPECT_EQ(File("settime.txt"), "20000101000000");
  }
  // Presses Create, expects the box to name all three files with `reason`, then leaves.
  void PressCreateAndExpectFailure(Dvrsetup& app, const std::string& reason) {
    ASSERT_TRUE(app.WaitForWindow());
    app.Click("Button2");
    const auto text = app.WaitForErrorBox();
    ASSERT_TRUE(text.has_value()) << "no error box";
    for (const char* file : {"setting.txt", "Save Config.txt", "settime.txt"}) {
      if (!e2e::UnderWine()) {
        EXPECT_NE(text->find("\"" + std::string(file) + "\": " + reason), std::string::npos)
            << *text;
      }
    }
    EXPECT_TRUE(app.Running());
    app.DismissErrorBox();
    EXPECT_TRUE(app.Running()) << "the window closed after a failed write";
    ExpectOldFilesIntact();
    app.Click("Button3");
    EXPECT_EQ(app.WaitForExit(), 0);
    ExpectOldFilesIntact();
  }

  bool mounted_ = false;
};

TEST_F(FailingCard, WriteProtected) {
  Mount("1m");
  ASSERT_EQ(mount(nullptr, folder_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  Dvrsetup app = Start();
  PressCreateAndExpectFailure(app, "Read-only file system");
}

TEST_F(FailingCard, Full) {
  Mount("64k");
  // Fill every page the card has left.
  WriteFile(folder_.path() + "/filler", std::string(fs::space(folder_.path()).available, 'f'));
  ASSERT_EQ(fs::space(folder_.path()).available, 0u);
  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  app.Click("Button2");
  const auto text = app.WaitForErrorBox();
  ASSERT_TRUE(text.has_value());
  if (!e2e::UnderWine()) {
    EXPECT_NE(text->find("No space left on device"), std::string::npos) << *text;
  }
  EXPECT_TRUE(app.Running());
  // The box is modal: an option and a button of the window behind it, clear of the box, take no
  // click while it is open.
  app.Click("RadioButton11");
  app.Click("Button1");
  app.DismissErrorBox();
  EXPECT_FALSE(app.ErrorBoxShown()) << "a press behind the box was taken";
  // Nothing half-written stays beside the old files.
  EXPECT_EQ(FolderEntries(folder_.path()),
            (std::vector<std::string>{"Save Config.txt", "filler", "settime.txt", "setting.txt"}));
  EXPECT_EQ(File("setting.txt"), "old settings");
  EXPECT_EQ(File("Save Config.txt"), kOldSettings);
  EXPECT_EQ(File("settime.txt"), "20000101000000");
  // Room made on the card, the same press succeeds.
  fs::remove(folder_.path() + "/filler");
  app.Click("Button2");
  EXPECT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(FolderEntries(folder_.path()), kWritten);
  EXPECT_EQ(File("setting.txt"), kOldSettings);
  EXPECT_EQ(File("Save Config.txt"), kOldSettings);
  EXPECT_EQ(File("settime.txt").size(), 14u);
}

// A write cut off by a crash leaves its temporary behind: the next write removes the old ones of
// the three names, and nothing that may be another copy's write in progress or someone else's.
TEST_F(Card, TemporariesLeftByACrashAreRemovedAtTheNextWrite) {
  const bool wine = e2e::UnderWine();
  const std::vector<std::string> stale =
      wine ? std::vector<std::string>{"~setting.txt.4242.tmp", "~Save Config.txt.17.tmp",
                                      "~settime.txt.123456.tmp"}
           : std::vector<std::string>{".setting.txt.Ab12Cd", ".Save Config.txt.x9Y8z7",
                                      ".settime.txt.QQQQQQ"};
  std::vector<std::string> kept =
      wine ? std::vector<std::string>{"~setting.txt.12a.tmp", "~setting.txt..tmp",
                                      "~other.txt.12.tmp", "setting.txt.12.tmp"}
           : std::vector<std::string>{".setting.txt.abc", ".setting.txt.abcdefg",
                                      ".setting.txt.ab-def", "setting.txt.Ab12Cd",
                                      ".other.txt.Ab12Cd"};
  const std::string fresh = wine ? "~setting.txt.99.tmp" : ".settime.txt.Fresh1";
  const std::string folder = wine ? "~Save Config.txt.7.tmp" : ".Save Config.txt.Dir123";
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const auto& name : stale) {
    WriteFile(folder_.path() + "/" + name, "cut off");
    fs::last_write_time(folder_.path() + "/" + name, old);
  }
  for (const auto& name : kept) {
    WriteFile(folder_.path() + "/" + name, "not ours");
    fs::last_write_time(folder_.path() + "/" + name, old);
  }
  WriteFile(folder_.path() + "/" + fresh, "still being written");
  fs::create_directory(folder_.path() + "/" + folder);
  fs::last_write_time(folder_.path() + "/" + folder, old);
  kept.insert(kept.end(), {fresh, folder});
  if (!wine) {
    const std::string link = folder_.path() + "/.setting.txt.Lnk123";
    fs::create_symlink("setting.txt", link);
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 300, 0}};
    utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW);
    kept.push_back(".setting.txt.Lnk123");
  }

  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  app.Click("Button2");
  EXPECT_EQ(app.WaitForExit(), 0);
  std::vector<std::string> expected = kWritten;
  expected.insert(expected.end(), kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(folder_.path()), expected);
  EXPECT_EQ(File(fresh), "still being written");
  EXPECT_EQ(File("setting.txt"), camera::DefaultSettingsText());
}

TEST_F(Card, UnwritableFolderForAnOrdinaryUser) {
  if (e2e::UnderWine()) {
    GTEST_SKIP() << "another user has no Wine prefix";
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "running as another user needs root";
  }
  for (const char* name : {"setting.txt", "Save Config.txt", "settime.txt"}) {
    WriteFile(folder_.path() + "/" + name, kOldSettings);
    chmod((folder_.path() + "/" + name).c_str(), 0644);
  }
  chmod(folder_.path().c_str(), 0755);  // root's folder: others may read, not write
  Dvrsetup app = Start(/*unprivileged=*/true);
  ASSERT_TRUE(app.WaitForWindow());
  app.Click("Button2");
  const auto text = app.WaitForErrorBox();
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("\"Save Config.txt\": Permission denied"), std::string::npos) << *text;
  app.DismissErrorBox();
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(FolderEntries(folder_.path()), kWritten);
  EXPECT_EQ(File("setting.txt"), kOldSettings);
}

TEST_F(Card, ReadOnlyFileIsLeftAloneEvenForRoot) {
  WriteFile(folder_.path() + "/setting.txt", "locked");
  chmod((folder_.path() + "/setting.txt").c_str(), 0444);
  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  app.Click("Button2");
  const auto text = app.WaitForErrorBox();
  ASSERT_TRUE(text.has_value());
  if (!e2e::UnderWine()) {
    EXPECT_NE(text->find("\"setting.txt\": Permission denied"), std::string::npos) << *text;
    EXPECT_EQ(text->find("Save Config.txt\":"), std::string::npos) << *text;
  }
  app.DismissErrorBox();
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(File("setting.txt"), "locked");
  EXPECT_EQ(File("Save Config.txt"), camera::DefaultSettingsText());
}

TEST_F(Card, WindowOpensWhereDesignedAndScrollsWhenShrunk) {
  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  const e2e::Rect frame = e2e::FrameOf(app.Window());
  if (!e2e::UnderWine()) {  // Wine sizes its windows for its own frame, not the X manager's
    EXPECT_EQ((std::array{frame.x, frame.y, frame.w, frame.h}),
              (std::array{e2e::Scaled(192), e2e::Scaled(123), e2e::Scaled(928), e2e::Scaled(608)}));
  }
  const int w = e2e::Scaled(500), h = e2e::Scaled(400);
  // The shrunk window's bottom, where a scroll bar comes, clear of the ticking clock.
  const e2e::Rect bottom{0, h - e2e::Scaled(24), w, e2e::Scaled(24)};
  const std::string unshrunk = e2e::Picture(app.Window(), bottom);
  e2e::Shell("xdotool windowsize --sync " + app.Window() + " " + std::to_string(w) + " " +
             std::to_string(h));
  // The picture is for people: the scroll bars drawn, and the redraw over.
  std::string last;
  e2e::WaitUntil(30, [&] {
    const std::string now = e2e::Picture(app.Window(), bottom);
    const bool settled = now != unshrunk && now == last;
    last = now;
    return settled;
  });
  const fs::path shots = fs::path(e2e::DvrsetupPath()).parent_path() / "screenshots";
  fs::create_directories(shots);
  e2e::Shell("import -window root '" +
             (shots / ("shrunk-" + std::to_string(e2e::PixelsPerInch()) + ".png")).string() +
             "' 2>/dev/null");
  // Controls stay at their designed places: a click there still hits "Low" image quality.
  app.Click("RadioButton3");
  app.Key("Tab Tab Tab Tab space");  // the checked option, three groups, Create
  EXPECT_EQ(app.WaitForExit(), 0);
  camera::Selection expected = camera::DefaultSelection();
  expected[0] = 2;
  EXPECT_EQ(File("setting.txt"), camera::SettingsText(expected));
}

// Windows only: another program holds "setting.txt" open without sharing it. The file is
// reported and keeps its bytes; the other two are written.
TEST_F(Card, AFileHeldByAnotherProgramIsReportedAndKept) {
  if (!e2e::UnderWine()) {
    GTEST_SKIP() << "Linux has no share modes";
  }
  WriteFile(folder_.path() + "/setting.txt", kOldSettings);
  const std::string holder = fs::path(e2e::DvrsetupPath()).parent_path() / "hold_file.exe";
  // The holder says it holds the file with a file of its own, outside the folder checked.
  testing_support::ScopedWorkingFolder signs;
  const std::string held = signs.path() + "/held";
  std::string heldOnWindows = "Z:" + held;
  std::replace(heldOnWindows.begin(), heldOnWindows.end(), '/', '\\');
  const pid_t hold = e2e::Spawn({"wine", holder, "setting.txt", heldOnWindows}, folder_.path(),
                                {"WINEDEBUG=-all"});
  EXPECT_TRUE(e2e::WaitUntil(30, [&] { return fs::exists(held); })) << "the holder never held it";
  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  app.Click("Button2");
  EXPECT_TRUE(app.WaitForErrorBox().has_value());
  EXPECT_TRUE(app.Running());
  app.DismissErrorBox();
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
  kill(-hold, SIGKILL);
  waitpid(hold, nullptr, 0);
  EXPECT_EQ(File("setting.txt"), kOldSettings);
  EXPECT_EQ(File("Save Config.txt"), camera::DefaultSettingsText());
  EXPECT_EQ(File("settime.txt").size(), 14u);
  EXPECT_EQ(FolderEntries(folder_.path()), kWritten);
}

// Windows only: started maximised, the window opens maximised; started minimised without
// activation, minimised. Either way it still writes nothing on the way out, in the folder it
// was started in.
TEST_F(Card, OpensInTheShowStateItWasStartedWith) {
  if (!e2e::UnderWine()) {
    GTEST_SKIP() << "show states are Windows's";
  }
  const std::string starter = fs::path(e2e::DvrsetupPath()).parent_path() / "start_shown.exe";
  for (const auto& shown : {std::pair{"max", "_NET_WM_STATE_MAXIMIZED_VERT"},
                            std::pair{"min", "_NET_WM_STATE_HIDDEN"}}) {
    // Named copies: Clang 14 lets no lambda capture a structured binding.
    const std::string how = shown.first, state = shown.second;
    const pid_t start =
        e2e::Spawn({"wine", starter, how, ProgramUnderWine()}, folder_.path(), {"WINEDEBUG=-all"});
    std::string window;
    e2e::WaitUntil(90, [&window] {  // as WaitForWindow allows Wine
      window = e2e::Trim(
          e2e::Shell("xdotool search --name '^Orvanta Action DVR Setup Ver1.0$' | head -n 1"));
      return !window.empty();
    });
    ASSERT_FALSE(window.empty()) << how;
    bool inState = e2e::WaitUntil(30, [&] {
      return e2e::Shell("xprop -id " + window + " _NET_WM_STATE").find(state) != std::string::npos;
    });
    EXPECT_TRUE(inState) << how << ": " << e2e::Shell("xprop -id " + window + " _NET_WM_STATE");
    // Shown again and closed with its own Exit button. Restored from the Windows side, as by its
    // taskbar button: Wine takes an X activation that comes before it has seen the window
    // minimised for a passing state, and keeps the window minimised inside, black on the screen.
    if (how == "min") {
      const std::string restored =
          e2e::Shell("WINEDEBUG=-all wine '" + starter +
                     "' restore 'Orvanta Action DVR Setup Ver1.0'; echo $?");
      EXPECT_EQ(e2e::Trim(restored), "0") << "no window to restore";
      const bool shownAgain = e2e::WaitUntil(30, [&window] {
        return e2e::Shell("xprop -id " + window + " _NET_WM_STATE").find("HIDDEN") ==
               std::string::npos;
      });
      EXPECT_TRUE(shownAgain) << e2e::Shell("xprop -id " + window + " _NET_WM_STATE");
    }
    e2e::WaitUntil(30, [&window] {
      e2e::Shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
      return e2e::Shell("xprop -id " + window + " _NET_WM_STATE").find("HIDDEN") ==
             std::string::npos;
    });
    // Clicked once it is the active window.
    e2e::WaitUntil(30, [&window] { return e2e::Active(window); });
    const int status = ClickUntilItEnds(window, "Button3", start);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << how << " status " << status;
    if (!WIFEXITED(status)) {
      kill(-start, SIGKILL);
      waitpid(start, nullptr, 0);
    }
    EXPECT_TRUE(FolderEntries(folder_.path()).empty()) << how;
  }
}

// Windows only: keys act on a control, as in a dialog, once the window is restored after starting
// minimised (on the first control) and once it is active again after another window was (on the
// control that had the focus, which Tab moved to the next group: the first control again would
// look the same to a test that never left it). Right moves an option group's check to the next
// option, round to the first after the last.
TEST_F(Card, KeysReachAControlWhenRestoredAndWhenActiveAgain) {
  if (!e2e::UnderWine()) {
    GTEST_SKIP() << "show states are Windows's";
  }
  const fs::path programs = fs::path(e2e::DvrsetupPath()).parent_path();
  const std::string title = "Orvanta Action DVR Setup Ver1.0";
  const auto shown = [&](const std::string& how) {
    return e2e::Trim(e2e::Shell("WINEDEBUG=-all wine '" + (programs / "start_shown.exe").string() +
                                "' " + how + " '" + title + "'; echo $?"));
  };
  struct Start {
    const char* how;      // start_shown.exe's show state
    const char* restore;  // and how it restores the window
    bool activatedAfter;  // the X side activates the window once restored
  };
  // Started inactive and restored as by the taskbar, then activated; and started active and
  // restored without an activation, so that the window is active all along and only its restore
  // can bring the focus back. (The taskbar's restore would not show the second: Wine sends an
  // active window restored from minimised an activation all the same.)
  for (const Start& how :
       {Start{"min", "restore", true}, Start{"minactive", "shownoactivate", false}}) {
    SCOPED_TRACE(how.how);
    EmptyFolder();  // a start on the files of the one before would restore its choices
    const pid_t start =
        e2e::Spawn({"wine", (programs / "start_shown.exe").string(), how.how, ProgramUnderWine()},
                   folder_.path(), {"WINEDEBUG=-all"});
    struct Reaped {
      pid_t pid;
      ~Reaped() {
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
          kill(-pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
      }
    } reaped{start};
    std::string window;
    e2e::WaitUntil(90, [&] {  // as WaitForWindow allows Wine
      window = e2e::Trim(e2e::Shell("xdotool search --name '^" + title + "$' | head -n 1"));
      return !window.empty();
    });
    ASSERT_FALSE(window.empty());
    const auto hidden = [&window] {
      return e2e::Shell("xprop -id " + window + " _NET_WM_STATE").find("HIDDEN") !=
             std::string::npos;
    };
    ASSERT_TRUE(e2e::WaitUntil(30, hidden)) << "not started minimised";
    if (!how.activatedAfter) {
      ASSERT_EQ(shown("active"), "0") << "not the active window while minimised";
    }
    // Restored from the Windows side, as in the show state's test.
    EXPECT_EQ(shown(how.restore), "0") << "no window to restore";
    ASSERT_TRUE(e2e::WaitUntil(30, [&] { return !hidden(); })) << "not restored";
    // A group's pictures tell that a key or a change of activation was taken: its check moves,
    // and the focus is drawn on the option that has it, and not while the window is inactive.
    const e2e::Rect quality = e2e::ControlRect("GroupBox1");
    const e2e::Rect contrast = e2e::ControlRect("GroupBox2");
    // The group's picture once it holds still, other than each of `before`; empty if it never is.
    const auto settled = [&](const e2e::Rect& group, const std::vector<std::string>& before) {
      std::string last;
      const bool held = e2e::WaitUntil(30, [&] {
        const std::string now = e2e::Picture(window, group);
        const bool still = e2e::ShowsSomething(now) && now == last &&
                           std::find(before.begin(), before.end(), now) == before.end();
        last = now;
        return still;
      });
      return held ? last : std::string();
    };
    if (how.activatedAfter) {
      ASSERT_TRUE(e2e::ActivateWindow(window));
    } else {
      ASSERT_EQ(shown("active"), "0") << "not the active window once restored";
      ASSERT_TRUE(
          e2e::WaitUntil(30, [&] { return e2e::Active(window) && e2e::HasKeyboard(window); }));
    }
    const std::string restored = settled(quality, {});
    e2e::Shell("xdotool key Right");
    const std::string moved = settled(quality, {restored});
    ASSERT_FALSE(moved.empty()) << "Right acted on nothing once restored";
    const std::string contrastBefore = settled(contrast, {});
    e2e::Shell("xdotool key Tab");
    ASSERT_FALSE(settled(quality, {moved}).empty()) << "Tab left the focus on image quality";
    const std::string tabbed = settled(contrast, {contrastBefore});
    ASSERT_FALSE(tabbed.empty()) << "Tab gave contrast no focus";
    e2e::Shell("xdotool key Right");
    const std::string contrastMoved = settled(contrast, {tabbed});
    ASSERT_FALSE(contrastMoved.empty()) << "Right acted on nothing after Tab";
    std::string inactive;
    {
      const e2e::PlainWindow other;
      ASSERT_TRUE(e2e::ActivateWindow(other.Id()));
      inactive = settled(contrast, {contrastMoved});
      ASSERT_FALSE(inactive.empty()) << "the focus still drawn once another window was active";
      ASSERT_TRUE(e2e::ActivateWindow(window));
    }
    e2e::Shell("xdotool key Right");
    EXPECT_FALSE(settled(contrast, {contrastMoved, inactive}).empty())
        << "Right acted on nothing in contrast once active again";
    const int status = ClickUntilItEnds(window, "Button2", start);  // Create
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    camera::Selection expected = camera::DefaultSelection();
    expected[0] = 2;  // image quality: from Middle to Low
    expected[1] = 0;  // contrast: from Middle to Low, then round to High
    EXPECT_EQ(File("setting.txt"), camera::SettingsText(expected));
  }
}

// The notice names the folder the program was started in, shortened in its middle when long;
// pictures of both for people to look at, and under Wine the text the window shows.
TEST_F(Card, NoticeNamesTheWorkingFolder) {
  fs::path nested = folder_.path();
  for (const char* name : {"a folder with a long name on the card", "DCIM", "100MEDIA",
                           "one more level of folders", "and another one", "CAMERA"}) {
    nested /= name;
  }
  fs::create_directories(nested);
  const fs::path shots = fs::path(e2e::DvrsetupPath()).parent_path() / "screenshots";
  fs::create_directories(shots);
  const std::string dpi = std::to_string(e2e::PixelsPerInch());
  for (const auto& [folder, name] :
       {std::pair{fs::path(folder_.path()), "short"}, std::pair{nested, "long"}}) {
    Dvrsetup app({folder.string()});
    ASSERT_TRUE(app.WaitForWindow());
    app.WaitForClock();  // the window as it stays: the notice and the time drawn
    const fs::path shot = shots / ("notice-" + std::string(name) + "-" + dpi + ".png");
    e2e::Shell("import -window root '" + shot.string() + "' 2>/dev/null");
    EXPECT_TRUE(fs::exists(shot));
    if (e2e::UnderWine()) {
      const std::string reader = fs::path(e2e::DvrsetupPath()).parent_path() / "read_notice.exe";
      std::string shown = e2e::Shell("WINEDEBUG=-all wine '" + reader + "'");
      std::erase(shown, '\r');  // a Windows program's line end
      shown = e2e::Trim(shown);
      // Wine shows the root of the Linux tree as drive Z:.
      std::string windows = "Z:" + folder.string();
      std::replace(windows.begin(), windows.end(), '/', '\\');
      if (folder == nested) {
        EXPECT_EQ(shown.rfind("Writes into Z:\\tmp\\", 0), 0u) << shown;
        EXPECT_NE(shown.find("\\...\\"), std::string::npos) << shown;
        EXPECT_EQ(shown.substr(shown.size() - 7), "\\CAMERA") << shown;
      } else {
        EXPECT_EQ(shown, "Writes into " + windows);
      }
    }
    app.Click("Button3");
    EXPECT_EQ(app.WaitForExit(), 0);
  }
}

// Moved to a monitor of another density: a Windows program that links the window sends the
// message from inside its own process, since the message carries a pointer.
TEST_F(Card, LaysItselfOutAgainForANewDensity) {
  if (!e2e::UnderWine() || e2e::PixelsPerInch() != 96) {
    GTEST_SKIP() << "the Windows program, from 96 to 192 dots per inch";
  }
  const std::string test = fs::path(e2e::DvrsetupPath()).parent_path() / "dpi_change_test.exe";
  std::string report = e2e::Shell("cd '" + folder_.path() + "' && WINEDEBUG=-all wine '" + test +
                                  "' 2>&1; echo \"exit $?\"");
  std::erase(report, '\r');
  EXPECT_NE(report.find("all held\nexit 0"), std::string::npos) << report;
  EXPECT_EQ(FolderEntries(folder_.path()), kWritten);
}

// The window manager gets the icon in every size it has, for the title bar and the task switcher
// alike, though the window is drawn before it is sent. (The window manager puts an icon of its
// own on a window that has none, and Wine makes up sizes of its own.)
TEST_F(Card, CarriesItsIcon) {
  if (e2e::UnderWine()) {
    GTEST_SKIP() << "Wine chooses the sizes";
  }
  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  const std::string sizes =
      "xprop -id " + app.Window() + " _NET_WM_ICON | grep -o 'Icon ([0-9 x]*)'";
  const std::string all = "Icon (32 x 32)\nIcon (64 x 64)\nIcon (128 x 128)\n";
  std::string icon;
  EXPECT_TRUE(e2e::WaitUntil(30, [&] { return (icon = e2e::Shell(sizes)) == all; })) << icon;
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

// Not an assertion: a picture of the window for people to look at.
TEST_F(Card, Screenshot) {
  Dvrsetup app = Start();
  ASSERT_TRUE(app.WaitForWindow());
  app.WaitForClock();  // the first tick, within about a second
  const fs::path shots = fs::path(e2e::DvrsetupPath()).parent_path() / "screenshots";
  fs::create_directories(shots);
  const fs::path shot = shots / ("window-" + std::to_string(e2e::PixelsPerInch()) + ".png");
  e2e::Shell("import -window root '" + shot.string() + "' 2>/dev/null");
  EXPECT_TRUE(fs::exists(shot));
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

}  // namespace

namespace {

// The window in its user's language, as gettext's rules choose it; what it writes is the same in
// every language.
class UserLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::UnderWine()) {
      GTEST_SKIP() << "Linux's choice of a language";
    }
    e2e::EnsureXServer();
  }
  void EmptyFolder() const {
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      fs::remove_all(entry.path());
    }
  }
  static std::vector<std::string> In(const std::string& language) {
    return {"LANG=C.UTF-8", "LANGUAGE=" + language};
  }
  // Starts the program with `environment`, clicks, presses Create; returns the settings file.
  std::string Run(const std::vector<std::string>& environment,
                  const std::vector<std::string>& clicks) {
    Dvrsetup app({folder_.path(), false, environment});
    EXPECT_TRUE(app.WaitForWindow());
    for (const std::string& c : clicks) {
      app.Click(c);
    }
    app.Click("Button2");
    EXPECT_EQ(app.WaitForExit(), 0);
    return ReadFile(folder_.path() + "/setting.txt");
  }
  // What the window shows of a setting's label and its group's first option, once up.
  std::string Shows(const std::vector<std::string>& environment) {
    Dvrsetup app({folder_.path(), false, environment});
    EXPECT_TRUE(app.WaitForWindow());
    const e2e::Rect label = e2e::ControlRect("Label7");
    const e2e::Rect option = e2e::ControlRect("RadioButton16");
    std::string picture;
    // The window draws its first frame whole: once the option shows, so does the label.
    e2e::WaitUntil(10, [&] {
      return e2e::ShowsSomething(e2e::Picture(app.Window(), option)) &&
             e2e::ShowsSomething(e2e::Picture(app.Window(), label));
    });
    picture = e2e::Picture(app.Window(), label) + e2e::Picture(app.Window(), option);
    app.Click("Button3");
    EXPECT_EQ(app.WaitForExit(), 0);
    return picture;
  }
  testing_support::ScopedWorkingFolder folder_;
};

TEST_F(UserLanguage, TheSameClicksWriteTheSameBytesAndEachRestoresWhatAnotherWrote) {
  const std::vector<std::string> clicks = {"RadioButton16", "RadioButton22", "RadioButton25",
                                           "RadioButton3", "RadioButton20"};
  const std::string english = Run({}, clicks);
  EXPECT_EQ(english, camera::SettingsText({2, 1, 1, 1, 3, 0, 1, 1, 2}));
  for (const char* language : {"de", "ja"}) {
    EmptyFolder();
    EXPECT_EQ(Run(In(language), clicks), english) << language;
    EXPECT_EQ(ReadFile(folder_.path() + "/Save Config.txt"), english) << language;
  }
  // Written in Japanese above; restored in German, then in English, and written again unchanged.
  EXPECT_EQ(Run(In("de"), {}), english);
  EXPECT_EQ(Run({}, {}), english);
}

// gettext's rules, end to end: the locale of messages, and LANGUAGE's list where it is set; a name
// that is no language's is passed over, a region finds its language's catalogue, a plain C locale
// is English whatever LANGUAGE says.
TEST_F(UserLanguage, TheUsersListChoosesTheLanguage) {
  const std::string english = Shows({});
  const std::string german = Shows(In("de"));
  const std::string japanese = Shows(In("ja"));
  // Pictures compared, never printed.
  ASSERT_TRUE(german != english && japanese != english && japanese != german);
  const struct {
    std::vector<std::string> environment;
    const std::string& shown;
    const char* name;
  } cases[] = {
      {{"LANG=de_AT.UTF-8", "LANGUAGE="}, german, "de_AT"},
      {{"LANG=C.UTF-8", "LANGUAGE=xx:ja:de"}, japanese, "an unknown one first"},
      {{"LANG=C", "LANGUAGE=de"}, english, "C"},
      {{"LC_ALL=POSIX", "LANG=de_DE.UTF-8", "LANGUAGE=de"}, english, "POSIX"},
      {{"LANG=C.UTF-8", "LANGUAGE=../../de:/tmp/ja:ja"}, japanese, "paths"},
      {{"LANG=ja_JP.UTF-8", "LC_MESSAGES=de_DE.UTF-8", "LANGUAGE="}, german, "LC_MESSAGES"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Shows(c.environment) == c.shown) << c.name;
  }
}

// A catalogue where a path would reach: never read. And a language whose letters no installed
// face has falls back to the next one asked for, then to English.
TEST_F(UserLanguage, ANameIsNoPathAndALanguageWithoutItsLettersIsPassedOver) {
  const std::string english = Shows({});
  const std::string german = Shows(In("de"));
  const fs::path planted = fs::path(folder_.path()) / "x/LC_MESSAGES";
  fs::create_directories(planted);
  fs::copy_file(fs::path(e2e::DvrsetupPath()).parent_path() / "locale/de/LC_MESSAGES/dvrsetup.mo",
                planted / "dvrsetup.mo");
  ASSERT_TRUE(german != english);
  EXPECT_TRUE(Shows({"LANG=C.UTF-8",
                     "LANGUAGE=../../../../../../../../" + folder_.path() + "/x"}) == english);
  EXPECT_TRUE(Shows({"LANG=C.UTF-8", "LANGUAGE=" + folder_.path() + "/x"}) == english);
  fs::remove_all(folder_.path() + "/x");

  const std::string fonts = folder_.path() + "/fonts";
  fs::create_directories(fonts);
  const std::string onlyLatin = "FONTCONFIG_FILE=" + e2e::OnlyTheLayoutsFaces(fonts);
  EXPECT_TRUE(Shows({"LANG=C.UTF-8", "LANGUAGE=ja:de", onlyLatin}) == german);
  EXPECT_TRUE(Shows({"LANG=C.UTF-8", "LANGUAGE=ko", onlyLatin}) == english);
}

// Each language's window, for looking at: beside the others, at the screen's density.
TEST_F(UserLanguage, Screenshots) {
  const fs::path shots = fs::path(e2e::DvrsetupPath()).parent_path() / "screenshots";
  fs::create_directories(shots);
  for (const auto& entry :
       fs::directory_iterator(fs::path(e2e::DvrsetupPath()).parent_path() / "locale")) {
    const std::string language = entry.path().filename().string();
    Dvrsetup app({folder_.path(), false, In(language)});
    ASSERT_TRUE(app.WaitForWindow()) << language;
    app.WaitForClock();
    const fs::path shot =
        shots / ("window-" + language + "-" + std::to_string(e2e::PixelsPerInch()) + ".png");
    e2e::Shell("import -window root '" + shot.string() + "' 2>/dev/null");
    EXPECT_TRUE(fs::exists(shot)) << language;
    app.Click("Button3");
    EXPECT_EQ(app.WaitForExit(), 0) << language;
  }
}

}  // namespace

namespace {

// No display, or one that names no server: a launcher must see the start fail.
TEST(Startup, WithoutADisplayItSaysSoAndFails) {
  if (e2e::UnderWine()) {
    GTEST_SKIP() << "a Linux start-up";
  }
  for (const char* display : {"-u DISPLAY", "DISPLAY=:4711"}) {
    const std::string out = e2e::Shell("env " + std::string(display) + " '" + e2e::DvrsetupPath() +
                                       "' 2>&1; echo \"exit $?\"");
    EXPECT_EQ(out, "dvrsetup: Cannot open the display.\nexit 1\n") << display;
  }
}

}  // namespace

namespace {

using e2e::Dvrsetup;
using testing_support::ReadFile;
using testing_support::WriteFile;

class Restart : public ::testing::Test {
 protected:
  void SetUp() override { e2e::EnsureXServer(); }
  std::string Saved() const { return ReadFile(folder_.path() + "/Save Config.txt"); }
  // Starts the program, optionally clicks, presses a button; returns the settings file.
  std::string Run(const std::vector<std::string>& clicks, const std::string& button = "Button2") {
    Dvrsetup app({folder_.path(), false});
    EXPECT_TRUE(app.WaitForWindow());
    for (const std::string& c : clicks) {
      app.Click(c);
    }
    app.Click(button);
    EXPECT_EQ(app.WaitForExit(), 0);
    return ReadFile(folder_.path() + "/setting.txt");
  }
  testing_support::ScopedWorkingFolder folder_;
};

// Four runs check every option of every setting once: run k takes option k of each setting
// (the last one where a setting has fewer). Started again, the window shows the same choices:
// pressing Create at once writes the same bytes.
TEST_F(Restart, EveryOptionSurvivesARoundTrip) {
  for (std::size_t k = 0; k < 4; ++k) {
    std::vector<std::string> clicks;
    camera::Selection selection{};
    for (std::size_t s = 0; s < camera::kSettings.size(); ++s) {
      selection[s] = std::min(k, camera::kSettings[s].options.size() - 1);
      clicks.emplace_back(camera::kSettings[s].options[selection[s]].control);
    }
    const std::string first = Run(clicks);
    EXPECT_EQ(first, camera::SettingsText(selection)) << k;
    EXPECT_EQ(Run({}), first) << k;
    EXPECT_EQ(Saved(), first);
  }
}

// Whatever else the name refers to, the window opens (nothing blocks on it), with the defaults and
// without a message, and the buttons still write (replacing the name with a file).
TEST_F(Restart, ANameThatIsNoRegularFileHoldsNothingUp) {
  const std::string saved = folder_.path() + "/Save Config.txt";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(saved); }},
      {"a FIFO without a writer", [&] { ASSERT_EQ(mkfifo(saved.c_str(), 0644), 0); }},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/urandom", saved); }},
      {"a link to a terminal", [&] { fs::create_symlink("/dev/tty", saved); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(saved);
    c.make();
    Dvrsetup app({folder_.path(), false});
    ASSERT_TRUE(app.WaitForWindow()) << c.what;
    EXPECT_FALSE(app.ErrorBoxShown()) << c.what;
    app.Click("Button3");
    EXPECT_EQ(app.WaitForExit(), 0) << c.what;
  }
  if (e2e::UnderWine()) {
    return;  // Wine opens a FIFO that a file is moved onto, and waits; Windows has no FIFOs
  }
  fs::remove_all(saved);
  mkfifo(saved.c_str(), 0644);
  EXPECT_EQ(Run({}), camera::DefaultSettingsText());
  EXPECT_EQ(Saved(), camera::DefaultSettingsText());
}

TEST_F(Restart, AfterDefaultSettingTheDefaultsShow) {
  Run({"RadioButton3", "RadioButton16", "RadioButton25"});
  Run({"RadioButton1"}, "Button1");
  EXPECT_EQ(Run({}), camera::DefaultSettingsText());
}

// A saved file of ten lines: the box comes before the window; after OK the window opens with the
// five settings found before line 11 restored.
TEST_F(Restart, AShortFileIsReportedAndWhatWasFoundIsKept) {
  const std::string text = camera::SettingsText({0, 0, 2, 2, 3, 1, 1, 1, 2});
  WriteFile(folder_.path() + "/Save Config.txt", text.substr(0, text.find("\r\nAudioVol")));
  Dvrsetup app({folder_.path(), false});
  const auto message = app.WaitForErrorBox();
  ASSERT_TRUE(message.has_value());
  if (!e2e::UnderWine()) {
    EXPECT_EQ(*message, "List index out of bounds (11)");
  }
  EXPECT_FALSE(app.WaitForWindow(0.5)) << "the window showed before the error box was closed";
  app.DismissErrorBox();
  ASSERT_TRUE(app.WaitForWindow());
  app.Click("Button2");
  EXPECT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(folder_.path() + "/setting.txt"),
            camera::SettingsText({0, 0, 2, 2, 3, 0, 0, 0, 1}));
}

TEST_F(Restart, AnUnreadableFileGivesTheOpenError) {
  if (e2e::UnderWine()) {
    GTEST_SKIP() << "another user has no Wine prefix";
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "running as another user needs root";
  }
  WriteFile(folder_.path() + "/Save Config.txt", camera::SettingsText({0, 0, 0, 0, 3, 1, 1, 1, 0}));
  chmod((folder_.path() + "/Save Config.txt").c_str(), 0600);  // root's alone
  chmod(folder_.path().c_str(), 0777);
  Dvrsetup app({folder_.path(), /*unprivileged=*/true});
  const auto message = app.WaitForErrorBox();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(*message, "Cannot open file Save Config.txt.");
  app.DismissErrorBox();
  ASSERT_TRUE(app.WaitForWindow());
  app.Click("Button2");
  EXPECT_EQ(app.WaitForExit(), 0);
  // The window had the defaults: what was written says so.
  EXPECT_EQ(ReadFile(folder_.path() + "/setting.txt"), camera::DefaultSettingsText());
}

}  // namespace

namespace {

using e2e::Dvrsetup;

// Seconds since the epoch that a clock text names, read in the process's time zone.
std::time_t ClockSeconds(const std::string& text) {
  std::tm tm{};
  if (text.size() != 27 || text.substr(0, 7) != "       " ||
      strptime(text.c_str() + 7, "%Y:%m:%d  %H:%M:%S", &tm) == nullptr) {
    ADD_FAILURE() << "not a clock text: '" << text << "'";
    return 0;
  }
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class Clock : public ::testing::Test {
 protected:
  void SetUp() override { e2e::EnsureXServer(); }
  // The window shows, and the first tick, due within about a second, has come.
  static bool WaitForFirstTick(Dvrsetup& app) { return app.WaitForWindow() && app.WaitForClock(); }
  testing_support::ScopedWorkingFolder folder_;
};

// The field read back as text, through the clipboard, which Wine does not hand over here.
class ClockRead : public Clock {
 protected:
  void SetUp() override {
    if (e2e::UnderWine()) {
      GTEST_SKIP() << "the field is read through the clipboard";
    }
    Clock::SetUp();
  }
};

// What the clock field shows, as pixels: a picture of its area.
std::string FieldPicture(const std::string& window) {
  return e2e::Picture(window, e2e::ClockFieldInside());
}

// Seen, not read: the field's picture changes every second, and not between ticks.
TEST_F(Clock, TheFieldTurnsEverySecond) {
  using Steady = std::chrono::steady_clock;
  constexpr int kChanges = 5;
  Dvrsetup app({folder_.path()});
  ASSERT_TRUE(app.WaitForWindow());
  const std::string empty = FieldPicture(app.Window());
  // Pictures, twenty a second. One counts as what the field shows once two in a row agree:
  // a grab amid a redraw catches half of one.
  std::string previous, shown;
  Steady::time_point previousAt, filledAt, lastChangeAt;
  bool filled = false;
  int changes = 0, failedGrabs = 0;
  // A limit for a failure: on a loaded machine grabs come slowly, and fewer pairs agree.
  const auto deadline = Steady::now() + std::chrono::seconds(150);
  while (changes < kChanges && Steady::now() < deadline) {
    // Spaced, not back to back: grabs in a tight loop kept the X server and this process busy
    // on two processors, and a Wine program behind them drew its ticks minutes late.
    e2e::Sleep(50);
    const Steady::time_point at = Steady::now();
    const std::string picture = FieldPicture(app.Window());
    failedGrabs += picture.empty() ? 1 : 0;
    const bool agreed = !picture.empty() && picture == previous;
    const Steady::time_point firstSeen = agreed ? previousAt : at;
    previous = picture;
    previousAt = at;
    if (!agreed || picture == shown) {
      continue;
    }
    if (!filled) {
      if (picture != empty && e2e::ShowsSomething(picture)) {
        filled = true;
        filledAt = firstSeen;
        shown = picture;
      }
      continue;
    }
    shown = picture;
    lastChangeAt = firstSeen;
    ++changes;
  }
  EXPECT_EQ(failedGrabs, 0) << "no picture of the field";
  ASSERT_TRUE(filled) << "the field was never filled";
  ASSERT_EQ(changes, kChanges) << "the field stopped turning";
  // The field shows the current second, so it changes at most once a second boundary: the n-th
  // change shows a second n on from the first filled picture's, more than n - 1 seconds after
  // it, less one tick's lateness, which a loaded machine is allowed up to a second of.
  const double elapsed = std::chrono::duration<double>(lastChangeAt - filledAt).count();
  EXPECT_GT(elapsed, kChanges - 2)
      << "the field changed between ticks: " << kChanges << " changes in " << elapsed << " s";
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

// Filled a second after the window shows, the field then turns with the system clock's seconds:
// read at any moment it shows the second of that moment, never one late.
TEST_F(ClockRead, ShowsTheSystemClockToTheSecond) {
  Dvrsetup app({folder_.path()});
  ASSERT_TRUE(WaitForFirstTick(app));
  std::vector<std::time_t> seen;
  for (int i = 0; i < 4; ++i) {
    const double before = NowSeconds();
    const std::time_t shown = ClockSeconds(app.ClockField());
    const double after = NowSeconds();
    EXPECT_GE(static_cast<double>(shown), std::floor(before - 0.05)) << "a second late";
    EXPECT_LE(static_cast<double>(shown), after);
    seen.push_back(shown);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // spaces the samples
  }
  EXPECT_GT(seen.back(), seen.front()) << "the clock stood still";
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

TEST_F(ClockRead, TypedTextIsGoneAtTheNextTick) {
  Dvrsetup app({folder_.path()});
  ASSERT_TRUE(WaitForFirstTick(app));
  app.Click("Edit1");
  app.Key("End shift+Home");
  app.Type("hello");
  // A tick amid the typing leaves the keys after it behind the time ("...:38llo"): the next one,
  // after them all, clears them.
  std::string text;
  e2e::WaitUntil(5, [&] {
    text = app.ClockField();
    return text.find("hello") == std::string::npos && text.size() == 27;
  });
  EXPECT_EQ(text.find("hello"), std::string::npos) << text;
  ClockSeconds(text);
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

// Other zones and regional settings: the zone moves the hours, the form never changes.
TEST_F(ClockRead, FollowsTheZoneAndIgnoresTheRegion) {
  Dvrsetup app({folder_.path(), false, {"TZ=UTC-9", "LC_ALL=de_DE.UTF-8", "LANG=en_US.UTF-8"}});
  ASSERT_TRUE(WaitForFirstTick(app));
  const std::string text = app.ClockField();
  const std::time_t utc = std::time(nullptr);
  std::tm expected{};
  const std::time_t shifted = utc + 9 * 3600;
  gmtime_r(&shifted, &expected);
  std::tm shown{};
  ASSERT_NE(strptime(text.c_str() + 7, "%Y:%m:%d  %H:%M:%S", &shown), nullptr) << text;
  EXPECT_EQ(shown.tm_hour, expected.tm_hour) << text;
  EXPECT_EQ(shown.tm_mday, expected.tm_mday) << text;
  app.Click("Button2");
  EXPECT_EQ(app.WaitForExit(), 0);
  // The camera's clock is set in the same zone.
  const std::string time = testing_support::ReadFile(folder_.path() + "/settime.txt");
  EXPECT_EQ(std::stoi(time.substr(8, 2)), expected.tm_hour) << time;
}

// What Windows reads from the program file itself: the manifest (density per monitor, common
// controls 6, Windows 10 and 11, no elevation) and the version, read back from its resources.
TEST(WindowsProgram, CarriesItsManifestAndVersion) {
  if (!e2e::UnderWine()) {
    GTEST_SKIP() << "the resources of dvrsetup.exe";
  }
  e2e::EnsureXServer();  // and the Wine prefix of the test's own
  const fs::path folder = fs::path(e2e::DvrsetupPath()).parent_path();
  std::string resources =
      e2e::Shell("WINEDEBUG=-all wine '" + (folder / "read_resources.exe").string() + "' '" +
                 e2e::DvrsetupPath() + "'");
  std::erase(resources, '\r');
  for (const char* expected : {
           "<requestedExecutionLevel level=\"asInvoker\"",
           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
           ">PerMonitorV2</dpiAwareness>",
           ">true/pm</dpiAware>",
           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
           "fixed file version=1.0.0.0\n",
           "fixed product version=1.0.0.0\n",
           "FileVersion=1.0.0.0\n",
           "ProductVersion=1.0.0.0\n",
           "ProductName=DVR Setup\n",
           "FileDescription=DVR Setup: the settings and clock files for an action camera\n",
           "OriginalFilename=dvrsetup.exe\n",
           "LegalCopyright=Copyright (c) 2026 The dvrsetup developers. MIT licence.\n",
       }) {
    EXPECT_NE(resources.find(expected), std::string::npos) << expected << "\n" << resources;
  }
}

}  // namespace

namespace {

// The Linux program's files for each row of the web tests' table of clicks, left in
// DVR_PARITY_DIR (one folder a row, numbered from 1), for the page's files to be compared with.
TEST(WebParity, TheLinuxProgramWritesTheTable) {
  const char* out = std::getenv("DVR_PARITY_DIR");
  if (out == nullptr || e2e::UnderWine()) {
    GTEST_SKIP() << "only when the web tests ask for it (DVR_PARITY_DIR)";
  }
  e2e::EnsureXServer();
  std::ifstream table(DVR_SOURCE_DIR "/tests/web/clicks.txt");
  ASSERT_TRUE(table) << "no table of clicks";
  int row = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::string folder = std::string(out) + "/" + std::to_string(++row);
    fs::remove_all(folder);
    fs::create_directories(folder);
    e2e::Dvrsetup app({folder, false});
    ASSERT_TRUE(app.WaitForWindow()) << line;
    std::istringstream clicks(line);
    for (std::string control; clicks >> control;) {
      app.Click(control);
    }
    EXPECT_EQ(app.WaitForExit(), 0) << line;
    EXPECT_EQ(testing_support::FolderEntries(folder), kWritten) << line;
  }
  EXPECT_GT(row, 0);
}

}  // namespace
