// Choosing the camera's card from the window: real cards mounted where the desktop mounts them,
// the offer clicked, the system's folder chooser driven by keys, a card pulled while in use.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "camera/settings_text.h"
#include "fake_backend.h"
#include "listening.h"
#include "platform/posix/mounts.h"
#include "real_card.h"
#include "ui/folder_choice.h"
#include "x_session.h"

namespace {

using e2e::Dvrsetup;
using testing_support::FolderEntries;
using testing_support::ReadFile;
using testing_support::RealCard;
namespace fs = std::filesystem;

const std::string kOldSettings = camera::SettingsText({0, 0, 0, 0, 1, 1, 1, 1, 0});
const std::vector<std::string> kWritten = {"Save Config.txt", "settime.txt", "setting.txt"};

// The window's offer and the system's chooser, as a user reaches them.
class Choosing : public ::testing::Test {
 protected:
  // The choosers' carets hold still, in GTK 2's and in GTK 3's settings of the test's home: a
  // picture of a chooser then settles once what a key started is drawn.
  Choosing() {
    testing_support::WriteFile(home_.path() + "/.gtkrc-2.0", "gtk-cursor-blink = 0\n");
    fs::create_directories(home_.path() + "/gtk-3.0");
    testing_support::WriteFile(home_.path() + "/gtk-3.0/settings.ini",
                               "[Settings]\ngtk-cursor-blink = false\n");
  }
  // The first link under the notice, at its start.
  static e2e::Point FirstLink() {
    const e2e::Rect notice = e2e::ControlRect("Label12");
    return {notice.x + e2e::Scaled(12), notice.y + notice.h + notice.h / 2};
  }
  // The line of the first link, as pixels: it changes as soon as the offer does.
  static std::string OfferPicture(const Dvrsetup& app) {
    const e2e::Rect notice = e2e::ControlRect("Label12");
    return e2e::Picture(app.Window(), {notice.x, notice.y + notice.h, notice.w, notice.h});
  }
  // Waits for the offer to differ from `picture`; false if it never does.
  static bool OfferChangesFrom(const Dvrsetup& app, const std::string& picture) {
    return ChangesFrom([&] { return OfferPicture(app); }, picture);
  }
  // A change counts once it has held still for a while: a card's mount can be seen in steps, and
  // the offer redrawn between them, back to what it was for a moment.
  static bool ChangesFrom(const std::function<std::string()>& now, const std::string& picture) {
    using Steady = std::chrono::steady_clock;
    std::string last;
    Steady::time_point since;
    return e2e::WaitUntil(30, [&] {
      const std::string seen = now();
      if (seen == picture || seen != last) {
        last = seen;
        since = Steady::now();
        return false;
      }
      return Steady::now() - since >= std::chrono::milliseconds(300);
    });
  }
  // The notice, as pixels: it names the folder the files go into.
  static std::string NoticePicture(const Dvrsetup& app) {
    return e2e::Picture(app.Window(), e2e::ControlRect("Label12"));
  }
  // Waits for the notice to differ from `picture`: a folder chosen is entered.
  static bool NoticeChangesFrom(const Dvrsetup& app, const std::string& picture) {
    return ChangesFrom([&] { return NoticePicture(app); }, picture);
  }
  // Clicks the first link, and waits for the notice to name the folder it leads to.
  static bool EnterFirstOffered(Dvrsetup& app) {
    const std::string notice = NoticePicture(app);
    app.ClickAt(FirstLink());
    return NoticeChangesFrom(app, notice);
  }
  // Waits for a window to be the active one and drawn, as far as two pictures in a row agree.
  static bool ActiveAndDrawn(const std::string& window) {
    std::string last;
    return e2e::WaitUntil(30, [&] {
      if (!e2e::Active(window) || !e2e::HasKeyboard(window)) {
        return false;
      }
      const std::string now = WholePicture(window);
      const bool drawn = e2e::ShowsSomething(now) && now == last;
      last = now;
      return drawn;
    });
  }
  // Waits for a window's picture to differ from `picture` and then to hold still: what a key
  // started is drawn, and done.
  static bool ChangesAndSettles(const std::string& window, const std::string& picture) {
    return ChangesFrom([&] { return WholePicture(window); }, picture);
  }
  static std::string WholePicture(const std::string& window) {
    const auto [width, height] = e2e::WindowSize(window);
    return e2e::Picture(window, {0, 0, width, height});
  }
  // The folder chooser's window, once it shows.
  static std::string WaitForChooser(double seconds = 30) {
    std::string window;
    e2e::WaitUntil(seconds, [&window] {
      window = e2e::Trim(
          e2e::Shell("xdotool search --onlyvisible --name 'Choose the camera' 2>/dev/null | "
                     "head -n 1"));
      return !window.empty();
    });
    return window;
  }
  // Keys for a window once it takes them: active, and drawn (a chooser just mapped drops them).
  // Sent either way; false, and said, when the window never was: the keys then went elsewhere.
  [[nodiscard]] static testing::AssertionResult KeysTo(const std::string& window,
                                                       const std::string& keys) {
    e2e::Shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
    const bool ready = ActiveAndDrawn(window);
    const std::string focus = Focus();
    e2e::Shell("xdotool key --delay 40 " + keys);
    if (!ready) {
      return testing::AssertionFailure()
             << "'" << keys << "' went to a window that was never active and drawn; " << focus;
    }
    return testing::AssertionSuccess();
  }
  // Keys, and then what they change in the window, drawn and settled. A window that is not
  // running (a program descheduled on a busy machine) stays still and drawn, and takes keys
  // meanwhile: a paste, answered later, then loses to the key after it.
  [[nodiscard]] static testing::AssertionResult KeysAndWhatTheyDo(const std::string& window,
                                                                  const std::string& keys) {
    const std::string before = WholePicture(window);
    if (testing::AssertionResult sent = KeysTo(window, keys); !sent) {
      return sent;
    }
    if (!ChangesAndSettles(window, before)) {
      return testing::AssertionFailure() << "'" << keys << "' changed nothing in the window";
    }
    return testing::AssertionSuccess();
  }
  // Which window is active, and which has the keyboard, by their names: for a failure's message.
  static std::string Focus() {
    return "active: '" +
           e2e::Trim(e2e::Shell("xdotool getactivewindow getwindowname 2>/dev/null")) +
           "', keyboard: '" +
           e2e::Trim(e2e::Shell("xdotool getwindowfocus getwindowname 2>/dev/null")) + "'";
  }
  // The chooser from the keyboard: back from the first control is the last link, the chooser's.
  static std::string OpenChooser(Dvrsetup& app, double seconds = 30) {
    app.Key("shift+Tab Return");
    return WaitForChooser(seconds);
  }
  // Waits for the chooser to go; else says what held it: where the keys went, and what the
  // program was doing (a chooser that waits on the disk of a card gone bad takes no key).
  static testing::AssertionResult ChooserGone(Dvrsetup& app) {
    const auto gone = [] { return WaitForChooser(0).empty(); };
    if (e2e::WaitUntil(30, gone, app.Ended())) {
      return testing::AssertionSuccess();
    }
    if (const std::string ended = app.Ended()(); !ended.empty()) {
      return testing::AssertionFailure() << ended;
    }
    // Each thread's name, what it waits in, and its state, as "gmain:poll_schedule_timeout S".
    const std::string threads =
        e2e::Shell("for t in /proc/" + std::to_string(app.Pid()) +
                   "/task/*; do printf '%s:%s %s, ' \"$(cat $t/comm)\" \"$(cat $t/wchan)\" "
                   "\"$(awk '/^State/ {print $2}' $t/status)\"; done 2>/dev/null");
    return testing::AssertionFailure()
           << "the chooser stayed; " << Focus() << "; the program's threads: " << threads;
  }
  // The program in `folder`, with a home of the test's own: a chooser keeps its settings and
  // recent folders there, never in the user's.
  Dvrsetup Start(const std::string& folder, std::vector<std::string> environment = {}) const {
    for (const char* variable :
         {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME="}) {
      environment.push_back(variable + home_.path());
    }
    environment.push_back("GSETTINGS_BACKEND=memory");
    return Dvrsetup({folder, false, environment});
  }

  testing_support::ScopedWorkingFolder start_, home_;
};

class CardChoice : public Choosing {
 protected:
  void SetUp() override {
    if (e2e::UnderWine()) {
      GTEST_SKIP() << "Linux mounts";
    }
    if (const std::string why = RealCard::Unavailable(); !why.empty()) {
      GTEST_SKIP() << why;
    }
    e2e::EnsureXServer();
  }
  static std::string Name(const std::string& label) {
    return label + " " + std::to_string(getpid());
  }
};

// The camera's card comes first, before a stick; one click starts there, with what was saved
// on it, and the files go onto the card's image, nowhere else.
TEST_F(CardChoice, TheCamerasCardIsOfferedFirstAndOneClickStartsThere) {
  RealCard stick({.name = Name("STICK")});
  RealCard camera({.name = Name("CAMERA"), .cameraFiles = true, .savedSettings = kOldSettings});
  Dvrsetup app = Start(start_.path());
  ASSERT_TRUE(app.WaitForWindow());
  // For the eye: the offer under the notice.
  const fs::path shots = fs::path(e2e::DvrsetupPath()).parent_path() / "screenshots";
  fs::create_directories(shots);
  app.WaitForClock();  // the first tick
  e2e::Shell("import -window root '" +
             (shots / ("card-offer-" + std::to_string(e2e::PixelsPerInch()) + ".png")).string() +
             "' 2>/dev/null");
  EnterFirstOffered(app);
  app.Click("Button2");
  ASSERT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(camera.Entries(),
            (std::vector<std::string>{"DCIM", "Save Config.txt", "settime.txt", "setting.txt"}));
  EXPECT_EQ(camera.Read("setting.txt"), kOldSettings);
  EXPECT_EQ(camera.Read("Save Config.txt"), kOldSettings);
  EXPECT_TRUE(stick.Entries().empty());
  EXPECT_TRUE(FolderEntries(start_.path()).empty());
}

// Offered like any card; the write reports the card's refusal, and nothing is left anywhere.
TEST_F(CardChoice, AReadOnlyCardIsOfferedAndItsRefusalReported) {
  RealCard card({.name = Name("LOCKED"), .readOnly = true});
  Dvrsetup app = Start(start_.path());
  ASSERT_TRUE(app.WaitForWindow());
  EnterFirstOffered(app);
  app.Click("Button2");
  const auto message = app.WaitForErrorBox();
  ASSERT_TRUE(message.has_value());
  EXPECT_NE(message->find("Read-only file system"), std::string::npos) << *message;
  app.DismissErrorBox();
  EXPECT_TRUE(app.Running());
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
  EXPECT_TRUE(card.Entries().empty());
  EXPECT_TRUE(FolderEntries(start_.path()).empty());
}

// A card mounted while the window is open is offered within a second; once unmounted, the first
// link is the chooser's again.
TEST_F(CardChoice, CardsComingAndGoingWhileOpenChangeTheOffer) {
  Dvrsetup app = Start(start_.path());
  ASSERT_TRUE(app.WaitForWindow());
  const std::string chooseOnly = OfferPicture(app);
  RealCard card({.name = Name("LATE")});
  ASSERT_TRUE(OfferChangesFrom(app, chooseOnly)) << "the card was not offered";
  const std::string offered = OfferPicture(app);
  card.Unmount();
  ASSERT_TRUE(OfferChangesFrom(app, offered)) << "the card's offer stayed";
  app.ClickAt(FirstLink());
  const std::string chooser = WaitForChooser();
  ASSERT_FALSE(chooser.empty()) << "the card's offer stayed";
  ASSERT_TRUE(KeysTo(chooser, "Escape"));
  ASSERT_TRUE(ChooserGone(app));
  const std::string chooserAgain = OfferPicture(app);
  card.Mount();
  ASSERT_TRUE(OfferChangesFrom(app, chooserAgain)) << "the card came back and was not offered";
  EnterFirstOffered(app);
  EXPECT_TRUE(WaitForChooser(0).empty());
  app.Click("Button2");
  ASSERT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(card.Entries(), kWritten);
  EXPECT_TRUE(FolderEntries(start_.path()).empty());
}

// Cancel changes nothing; a folder typed into the chooser is started in, with its saved choices.
TEST_F(CardChoice, TheChooserByKeys) {
  testing_support::ScopedWorkingFolder chosen;
  testing_support::WriteFile(chosen.path() + "/Save Config.txt", kOldSettings);
  // No session bus, so no portal: GTK 2's chooser, which FLTK loads.
  Dvrsetup app = Start(start_.path(), {"DBUS_SESSION_BUS_ADDRESS="});
  ASSERT_TRUE(app.WaitForWindow());
  std::string chooser = OpenChooser(app);
  ASSERT_FALSE(chooser.empty());
  ASSERT_TRUE(KeysTo(chooser, "Escape"));
  ASSERT_TRUE(ChooserGone(app));
  EXPECT_TRUE(app.Running());
  app.Key("Return");  // the focus stayed on the link
  chooser = WaitForChooser();
  ASSERT_FALSE(chooser.empty());
  ASSERT_TRUE(KeysAndWhatTheyDo(chooser, "ctrl+l"));  // the location field
  // Pasted, not typed: on a busy machine the name completion ate typed characters.
  e2e::Shell("printf %s '" + chosen.path() + "/' | xsel -b -i");
  ASSERT_TRUE(KeysAndWhatTheyDo(chooser, "ctrl+v"));  // the name in it
  ASSERT_TRUE(KeysTo(chooser, "Return"));
  ASSERT_TRUE(ChooserGone(app));
  app.Click("Button2");
  ASSERT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(FolderEntries(chosen.path()), kWritten);
  EXPECT_EQ(ReadFile(chosen.path() + "/setting.txt"), kOldSettings);
  EXPECT_TRUE(FolderEntries(start_.path()).empty());
}

// Started on the card, only the chooser is offered. Pulled out while in use, the card's files
// are reported as not written, the window stays, and the card keeps what it had.
TEST_F(CardChoice, StartedOnTheCardWhichIsThenPulled) {
  RealCard card({.name = Name("PULLED"), .savedSettings = kOldSettings});
  Dvrsetup app = Start(card.Folder());
  ASSERT_TRUE(app.WaitForWindow());
  const std::string chooser = OpenChooser(app);
  ASSERT_FALSE(chooser.empty());
  ASSERT_TRUE(KeysTo(chooser, "Escape"));
  ASSERT_TRUE(ChooserGone(app));
  const std::string onCard = OfferPicture(app);
  card.Pull();
  ASSERT_TRUE(OfferChangesFrom(app, onCard))
      << "the pulled card's folder was still offered as the one in use";
  app.Click("Button2");
  const auto message = app.WaitForErrorBox();
  ASSERT_TRUE(message.has_value());
  EXPECT_NE(message->find("was not written completely"), std::string::npos) << *message;
  app.DismissErrorBox();
  EXPECT_TRUE(app.Running());
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(card.Entries(), std::vector<std::string>{"Save Config.txt"});
  EXPECT_EQ(card.Read("Save Config.txt"), kOldSettings);
}

// The desktop's portal, on a session bus of the test's own: the chooser comes from there, and
// the program's window stays drawn meanwhile.
class PortalChoice : public Choosing {
 protected:
  void SetUp() override {
    if (e2e::UnderWine()) {
      GTEST_SKIP() << "the Linux desktop's portal";
    }
    e2e::EnsureXServer();
    ASSERT_EQ(e2e::Shell("command -v dbus-daemon /usr/libexec/xdg-desktop-portal "
                         "/usr/libexec/xdg-desktop-portal-gtk >/dev/null && echo yes"),
              "yes\n")
        << "tools/setup.sh test installs dbus-daemon and the portal";
    address_ = "unix:path=" + bus_folder_.path() + "/bus";
    // The portal picks its GTK back end for a GNOME desktop.
    // Its services keep their settings in memory and their files in the test's home.
    bus_ = e2e::Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address_}, "",
                      {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=memory",
                       "HOME=" + home_.path(), "XDG_CONFIG_HOME=" + home_.path(),
                       "XDG_DATA_HOME=" + home_.path(), "XDG_CACHE_HOME=" + home_.path()});
    const std::string busSocket = bus_folder_.path() + "/bus";
    ASSERT_TRUE(e2e::WaitUntil(30, [&busSocket] { return testing_support::Listening(busSocket); }));
  }
  void TearDown() override {
    if (bus_ > 0) {
      // The bus and every service it started.
      kill(-bus_, SIGKILL);
      waitpid(bus_, nullptr, 0);
    }
    // The document portal mounts its file system in the test's home, and the mount outlives it:
    // for good where FUSE does not unmount it on its own. The home can only go without it.
    const std::string home = fs::weakly_canonical(home_.path()).string() + "/";
    const auto mountsInHome = [&home] {
      std::vector<std::string> points;
      for (const auto& mount : platform::posix::ParseMountInfo(ReadFile("/proc/self/mountinfo"))) {
        if (mount.mountPoint.starts_with(home)) {
          points.push_back(mount.mountPoint);
        }
      }
      return points;
    };
    for (const std::string& point : mountsInHome()) {
      if (umount2(point.c_str(), MNT_DETACH) != 0) {
        e2e::Shell("fusermount3 -u -z '" + point + "' 2>/dev/null");
      }
    }
    EXPECT_TRUE(mountsInHome().empty()) << "a portal's mount stayed in " << home;
  }

