// What a real screen reader says of the Linux window: the real program and Orca on an
// accessibility bus of the test's own, with no speech synthesizer. Orca writes each utterance
// into its debug log, which the tests read as it grows. The buses serve every test of the
// program; each test has a program and an Orca of its own. Orca 48 remembers for a minute, by
// their addresses in its own memory, the objects of a program that has gone; the next program's
// objects come to lie at those addresses, and Orca takes them for gone too and says nothing of
// their focus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>

#include "bus_watch.h"
#include "fake_backend.h"
#include "listening.h"
#include "platform/translation.h"
#include "real_card.h"
#include "x_session.h"

namespace {

using e2e::Dvrsetup;
namespace fs = std::filesystem;

// Limits for a loaded two-core machine: they bound a failure, never a run.
constexpr double kOrcaStarts = 90;
constexpr double kSaid = 20;  // from what brings an utterance to it

// Orca's own hook for settings, run as it starts: no speech server (it would start
// speech-dispatcher, which can hang with no sound card), no braille, no sounds, no key echo (an
// echo cuts short what a key brings up); and its log written line by line.
constexpr const char* kCustomizations = R"(import orca.debug
import orca.settings
orca.settings.speechServerFactory = None
orca.settings.speechFactoryModules = []
orca.settings.enableBraille = False
orca.settings.enableSound = False
orca.settings.enableKeyEcho = False
orca.debug.debugLevel = orca.debug.LEVEL_INFO
if orca.debug.debugFile is not None:
    orca.debug.debugFile.reconfigure(line_buffering=True)
)";

// The utterances of an Orca debug log. An utterance's line is "[TIME - ]SPEECH OUTPUT: 'TEXT'",
// maybe followed by its voice ("{...}", "[{...}]"); a long one goes on over lines indented by 18
// spaces.
class SpeechLog {
 public:
  explicit SpeechLog(std::string path) : path_(std::move(path)) {}
  // Everything said so far, one entry an utterance: read on from where the last call stopped.
  const std::vector<std::string>& Said() {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(read_));
    std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Whole lines only: the rest is read again next time.
    const std::size_t end = more.rfind('\n');
    if (end == std::string::npos) {
      return said_;
    }
    read_ += end + 1;
    std::istringstream lines(more.substr(0, end + 1));
    for (std::string line; std::getline(lines, line);) {
      Take(line);
    }
    return said_;
  }

 private:
  void Take(const std::string& line) {
    static const std::string kMark = "SPEECH OUTPUT: '";
    if (open_) {
      if (line.rfind(std::string(18, ' '), 0) != 0) {
        open_ = false;  // not a continuation: the utterance was cut off
      } else {
        partial_ += "\n" + line.substr(18);
        Close();
        return;
      }
    }
    if (const std::size_t at = line.find(kMark); at != std::string::npos) {
      partial_ = line.substr(at + kMark.size());
      open_ = true;
      Close();
    }
  }
  // Ends the utterance when its closing quote, maybe followed by the voice, is there.
  void Close() {
    static const std::regex kEnd(R"(^([\s\S]*)'\s*(\[?\{.*\}\]?)?\s*(voice=\S+)?\s*$)");
    std::smatch m;
    if (std::regex_match(partial_, m, kEnd)) {
      said_.push_back(m[1]);
      open_ = false;
    }
  }
  std::string path_;
  std::size_t read_ = 0;
  std::vector<std::string> said_;
  std::string partial_;
  bool open_ = false;
};