  testing_support::ScopedWorkingFolder bus_folder_;
  std::string address_;
  pid_t bus_ = -1;
};

TEST_F(PortalChoice, ThePortalsChooserByKeys) {
  testing_support::ScopedWorkingFolder chosen;
  const std::string folder = chosen.path() + "/a card folder";
  fs::create_directories(folder);
  testing_support::WriteFile(folder + "/Save Config.txt", kOldSettings);
  Dvrsetup app = Start(start_.path(), {"DBUS_SESSION_BUS_ADDRESS=" + address_});
  ASSERT_TRUE(app.WaitForWindow());
  const std::string notice = NoticePicture(app);
  // The bus starts the portal on the first request, and the portal its desktop's back end
  // before it takes its name: on a busy machine that alone takes a while.
  const std::string chooser = OpenChooser(app, 90);
  ASSERT_FALSE(chooser.empty());
  // Another process's: the program's own windows are its own process's.
  EXPECT_NE(e2e::Shell("xdotool getwindowpid " + chooser),
            e2e::Shell("xdotool getwindowpid " + app.Window()));
  ActiveAndDrawn(chooser);
  // Out of the recent files, which it may open on, to a folder; then the folder typed.
  const std::string before = WholePicture(chooser);
  ASSERT_TRUE(KeysTo(chooser, "alt+Home"));
  ChangesAndSettles(chooser, before);
  ASSERT_TRUE(KeysAndWhatTheyDo(chooser, "ctrl+l"));  // the location field
  // Pasted, not typed: on a busy machine the name completion ate typed characters.
  e2e::Shell("printf %s '" + folder + "' | xsel -b -i");
  ASSERT_TRUE(KeysAndWhatTheyDo(chooser, "ctrl+v"));  // the name, and what it completes to
  ASSERT_TRUE(KeysTo(chooser, "Return"));
  ASSERT_TRUE(ChooserGone(app));
  NoticeChangesFrom(app, notice);
  app.Click("Button2");
  ASSERT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(FolderEntries(folder), kWritten);
  EXPECT_EQ(ReadFile(folder + "/setting.txt"), kOldSettings);
  EXPECT_TRUE(FolderEntries(start_.path()).empty());
}

// Under Wine: a drive letter mapped to a folder and given the removable type, as Wine's drive
// settings do for a card reader; the system then says the drive is removable, with its label.
class WindowsCard : public Choosing {
 protected:
  void SetUp() override {
    if (!e2e::UnderWine()) {
      GTEST_SKIP() << "Windows drives";
    }
    e2e::EnsureXServer();
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr);
    drive_ = fs::path(prefix) / "dosdevices" / "e:";
    ASSERT_FALSE(fs::exists(fs::symlink_status(drive_))) << "drive E: is taken";
    fs::create_directories(card_.path() + "/DCIM");
    testing_support::WriteFile(card_.path() + "/.windows-label", "WCAM");
    testing_support::WriteFile(card_.path() + "/Save Config.txt", kOldSettings);
    fs::create_directory_symlink(card_.path(), drive_);
    Wine("reg add 'HKLM\\Software\\Wine\\Drives' /v e: /d floppy /f");
    // The drives are read when the server starts: the program must meet a new one, not this one
    // still ending, which on a busy machine outlives the wait of -k and is then killed.
    e2e::Shell("wineserver -k 2>/dev/null; wineserver -w 2>/dev/null");
  }
  void TearDown() override {
    if (!drive_.empty()) {
      std::error_code ignored;
      fs::remove(drive_, ignored);
      Wine("reg delete 'HKLM\\Software\\Wine\\Drives' /v e: /f");
      e2e::Shell("wineserver -k 2>/dev/null");
    }
  }
  static void Wine(const std::string& command) {
    e2e::Shell("WINEDEBUG=-all wine " + command + " >/dev/null 2>&1");
  }
  std::vector<std::string> CardFiles() {
    std::vector<std::string> files = FolderEntries(card_.path());
    std::erase(files, ".windows-label");
    return files;
  }

  testing_support::ScopedWorkingFolder card_;
  fs::path drive_;
};