// A session bus, the accessibility bus's launcher, the desktop's setting that a screen reader
// runs, and Orca, in a PID namespace of its own: it refuses to start beside another Orca of the
// same user anywhere on the machine, and whatever it starts ends with it.
class OrcaSession {
 public:
  // Empty when the buses run and say that a screen reader is wanted; else why not.
  std::string Start() {
    if (getuid() != 0) {
      return "a PID namespace of Orca's own needs root";
    }
    if (e2e::Shell("command -v orca unshare dbus-daemon gdbus >/dev/null && "
                   "test -x /usr/libexec/at-spi-bus-launcher && echo yes") != "yes\n") {
      return "tools/setup.sh test installs orca, at-spi2-core, dbus-daemon and libglib2.0-bin";
    }
    address_ = "unix:path=" + folder_.path() + "/bus";
    bus_ = e2e::Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address_}, "",
                      {"GSETTINGS_BACKEND=memory"});
    const std::string busSocket = folder_.path() + "/bus";
    if (!e2e::WaitUntil(30, [&busSocket] { return testing_support::Listening(busSocket); })) {
      return "the session bus did not start";
    }
    launcher_ = e2e::Spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, "",
                           {"DBUS_SESSION_BUS_ADDRESS=" + address_, "GSETTINGS_BACKEND=memory"});
    if (!e2e::WaitUntil(10, [this] {
          return e2e::Shell(OnBus("gdbus call --session --dest org.freedesktop.DBus "
                                  "--object-path /org/freedesktop/DBus --method "
                                  "org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null")) ==
                 "(true,)\n";
        })) {
      return "the accessibility bus did not start";
    }
    for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
      e2e::Shell(OnBus(std::string("gdbus call --session --dest org.a11y.Bus --object-path "
                                   "/org/a11y/bus --method org.freedesktop.DBus.Properties.Set "
                                   "org.a11y.Status ") +
                       property + " '<true>' >/dev/null"));
    }
    const std::string reply = e2e::Shell(
        OnBus("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
              "org.a11y.Bus.GetAddress 2>/dev/null"));  // "('unix:path=...',)"
    const std::size_t from = reply.find('\'') + 1;
    const std::string a11y = reply.substr(from, reply.find('\'', from) - from);
    if (from == 0 || a11y.empty()) {
      return "the accessibility bus has no address: " + reply;
    }
    a11yWatch_ = std::make_unique<testing_support::BusWatch>(a11y, "the accessibility bus");
    sessionWatch_ = std::make_unique<testing_support::BusWatch>(address_, "the session bus");
    for (const auto* watch : {a11yWatch_.get(), sessionWatch_.get()}) {
      if (!watch->Failed().empty()) {
        return watch->Failed();
      }
    }
    return {};
  }

  // What the program started now says comes from `app`: each wait for speech stops once the
  // program has ended, or a connection of its to a bus has closed.
  void Follow(Dvrsetup& app) {
    a11yWatch_->Follow(app.Pid());
    sessionWatch_->Follow(app.Pid());
    program_ = app.Ended();
  }

  // Why nothing more of the program can be said, or empty while it can.
  e2e::Cause Hopeless() {
    return [this]() -> std::string {
      if (orca_ > 0 && waitpid(orca_, nullptr, WNOHANG) == orca_) {
        orca_ = -1;
        orcaEnded_ = true;
      }
      if (orcaEnded_) {
        return "Orca ended; the end of its log:\n" +
               e2e::Shell("tail -n 20 '" + logPath_ + "' 2>&1");
      }
      for (const e2e::Cause& cause : {program_, a11yWatch_->Closed(), sessionWatch_->Closed()}) {
        if (std::string why = cause ? cause() : ""; !why.empty()) {
          return why;
        }
      }
      return {};
    };
  }

  // A new Orca, with nothing remembered, in place of the one before; empty when it listens, else
  // why it does not.
  std::string Listen() {
    StopOrca();
    program_ = nullptr;
    orcaEnded_ = false;
    ++orcas_;
    const std::string prefs = folder_.path() + "/orca-" + std::to_string(orcas_);
    fs::create_directories(prefs);
    testing_support::WriteFile(prefs + "/orca-customizations.py", kCustomizations);
    const std::string log = prefs + ".log";
    logPath_ = log;
    log_ = std::make_unique<SpeechLog>(log);
    orca_ = e2e::Spawn({"unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "orca", "-u",
                        prefs, "--debug-file", log},
                       "", {"DBUS_SESSION_BUS_ADDRESS=" + address_, "GSETTINGS_BACKEND=memory"});
    // It says so once it listens.
    bool ended = false;
    const bool listens = e2e::WaitUntil(kOrcaStarts, [&] {
      ended = waitpid(orca_, nullptr, WNOHANG) == orca_;
      const std::vector<std::string>& said = Said();
      return ended || std::find(said.begin(), said.end(), "Screen reader on.") != said.end();
    });
    if (ended || !listens) {
      if (ended) {
        orca_ = -1;
      }
      return std::string(ended ? "Orca ended" : "Orca did not start") + " within " +
             std::to_string(int(kOrcaStarts)) + " s; the end of its log:\n" +
             e2e::Shell("tail -n 20 '" + log + "' 2>&1");
    }
    if (testing_support::ReadFile(log).find("SPEECH: Using speech server") != std::string::npos) {
      return "Orca started a speech server despite its settings";
    }
    return {};
  }

  void StopOrca() {
    if (orca_ > 0) {
      kill(-orca_, SIGKILL);
      waitpid(orca_, nullptr, 0);
      orca_ = -1;
    }
  }

  // Everything it started, pass or fail.
  ~OrcaSession() {
    StopOrca();
    for (pid_t group : {launcher_, bus_}) {
      if (group > 0) {
        kill(-group, SIGKILL);
        waitpid(group, nullptr, 0);
      }
    }
  }

  std::string OnBus(const std::string& command) const {
    return "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' " + command;
  }
  const std::string& Address() const { return address_; }

  const std::vector<std::string>& Said() { return log_->Said(); }
  // Waits for an utterance at `from` or after that `heard` takes; its place, or nothing.
  std::optional<std::size_t> WaitFor(std::size_t from,
                                     const std::function<bool(const std::string&)>& heard,
                                     double seconds = kSaid) {
    std::optional<std::size_t> found;
    e2e::WaitUntil(
        seconds,
        [&] {
          const std::vector<std::string>& said = Said();
          for (std::size_t i = from; i < said.size(); ++i) {
            if (heard(said[i])) {
              found = i;
              return true;
            }
          }
          return false;
        },
        Hopeless());
    return found;
  }
  static std::function<bool(const std::string&)> Has(const std::string& text) {
    return [text](const std::string& said) { return said.find(text) != std::string::npos; };
  }

 private:
  testing_support::ScopedWorkingFolder folder_;
  std::string address_, logPath_;
  int orcas_ = 0;  // started so far
  pid_t bus_ = -1, launcher_ = -1, orca_ = -1;
  bool orcaEnded_ = false;
  std::unique_ptr<SpeechLog> log_;
  std::unique_ptr<testing_support::BusWatch> a11yWatch_,
      sessionWatch_;    // the program's connections
  e2e::Cause program_;  // whether it has ended
};