TEST_F(WindowsCard, TheRemovableDriveIsOfferedAndOneClickStartsThere) {
  Dvrsetup app = Start(start_.path());
  ASSERT_TRUE(app.WaitForWindow());
  // Wine's window takes a click once it is the active one.
  e2e::WaitUntil(10, [&app] { return e2e::Active(app.Window()); });
  EnterFirstOffered(app);
  app.Click("Button2");
  ASSERT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(CardFiles(),
            (std::vector<std::string>{"DCIM", "Save Config.txt", "settime.txt", "setting.txt"}));
  EXPECT_EQ(ReadFile(card_.path() + "/setting.txt"), kOldSettings);
  EXPECT_TRUE(FolderEntries(start_.path()).empty());
}

// The common item dialog, picking folders, from the keyboard: the last link, then a folder typed.
TEST_F(WindowsCard, TheFolderDialogByKeys) {
  testing_support::ScopedWorkingFolder chosen;
  Dvrsetup app = Start(start_.path());
  ASSERT_TRUE(app.WaitForWindow());
  const std::string notice = NoticePicture(app);
  const std::string dialog = OpenChooser(app);
  ASSERT_FALSE(dialog.empty());
  ActiveAndDrawn(dialog);
  std::string windows = "Z:" + chosen.path();
  std::replace(windows.begin(), windows.end(), '/', '\\');
  e2e::Shell("xdotool windowactivate --sync " + dialog + " 2>/dev/null; xdotool type --delay 30 '" +
             windows + "'");
  ASSERT_TRUE(KeysTo(dialog, "Return"));
  ASSERT_TRUE(ChooserGone(app));
  NoticeChangesFrom(app, notice);
  app.Click("Button2");
  ASSERT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(FolderEntries(chosen.path()), kWritten);
  EXPECT_TRUE(FolderEntries(start_.path()).empty());
}

// Under Wine: drives plugged in and pulled out while the window is open. Wine's mount manager
// makes and removes them, and the test's helper sends every window the message Windows sends
// for them. What the window offers is read off its links.
class WindowsOffer : public Choosing {
 protected:
  void SetUp() override {
    if (!e2e::UnderWine()) {
      GTEST_SKIP() << "Windows drives";
    }
    e2e::EnsureXServer();
  }
  // A folder for a drive to show, with the volume label Wine gives the drive.
  std::string DriveFolder(const std::string& label) {
    const std::string folder = drives_.path() + "/" + label;
    fs::create_directories(folder);
    testing_support::WriteFile(folder + "/.windows-label", label);
    return folder;
  }
  static std::string Helper(const std::string& program) {
    return (fs::path(e2e::DvrsetupPath()).parent_path() / program).string();
  }
  // "plug LETTER TYPE FOLDER" or "pull LETTER", told to every window once done.
  static testing::AssertionResult Drive(const std::string& arguments) {
    const std::string said = e2e::Shell("WINEDEBUG=-all wine '" + Helper("drive_event.exe") + "' " +
                                        arguments + " 2>&1; echo \"exit $?\"");
    if (said.ends_with("exit 0\n")) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << arguments << ": " << said;
  }
  // The window's links under the notice, from left to right.
  static std::vector<std::string> Links() {
    std::string shown = e2e::Shell("WINEDEBUG=-all wine '" + Helper("read_notice.exe") + "' links");
    std::erase(shown, '\r');  // a Windows program's line end
    std::vector<std::string> links;
    for (std::size_t start = 0, end; (end = shown.find('\n', start)) != std::string::npos;
         start = end + 1) {
      links.push_back(shown.substr(start, end - start));
    }
    return links;
  }
  static std::string Notice() {
    return e2e::Shell("WINEDEBUG=-all wine '" + Helper("read_notice.exe") + "'");
  }
  // Waits for the window to offer `links`.
  static testing::AssertionResult Offers(const std::vector<std::string>& links) {
    std::vector<std::string> shown;
    if (e2e::WaitUntil(30, [&] { return (shown = Links()) == links; })) {
      return testing::AssertionSuccess();
    }
    testing::AssertionResult failure = testing::AssertionFailure() << "the window offers";
    for (const std::string& link : shown) {
      failure << " \"" << link << "\"";
    }
    return failure;
  }