// The buses for the whole program.
class OrcaEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!e2e::UnderWine()) {
      e2e::EnsureXServer();
      session = std::make_unique<OrcaSession>();
      why = session->Start();
    }
  }
  void TearDown() override { session.reset(); }
  static inline std::unique_ptr<OrcaSession> session;
  static inline std::string why;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OrcaEnvironment);

class Orca : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::UnderWine()) {
      GTEST_SKIP() << "the Linux window's bridge; on Windows the system's controls speak";
    }
    ASSERT_TRUE(OrcaEnvironment::why.empty()) << OrcaEnvironment::why;
    session_ = OrcaEnvironment::session.get();
    const std::string why = session_->Listen();
    ASSERT_TRUE(why.empty()) << why;
  }

  // The program in `folder`, once Orca has spoken the focus it starts with: the first group's
  // checked option. From then on, what is said is the test's.
  Dvrsetup Start(const std::string& folder, std::vector<std::string> environment = {}) {
    const std::size_t before = Said().size();
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + session_->Address());
    Dvrsetup app({folder, false, environment});
    session_->Follow(app);
    EXPECT_TRUE(app.WaitForWindow());
    EXPECT_TRUE(session_->WaitFor(before, OrcaSession::Has("selected radio button"), 60))
        << Since(before);
    return app;
  }
  static const std::vector<std::string>& Said() { return session_->Said(); }
  // Waits for `texts` to be said in this order, at `from` or after; true when they were.
  static bool SaysInOrder(std::size_t from, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      const auto at = session_->WaitFor(from, OrcaSession::Has(text));
      if (!at) {
        return false;
      }
      from = *at + 1;
    }
    return true;
  }
  // What was said from `from` on, for a failure's message.
  static std::string Since(std::size_t from) {
    std::string text = "said:";
    const std::vector<std::string>& said = Said();
    for (std::size_t i = from; i < said.size(); ++i) {
      text += "\n  '" + said[i] + "'";
    }
    return text;
  }
  static void Close(Dvrsetup& app) {
    app.Click("Button3");
    EXPECT_EQ(app.WaitForExit(), 0);
  }

  static inline OrcaSession* session_ = nullptr;
  testing_support::ScopedWorkingFolder card_;
};

// Where the files go is said as the window comes up, after its first focus; and again once a
// card is chosen, after the link the focus is then on.
TEST_F(Orca, SaysWhereTheFilesGo) {
  const std::size_t from = Said().size();
  Dvrsetup app = Start(card_.path());
  EXPECT_TRUE(SaysInOrder(from, {"Middle", "Writes into " + card_.path()})) << Since(from);
  if (const std::string why = testing_support::RealCard::Unavailable(); !why.empty()) {
    Close(app);
    GTEST_SKIP() << "no card to choose: " << why;
  }
  testing_support::RealCard card({.name = "SPOKEN " + std::to_string(getpid())});
  // The card's link, offered first: back from the first control are the links, the last first.
  const std::size_t offered = Said().size();
  app.Key("shift+Tab shift+Tab");
  ASSERT_TRUE(SaysInOrder(offered, {"Use the card "})) << Since(offered);
  const std::size_t chosen = Said().size();
  app.Key("Return");
  EXPECT_TRUE(SaysInOrder(chosen, {" link", "Writes into " + card.Folder()})) << Since(chosen);
  Close(app);
}

// Tab onto the clock field says its label and the time it shows.
TEST_F(Orca, TabOntoTheClockSaysTheTime) {
  Dvrsetup app = Start(card_.path());
  // Onto the field from the control before it, as far as Tab goes from the first focus: the
  // field's place in the order is the layout's.
  const std::string before = "Frequency of Optical Source panel";
  bool reached = false;
  for (int control = 0; control < 15 && !reached; ++control) {
    const std::size_t tabbed = Said().size();
    app.Key("Tab");
    // Each control before the field is an option or a button, said last.
    ASSERT_TRUE(session_->WaitFor(tabbed, OrcaSession::Has("button"))) << Since(tabbed);
    reached = session_->WaitFor(tabbed, OrcaSession::Has(before), 0).has_value();
  }
  ASSERT_TRUE(reached);
  const std::size_t from = Said().size();
  app.Key("Tab");
  ASSERT_TRUE(SaysInOrder(from, {"Date&Time Sync."})) << Since(from);
  // The time as the field shows it: "       2026:12:17  18:26:55".
  static const std::regex kTime(R"(\d{4}:\d\d:\d\d  \d\d:\d\d:\d\d)");
  const auto time = [](const std::string& said) { return std::regex_search(said, kTime); };
  EXPECT_TRUE(session_->WaitFor(from, time)) << Since(from);
  Close(app);
}