  const std::string chooseCard_{ui::kChooseCard};
  testing_support::ScopedWorkingFolder drives_;
};

// Plugged in while the window is open, a card is offered; pulled out, its offer goes.
TEST_F(WindowsOffer, ARemovableDriveIsOfferedWhilePluggedIn) {
  const std::string card = DriveFolder("WCAM");
  Dvrsetup app = Start(start_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(Offers({chooseCard_}));
  ASSERT_TRUE(Drive("plug e removable '" + card + "'"));
  EXPECT_TRUE(Offers({"Use the card WCAM (E:\\)", chooseCard_}));
  ASSERT_TRUE(Drive("pull e"));
  EXPECT_TRUE(Offers({chooseCard_}));
}

// A disc and a network drive are no cards. The removable drive comes last: once it is offered,
// the window has looked at the other two.
TEST_F(WindowsOffer, OnlyARemovableDriveIsOffered) {
  Dvrsetup app = Start(start_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(Drive("plug f cdrom '" + DriveFolder("DISC") + "'"));
  ASSERT_TRUE(Drive("plug g network '" + DriveFolder("SHARE") + "'"));
  ASSERT_TRUE(Drive("plug e removable '" + DriveFolder("WCAM") + "'"));
  EXPECT_TRUE(Offers({"Use the card WCAM (E:\\)", chooseCard_}));
}

// Cancel in the folder dialog leaves the window as it was: no error box (which would take the
// window's clicks), the same folder and offer, and the files written there.
TEST_F(WindowsOffer, CancelInTheFolderDialogChangesNothing) {
  Dvrsetup app = Start(start_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(Offers({chooseCard_}));
  const std::string notice = Notice();
  ASSERT_TRUE(notice.starts_with("Writes into ")) << notice;
  const std::string dialog = OpenChooser(app);
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(KeysTo(dialog, "Escape"));
  ASSERT_TRUE(ChooserGone(app));
  EXPECT_TRUE(Offers({chooseCard_}));
  EXPECT_EQ(Notice(), notice);
  app.Click("Button2");
  const std::optional<int> exit = app.WaitForExit();
  EXPECT_FALSE(app.ErrorBoxShown()) << "Cancel raised an error box";
  ASSERT_EQ(exit, 0);
  EXPECT_EQ(FolderEntries(start_.path()), kWritten);
}

}  // namespace