// The error box is said whole as it comes up: its title, its message and its button.
TEST_F(Orca, TheErrorBoxIsSaidWhole) {
  fs::create_directory(card_.path() + "/setting.txt");  // no file can be written in its place
  Dvrsetup app = Start(card_.path());
  const std::size_t from = Said().size();
  app.Click("Button2");
  const auto text = app.WaitForErrorBox();
  ASSERT_TRUE(text.has_value());
  // Its lines as one: a screen reader may break a message into utterances where it likes.
  const auto flat = [](std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    for (std::size_t at; (at = s.find("  ")) != std::string::npos;) {
      s.erase(at, 1);
    }
    return s;
  };
  const bool whole = e2e::WaitUntil(
      kSaid,
      [&] {
        std::string said;
        for (std::size_t i = from; i < Said().size(); ++i) {
          said += Said()[i] + " ";
        }
        said = flat(said);
        const std::size_t title = said.find("dvrsetup");
        const std::size_t message = said.find(flat(*text), title == std::string::npos ? 0 : title);
        const std::size_t ok = said.find("OK", message);
        return title != std::string::npos && message != std::string::npos &&
               ok != std::string::npos && said.find("button", ok) != std::string::npos;
      },
      session_->Hopeless());
  EXPECT_TRUE(whole) << "the message: " << *text << "\n" << Since(from);
  app.DismissErrorBox();
  Close(app);
}

// Return on an option leaves the focus there: the arrow after it moves from the same option.
TEST_F(Orca, ReturnOnAnOptionKeepsTheFocus) {
  Dvrsetup app = Start(card_.path());  // on Image Quality's "Middle"
  const std::size_t from = Said().size();
  app.Key("Return Right");
  const auto checked = session_->WaitFor(from, OrcaSession::Has("selected radio button"));
  ASSERT_TRUE(checked) << Since(from);
  // Without the full stops, which Orca's releases place differently.
  std::string said;
  for (std::size_t i = from; i <= *checked; ++i) {
    said += (said.empty() ? "" : " ") + Said()[i];
  }
  std::erase(said, '.');
  EXPECT_EQ(said, "Low selected radio button");
  Close(app);
}

// Where Am I, an Orca command, on an option names its group, the option and its place.
TEST_F(Orca, WhereAmINamesTheOption) {
  Dvrsetup app = Start(card_.path());  // on Image Quality's "Middle"
  const std::size_t from = Said().size();
  app.Key("KP_Enter");
  EXPECT_TRUE(SaysInOrder(from, {"Image Quality", "Middle", "2 of 3"})) << Since(from);
  Close(app);
}

// In the user's language, the group and the option are said in it: the window's names are its
// translated captions.
TEST_F(Orca, SpeaksTheWindowsLanguage) {
  std::ifstream file(
      fs::path(e2e::DvrsetupPath()).parent_path() / "locale/de/LC_MESSAGES/dvrsetup.mo",
      std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
  const auto german = platform::Catalogue::Read(bytes);
  ASSERT_TRUE(german);
  const auto group = german->Find("Image Quality");
  const auto option = german->Find("Middle");
  ASSERT_TRUE(group && option);
  Dvrsetup app = Start(card_.path(), {"LANG=C.UTF-8", "LANGUAGE=de"});
  const std::size_t from = Said().size();
  app.Key("KP_Enter");
  EXPECT_TRUE(SaysInOrder(from, {std::string(*group), std::string(*option), "2 of 3"}))
      << Since(from);
  Close(app);
}

// Flat review reads the window line by line, up from the focus to the notice.
TEST_F(Orca, FlatReviewReadsTheNotice) {
  Dvrsetup app = Start(card_.path());
  std::size_t from = Said().size();
  app.Key("KP_Subtract");
  ASSERT_TRUE(session_->WaitFor(from, OrcaSession::Has("flat review"))) << Since(from);
  const std::size_t entered = Said().size();
  const std::string notice = "Writes into " + card_.path();
  // A line up at a time, each said before the next key: fewer lines than this lie above.
  for (int line = 0; line < 15 && !session_->WaitFor(entered, OrcaSession::Has(notice), 0);
       ++line) {
    from = Said().size();
    app.Key("KP_Home");
    if (!session_->WaitFor(from, [](const std::string&) { return true; })) {
      break;
    }
  }
  EXPECT_TRUE(session_->WaitFor(entered, OrcaSession::Has(notice), 0)) << Since(entered);
  Close(app);
}

}  // namespace
