// What a screen reader reads of the Linux window: the real program on a real accessibility bus
// (a session bus of the test's own, at-spi-bus-launcher and the registry), read with pyatspi.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "Unit1.h"
#include "camera/catalogue.h"
#include "camera/settings_text.h"
#include "fake_backend.h"
#include "listening.h"
#include "platform/strings.h"
#include "ui/notice.h"
#include "x_session.h"

namespace {

using e2e::Dvrsetup;
namespace fs = std::filesystem;

const camera::Selection kSaved = {0, 0, 2, 2, 3, 1, 1, 1, 2};

struct Line {
  int depth;
  std::string role, name, states = {}, relations = {}, text = {}, id = {}, extents = {};
  friend bool operator==(const Line& a, const Line& b) {
    return a.depth == b.depth && a.role == b.role && a.name == b.name;
  }
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << line.depth << " " << line.role << " '" << line.name << "'";
}

// The tree less the links that offer cards, which depend on the machine's.
std::vector<Line> WithoutCards(std::vector<Line> lines) {
  std::erase_if(lines, [](const Line& line) {
    return line.role == "link" && line.name.rfind("Use the card ", 0) == 0;
  });
  return lines;
}

// gtest shows only the start of a long list: the first line that differs says more.
void PrintTo(const std::vector<Line>& lines, std::ostream* out) {
  *out << lines.size() << " lines, the last " << (lines.empty() ? Line{} : lines.back());
}

// The window as the stored layout lays it out, with no saved settings read.
struct LaidOut {
  LaidOut() { scoped.app().CreateForm(form); }
  // The label that names a control, as a label names the control it is for.
  std::string LabelFor(const TControl& control) const {
    for (const auto& c : form->Components()) {
      if (auto* label = dynamic_cast<TLabel*>(c.get());
          label && label->FocusControl == control.Name) {
        return label->DisplayText();
      }
    }
    return {};
  }
  testing_support::ScopedApplication scoped;
  testing_support::ScopedWorkingFolder empty;
  TForm1* form = nullptr;
};

// The tree a screen reader should read, from the stored layout alone: each control as what it
// is, named by its caption, a group and the clock field by the label that names them.
// The notice names the folder the program runs in.
std::vector<Line> Expected(const std::string& folder) {
  const LaidOut laid;
  std::vector<Line> lines = {{0, "application", "dvrsetup"}, {1, "frame", laid.form->Caption()}};
  std::function<void(const TWinControl&, int)> walk = [&](const TWinControl& parent, int depth) {
    for (TControl* c : parent.Controls()) {
      if (auto* label = dynamic_cast<TLabel*>(c)) {
        lines.push_back(
            {depth, "label",
             label == laid.form->Label12 ? "Writes into " + folder : label->DisplayText()});
      } else if (auto* box = dynamic_cast<TGroupBox*>(c)) {
        lines.push_back({depth, "panel", laid.LabelFor(*c)});
        walk(*box, depth + 1);
      } else if (dynamic_cast<TRadioButton*>(c) != nullptr) {
        lines.push_back({depth, "radio button", platform::WithoutAccelerators(c->Caption())});
      } else if (dynamic_cast<TButton*>(c) != nullptr) {
        lines.push_back({depth, "push button", platform::WithoutAccelerators(c->Caption())});
      } else if (dynamic_cast<TEdit*>(c) != nullptr) {
        lines.push_back({depth, "text", laid.LabelFor(*c)});
      } else if (dynamic_cast<TImage*>(c) != nullptr) {
        lines.push_back({depth, "image", ""});
      }
    }
  };
  walk(*laid.form, 2);
  // The links under the notice, the system's folder chooser's last; a card mounted on this
  // machine has one before it.
  lines.push_back({2, "link", "Choose the camera\u2019s card\u2026"});
  return lines;
}

// "Group: option" for each setting's option in `selection`, sorted.
std::vector<std::string> CheckedOf(const camera::Selection& selection) {
  const LaidOut laid;
  std::vector<std::string> checked;
  for (std::size_t s = 0; s < camera::kSettingCount; ++s) {
    const auto* radio = dynamic_cast<TControl*>(
        laid.form->FindComponent(camera::kSettings[s].options[selection[s]].control));
    checked.push_back(laid.LabelFor(*radio->Parent()) + ": " +
                      platform::WithoutAccelerators(radio->Caption()));
  }
  std::sort(checked.begin(), checked.end());
  return checked;
}

class ScreenReader : public ::testing::Test {
 protected:
  void SetUp() override {
    Prepare();
    if (!HasFatalFailure() && !IsSkipped()) {
      StartBus(true);
      StartLauncher({});
    }
  }
  // The X server, and the tools at hand.
  void Prepare() {
    if (e2e::UnderWine()) {
      GTEST_SKIP() << "the Linux window's bridge; on Windows the system's controls speak";
    }
    e2e::EnsureXServer();
    ASSERT_EQ(e2e::Shell("command -v dbus-daemon gdbus /usr/libexec/at-spi-bus-launcher >/dev/null "
                         "&& /usr/bin/python3 -c 'import pyatspi' && echo yes"),
              "yes\n")
        << "tools/setup.sh test installs dbus-daemon, at-spi2-core, libglib2.0-bin and pyatspi";
  }
  // A session bus of the test's own; `services` as a desktop's, which starts the accessibility
  // bus's launcher when it is first asked for, or none. What it starts keeps its settings in
  // memory: a launcher it starts must neither read the user's accessibility setting nor store
  // the tests' own.
  void StartBus(bool services) {
    address_ = "unix:path=" + folder_.path() + "/bus";
    if (services) {
      bus_ = e2e::Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address_}, "",
                        {"GSETTINGS_BACKEND=memory"});
    } else {
      const std::string config = folder_.path() + "/bus.conf";
      testing_support::WriteFile(
          config, "<busconfig><type>session</type><listen>" + address_ +
                      "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                      "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
      bus_ = e2e::Spawn({"dbus-daemon", "--nofork", "--config-file=" + config});
    }
    const std::string busSocket = folder_.path() + "/bus";
    ASSERT_TRUE(e2e::WaitUntil(30, [&busSocket] { return testing_support::Listening(busSocket); }));
  }
  void StartLauncher(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"};
    argv.insert(argv.end(), options.begin(), options.end());
    // Its setting in memory: nothing of the user's desktop settings is read or changed.
    launcher_ =
        e2e::Spawn(argv, "", {"DBUS_SESSION_BUS_ADDRESS=" + address_, "GSETTINGS_BACKEND=memory"});
    // Asked whether the launcher is there, not for its address: a call to it would start a
    // second launcher of the bus's own, which may win the name.
    ASSERT_TRUE(e2e::WaitUntil(10, [this] {
      return e2e::Shell(OnBus("gdbus call --session --dest org.freedesktop.DBus --object-path "
                              "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                              "org.a11y.Bus 2>/dev/null")) == "(true,)\n";
    }));
  }
  void TearDown() override {
    for (const std::string& pid : listeners_) {
      e2e::Shell("kill -KILL " + pid + " 2>/dev/null");
    }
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
  // What the desktop's accessibility setting does when a screen reader is turned on.
  void Enable(bool enabled) {
    e2e::Shell(OnBus(std::string("gdbus call --session --dest org.a11y.Bus --object-path "
                                 "/org/a11y/bus --method org.freedesktop.DBus.Properties.Set "
                                 "org.a11y.Status IsEnabled '<") +
                     (enabled ? "true" : "false") + ">' >/dev/null"));
  }
  // Starts writing the events the program tells into `file`, in the background, until the test
  // ends (a slow machine must not outlast it); returns the listener's process id once it listens.
  std::string Listen(const std::string& file) {
    const std::string pid = e2e::Trim(
        e2e::Shell(OnBus("/usr/bin/python3 '" DVR_SOURCE_DIR "/tests/atspi_events.py' 600 > '" +
                         file + "' 2>/dev/null & echo $!")));
    listeners_.push_back(pid);
    EXPECT_TRUE(e2e::WaitUntil(10, [&] {
      return testing_support::ReadFile(file).find("listening") != std::string::npos;
    })) << "the listener did not start";
    return pid;
  }
  // Waits for `events` to hold `line`: the listener writes one line an event.
  static bool Told(const std::string& events, const std::string& line, double seconds = 10) {
    return e2e::WaitUntil(
        seconds, [&] { return testing_support::ReadFile(events).find(line) != std::string::npos; });
  }
  Dvrsetup Start(const std::string& folder) {
    return Dvrsetup({folder, false, {"DBUS_SESSION_BUS_ADDRESS=" + address_}});
  }
  // The program's tree as pyatspi reads it; empty when it is not on the bus within `seconds`.
  std::vector<Line> Tree(double seconds = 10) const {
    std::istringstream text(
        e2e::Shell(OnBus("/usr/bin/python3 '" DVR_SOURCE_DIR "/tests/atspi_tree.py' " +
                         std::to_string(seconds) + " 2>/dev/null")));
    std::vector<Line> lines;
    for (std::string row; std::getline(text, row);) {
      std::vector<std::string> fields;
      std::istringstream cells(row);
      for (std::string cell; std::getline(cells, cell, '\t');) {
        fields.push_back(cell);
      }
      fields.resize(8);
      for (std::string* escaped : {&fields[2], &fields[5]}) {  // a name's and a text's line feeds
        for (std::size_t at; (at = escaped->find("\\n")) != std::string::npos;) {
          escaped->replace(at, 2, "\n");
        }
      }
      lines.push_back({std::atoi(fields[0].c_str()), fields[1], fields[2], fields[3], fields[4],
                       fields[5], fields[6], fields[7]});
    }
    return lines;
  }
  // What atspi_text.py answers of the object ("ROLE:NAME") to each query, in turn; with
  // `digits`, each digit of a text reads 9.
  std::vector<std::string> TextAnswers(const std::string& object,
                                       const std::vector<std::string>& queries,
                                       bool digits = false) const {
    const auto quoted = [](const std::string& argument) {
      std::string q = "'";
      for (const char c : argument) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
      }
      return q + "'";
    };
    std::string command = "/usr/bin/python3 '" DVR_SOURCE_DIR "/tests/atspi_text.py'";
    command += digits ? " --digits " : " ";
    command += quoted(object);
    for (const std::string& query : queries) {
      command += " " + quoted(query);
    }
    std::istringstream out(e2e::Shell(OnBus(command + " 2>&1")));
    std::vector<std::string> answers;
    for (std::string line; std::getline(out, line);) {
      answers.push_back(line);
    }
    return answers;
  }
  // Each query's answer as `rows` have it.
  void ExpectAnswers(const std::string& object,
                     const std::vector<std::pair<std::string, std::string>>& rows,
                     bool digits = false) const {
    std::vector<std::string> queries, expected;
    for (const auto& [query, answer] : rows) {
      queries.push_back(query);
      expected.push_back(query + "\t" + answer);
    }
    EXPECT_EQ(TextAnswers(object, queries, digits), expected) << object;
  }
  static std::vector<std::string> Checked(const std::vector<Line>& tree) {
    std::vector<std::string> checked;
    std::string group;
    for (const Line& line : tree) {
      if (line.role == "panel") {
        group = line.name;
      } else if (line.role == "radio button" && line.states.find("checked") != std::string::npos) {
        checked.push_back(group + ": " + line.name);
      }
    }
    std::sort(checked.begin(), checked.end());
    return checked;
  }
  testing_support::ScopedWorkingFolder folder_;
  std::string address_;
  pid_t bus_ = -1, launcher_ = -1;
  std::vector<std::string> listeners_;
};

// Every control as what it is, named as the layout names it, in the layout's order; the labels
// name their groups and the clock field; each group's radios are one group.
TEST_F(ScreenReader, ReadsTheWindowAsTheLayoutHasIt) {
  Enable(true);
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  // The clock's first tick comes up to a second and a half after start; its time is awaited.
  std::vector<Line> tree;
  const auto ticked = [&tree] {
    return std::any_of(tree.begin(), tree.end(),
                       [](const Line& line) { return line.role == "text" && !line.text.empty(); });
  };
  e2e::WaitUntil(10, [&] {
    tree = Tree();
    return ticked();
  });
  ASSERT_FALSE(tree.empty()) << "the program is not on the accessibility bus";
  EXPECT_EQ(WithoutCards(tree), Expected(folder_.path()));
  for (const Line& line : tree) {
    SCOPED_TRACE(line.name);
    if (line.role == "panel" || line.role == "text") {
      EXPECT_EQ(line.relations, "labelled_by:" + line.name);
    }
    if (line.role == "radio button") {
      EXPECT_NE(line.relations.find("member_of:"), std::string::npos);
      EXPECT_NE(line.states.find("focusable"), std::string::npos);
    }
    // Where the window has it, as a screen reader's mouse review and a magnifier ask.
    if (line.role == "panel" || line.role == "radio button" || line.role == "push button" ||
        line.role == "text") {
      const e2e::Rect r = e2e::ControlRect(line.id);
      EXPECT_EQ(line.extents, std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                                  std::to_string(r.w) + "," + std::to_string(r.h));
    }
    if (line.role == "text") {
      EXPECT_NE(line.states.find("read only"), std::string::npos) << line.states;
      // The clock's time, as the field shows it: "       2026:12:17  18:26:55".
      ASSERT_EQ(line.text.size(), 27u) << line.text;
      const std::string time = line.text.substr(7);
      EXPECT_EQ(time.substr(4, 1) + time.substr(10, 2) + time.substr(14, 1), ":  :") << time;
    }
  }
  // What is under a point is the deepest object there: an option, not its group.
  std::string points;
  for (const char* control : {"RadioButton5", "Button2", "Image1"}) {
    const e2e::Point p = e2e::ControlMiddle(control);
    points += " " + std::to_string(p.x) + "," + std::to_string(p.y);
  }
  const LaidOut laid;
  EXPECT_EQ(e2e::Shell(OnBus("/usr/bin/python3 '" DVR_SOURCE_DIR "/tests/atspi_at.py'" + points +
                             " 2>&1")),
            "radio button\t" + platform::WithoutAccelerators(laid.form->RadioButton5->Caption()) +
                "\npush button\t" + platform::WithoutAccelerators(laid.form->Button2->Caption()) +
                "\nimage\t\n");
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

}  // namespace

namespace {

// The checked option of each group is the window's: the defaults, or what was saved.
TEST_F(ScreenReader, TheCheckedOptionsAreTheWindows) {
  Enable(true);
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "with saved settings" : "without");
    testing_support::ScopedWorkingFolder card;
    if (saved) {
      testing_support::WriteFile(card.path() + "/Save Config.txt", camera::SettingsText(kSaved));
    }
    Dvrsetup app = Start(card.path());
    ASSERT_TRUE(app.WaitForWindow());
    EXPECT_EQ(Checked(Tree()), CheckedOf(saved ? kSaved : camera::DefaultSelection()));
    app.Click("Button3");
    EXPECT_EQ(app.WaitForExit(), 0);
  }
}

// "X,Y,W,H" as a rectangle.
e2e::Rect RectOf(const std::string& text) {
  e2e::Rect r{};
  std::sscanf(text.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h);
  return r;
}

// The clock field and the labels read as text, by characters, words, sentences and lines, the
// offsets in characters, as a screen reader reads and reviews them; each character's box where
// it is drawn. The clock's digits read 9: its time changes while it is read.
TEST_F(ScreenReader, ReadsTheClockAndTheLabelsAsText) {
  Enable(true);
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(app.WaitForClock());
  const LaidOut laid;
  const std::string name = laid.LabelFor(*laid.form->Edit1);
  ASSERT_EQ(name, "Date&Time Sync.");
  const std::string field = "text:" + name, label = "label:" + name;
  const std::string time = "       9999:99:99  99:99:99";
  ExpectAnswers(field,
                {{"count", "27"},
                 {"caret", "0"},
                 {"selections", "0"},
                 {"defaults", "none"},
                 {"attributes:5", "none\t0\t27"},
                 {"run:27", "none\t0\t27"},
                 {"text:0:-1", time},
                 {"text:20:99", "9:99:99"},
                 {"char:11", ":"},
                 {"at:9:char", "9\t9\t10"},
                 {"after:27:char", "\t27\t27"},
                 {"at:13:word_start", "99:\t12\t15"},
                 {"before:13:word_start", "9999:\t7\t12"},
                 {"after:13:word_start", "99  \t15\t19"},
                 {"at:13:word_end", ":99\t11\t14"},
                 {"at:3:sentence_start", time + "\t0\t27"},
                 {"at:27:line_start", time + "\t0\t27"},
                 {"before:5:line_end", "\t0\t0"},
                 {"string:13:word", "99:\t12\t15"},
                 {"string:5:sentence", time + "\t0\t27"},
                 {"string:0:line", time + "\t0\t27"},
                 {"string:26:paragraph", time + "\t0\t27"},
                 {"point:-5:-5", "-1"},
                 {"boxes", "ok"}},
                true);
  ExpectAnswers(label, {{"count", "15"},
                        {"text:0:-1", name},
                        {"char:4", "&"},
                        {"before:0:char", "\t0\t0"},
                        {"at:6:word_start", "Time \t5\t10"},
                        {"before:6:word_start", "Date&\t0\t5"},
                        {"after:6:word_start", "Sync.\t10\t15"},
                        {"at:6:word_end", "&Time\t4\t9"},
                        {"at:3:sentence_end", name + "\t0\t15"},
                        {"string:12:word", "Sync.\t10\t15"},
                        {"boxes", "ok"}});
  // The label is as wide as its text; in the field, the time is drawn where its characters are
  // said to be: none of it over the spaces before it, and the first digit's left edge inked.
  const std::vector<std::string> labelBoxes = TextAnswers(label, {"range:0:15", "extents"});
  ASSERT_EQ(labelBoxes.size(), 2u);
  EXPECT_EQ(labelBoxes[0].substr(labelBoxes[0].find('\t')),
            labelBoxes[1].substr(labelBoxes[1].find('\t')));
  const std::vector<std::string> fieldBoxes = TextAnswers(field, {"range:0:7", "box:7"});
  ASSERT_EQ(fieldBoxes.size(), 2u);
  const e2e::Rect spaces = RectOf(fieldBoxes[0].substr(fieldBoxes[0].find('\t') + 1));
  e2e::Rect digit = RectOf(fieldBoxes[1].substr(fieldBoxes[1].find('\t') + 1));
  ASSERT_GT(spaces.w, 0) << fieldBoxes[0];
  ASSERT_GT(digit.w, 3) << fieldBoxes[1];
  EXPECT_FALSE(e2e::ShowsSomething(e2e::Picture(app.Window(), spaces))) << fieldBoxes[0];
  digit.w = std::max(3, digit.w / 4);
  EXPECT_TRUE(e2e::ShowsSomething(e2e::Picture(app.Window(), digit))) << fieldBoxes[1];
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

// The notice names a folder whose name is not ASCII: its text counts, cuts and finds characters of
// two and three bytes each as one, as it does the rest.
TEST_F(ScreenReader, ReadsAFolderNameOfOtherLettersByCharacters) {
  Enable(true);
  const std::string folder = folder_.path() + "/K\u00e4mera \u30ab\u30e1\u30e9";
  fs::create_directory(folder);
  Dvrsetup app = Start(folder);
  ASSERT_TRUE(app.WaitForWindow());
  const std::string prefix = "Writes into ";
  const std::string notice = prefix + folder;
  const std::vector<Line> tree = Tree();
  ASSERT_TRUE(std::any_of(tree.begin(), tree.end(),
                          [&](const Line& line) {
                            return line.role == "label" && line.name == notice &&
                                   line.text == notice;
                          }))
      << "no notice naming " << folder;
  // The name's characters, from the one after the folder's last '/': K, a-umlaut, m, e, r, a, a
  // space and three katakana.
  const int name = static_cast<int>(prefix.size() + folder_.path().size() + 1);
  const auto at = [name](int offset) { return std::to_string(name + offset); };
  ExpectAnswers("label:" + notice,
                {{"count", at(10)},
                 {"raw:Text.GetCharacterCount:", at(10)},
                 {"text:" + at(0) + ":-1", "K\u00e4mera \u30ab\u30e1\u30e9"},
                 {"text:" + at(1) + ":" + at(2), "\u00e4"},
                 {"text:" + at(5) + ":" + at(9), "a \u30ab\u30e1"},
                 {"text:" + at(9) + ":99", "\u30e9"},
                 {"char:" + at(1), "\u00e4"},
                 {"char:" + at(8), "\u30e1"},
                 {"char:" + at(9), "\u30e9"},
                 {"at:" + at(1) + ":char", "\u00e4\t" + at(1) + "\t" + at(2)},
                 {"after:" + at(9) + ":char", "\t" + at(10) + "\t" + at(10)},
                 {"at:" + at(3) + ":word_start", "K\u00e4mera \t" + at(0) + "\t" + at(7)},
                 {"at:" + at(8) + ":word_end", " \u30ab\u30e1\u30e9\t" + at(6) + "\t" + at(10)},
                 {"string:" + at(10) + ":line", notice + "\t0\t" + at(10)},
                 {"boxes", "ok"}});
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

// An offset outside the text, a unit, a coordinate system or a selection that is none, arguments
// of the wrong types, a call of no interface the object has: each is answered with an error,
// and the window answers on.
TEST_F(ScreenReader, AnswersBadArgumentsWithErrors) {
  Enable(true);
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(app.WaitForClock());
  const LaidOut laid;
  const std::string invalid = "error org.freedesktop.DBus.Error.InvalidArgs";
  const std::string unknown = "error org.freedesktop.DBus.Error.UnknownMethod";
  ExpectAnswers("text:" + laid.LabelFor(*laid.form->Edit1),
                {{"raw:Text.GetTextAtOffset:(28, uint32 0)", invalid},
                 {"raw:Text.GetTextAtOffset:(-1, uint32 0)", invalid},
                 {"raw:Text.GetTextAtOffset:(0, uint32 7)", invalid},
                 {"raw:Text.GetTextAtOffset:('x', uint32 0)", invalid},
                 {"raw:Text.GetTextAtOffset:", invalid},
                 {"raw:Text.GetStringAtOffset:(0, uint32 5)", invalid},
                 {"raw:Text.GetCharacterAtOffset:(27,)", invalid},
                 {"raw:Text.GetCharacterExtents:(28, uint32 0)", invalid},
                 {"raw:Text.GetCharacterExtents:(0, uint32 3)", invalid},
                 {"raw:Text.GetRangeExtents:(0, 99, uint32 0)", invalid},
                 {"raw:Text.GetOffsetAtPoint:(1, 2)", invalid},
                 {"raw:Text.GetText:('a', 'b')", invalid},
                 {"raw:Text.GetSelection:(0,)", invalid},
                 {"raw:Text.GetAttributes:(99,)", invalid},
                 {"raw:Text.GetAttributeValue:(99, 'family-name')", invalid},
                 {"raw:Text.GetAttributeValue:(0, 'family-name')", ""},
                 {"raw:Component.GetAccessibleAtPoint:('a', 'b')", invalid},
                 {"raw:Text.Frobnicate:", unknown},
                 {"count", "27"}});
  ExpectAnswers("push button:" + platform::WithoutAccelerators(laid.form->Button3->Caption()),
                {{"raw:Text.GetText:(0, -1)", unknown}, {"raw:Accessible.GetRole:", "43"}});
  EXPECT_TRUE(app.Running());
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

// Started before a screen reader is: nothing goes to the bus until the desktop says one is
// wanted, and then the window is read as ever.
TEST_F(ScreenReader, TurnedOnWhileTheWindowIsOpen) {
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  EXPECT_TRUE(Tree(2).empty());
  Enable(true);
  const std::vector<Line> tree = Tree();
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(WithoutCards(tree), Expected(folder_.path()));
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

}  // namespace

namespace {

// The catalogue's place of a group's option, found as a screen reader names it.
std::pair<std::size_t, std::size_t> OptionNamed(const std::string& panel, const std::string& name) {
  const LaidOut laid;
  for (std::size_t s = 0; s < camera::kSettingCount; ++s) {
    const auto& options = camera::kSettings[s].options;
    for (std::size_t o = 0; o < options.size(); ++o) {
      const auto* radio = dynamic_cast<TControl*>(laid.form->FindComponent(options[o].control));
      if (platform::WithoutAccelerators(radio->Caption()) == name &&
          laid.LabelFor(*radio->Parent()) == panel) {
        return {s, o};
      }
    }
  }
  return {camera::kSettingCount, 0};
}

// "click" through the bus does what a mouse click does: two options checked, then the files
// written with them, as automation tools and switch users work the window.
TEST_F(ScreenReader, ClicksThroughTheBusWriteTheChosenFiles) {
  Enable(true);
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_FALSE(Tree().empty());
  const std::string result = e2e::Shell(
      OnBus("/usr/bin/python3 '" DVR_SOURCE_DIR "/tests/atspi_do.py' 'Image Quality/High' "
            "'Audio Volume/Max' 'Create configuration file' 2>&1"));
  EXPECT_EQ(result, "");
  ASSERT_EQ(app.WaitForExit(), 0);
  camera::Selection expected = camera::DefaultSelection();
  for (const auto& [panel, option] :
       {std::pair{"Image Quality", "High"}, {"Audio Volume", "Max"}}) {
    const auto [s, o] = OptionNamed(panel, option);
    ASSERT_LT(s, camera::kSettingCount) << panel;
    expected[s] = o;
  }
  EXPECT_EQ(testing_support::ReadFile(folder_.path() + "/setting.txt"),
            camera::SettingsText(expected));
}

// The focus as Tab and the arrows move it, in the tree and as events: and the check the arrow
// moves with it.
TEST_F(ScreenReader, TellsTheFocusAndTheCheckAsTheKeysMoveThem) {
  Enable(true);
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_FALSE(Tree().empty());
  const std::string events = folder_.path() + "/events.txt";
  Listen(events);
  // Events reach the listener once the bus routes them to it, which its first one shows: the
  // clock's tick, told every second while the field has no focus.
  const LaidOut laid;
  Told(events, " " + laid.LabelFor(*laid.form->Edit1));
  app.Key("Tab");
  Told(events, "focused 1 Middle");
  app.Key("Right");
  Told(events, "focused 1 Low");
  std::string focused;
  for (const Line& line : Tree()) {
    if (line.states.find("focused") != std::string::npos) {
      focused = line.name;
    }
  }
  EXPECT_EQ(focused, "Low");  // Contrast's: Tab from Image Quality, then the arrow from Middle
  ASSERT_TRUE(e2e::WaitUntil(10, [&] {
    return testing_support::ReadFile(events).find("checked 1 Low") != std::string::npos;
  })) << testing_support::ReadFile(events);
  const std::string told = testing_support::ReadFile(events);
  EXPECT_NE(told.find("focused 0 Middle\nfocused 1 Middle"), std::string::npos) << told;
  EXPECT_NE(told.find("focused 1 Low"), std::string::npos) << told;
  EXPECT_NE(told.find("checked 0 Middle"), std::string::npos) << told;
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

// The clock's ticks are told as its text changing, the characters that changed, but not while it
// has the focus: a screen reader speaks the focused text's changes, and would every second.
TEST_F(ScreenReader, TellsTheClocksTicksButNotWhileItHasTheFocus) {
  Enable(true);
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_FALSE(Tree().empty());
  const LaidOut laid;
  const std::string clock = laid.LabelFor(*laid.form->Edit1);
  const auto listen = [&](const std::string& file) {
    e2e::Shell(OnBus("/usr/bin/python3 '" DVR_SOURCE_DIR "/tests/atspi_events.py' 3 > '" + file +
                     "' 2>/dev/null"));
    return testing_support::ReadFile(file);
  };
  const std::string unfocused = listen(folder_.path() + "/unfocused.txt");
  // A tick is told from its first changed digit on: the seconds' last one, the 27th character of
  // "       2026:12:17  18:26:55", or one before it when the tens or the minutes turn too.
  const auto told = [&](const std::string& change) {
    for (int at = 10; at <= 26; ++at) {
      if (unfocused.find(change + " " + std::to_string(at) + " " + clock) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(told("insert")) << unfocused;
  EXPECT_TRUE(told("delete")) << unfocused;
  app.Click("Edit1");
  // Listened to only once the field has the focus: a tick before then is told, and rightly.
  e2e::WaitUntil(10, [&] {
    const std::vector<Line> tree = Tree();
    return std::any_of(tree.begin(), tree.end(), [](const Line& line) {
      return line.role == "text" && line.states.find("focused") != std::string::npos;
    });
  });
  const std::string focused = listen(folder_.path() + "/focused.txt");
  EXPECT_EQ(focused.find(clock), std::string::npos) << focused;
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

// A client that stops answering (stopped, here, while it listens to every change) holds up
// neither the window nor its input: what the program tells goes out without waiting on anyone.
TEST_F(ScreenReader, AHungClientHoldsNothingUp) {
  Enable(true);
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_FALSE(Tree().empty());
  const std::string events = folder_.path() + "/events.txt";
  const std::string pid = Listen(events);
  e2e::Shell("kill -STOP " + pid);
  for (int i = 0; i < 10; ++i) {
    app.Key("Tab Tab Tab Right Left");
  }
  app.Click("Button1");  // "Default setting": checks and writes, then closes
  // Well short of the 25 s that a D-Bus call waits for its answer by default.
  const auto exited = app.WaitForExit(15);
  e2e::Shell("kill -KILL " + pid);
  ASSERT_EQ(exited, 0);
  EXPECT_EQ(testing_support::ReadFile(folder_.path() + "/setting.txt"),
            camera::DefaultSettingsText());
}

}  // namespace

namespace {

// The lines of the tree from the alert on, up to the next object at its depth.
std::vector<Line> AlertOf(const std::vector<Line>& tree) {
  std::vector<Line> alert;
  for (const Line& line : tree) {
    if (!alert.empty() && line.depth <= alert.front().depth) {
      break;
    }
    if (line.role == "alert" || !alert.empty()) {
      alert.push_back(line);
    }
  }
  return alert;
}

// A write that fails brings up the error box: an alert beside the frame, told as it comes, with
// the whole message and its OK button focused; "click" on OK closes it. The box names the one
// file not written, and the others are there.
TEST_F(ScreenReader, TheErrorBoxIsAnAlertWithItsText) {
  Enable(true);
  testing_support::ScopedWorkingFolder card;
  fs::create_directory(card.path() + "/setting.txt");  // no file can be written in its place
  Dvrsetup app = Start(card.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_FALSE(Tree().empty());
  const std::string events = folder_.path() + "/events.txt";
  Listen(events);
  app.Click("Button2");
  const auto text = app.WaitForErrorBox();
  ASSERT_TRUE(text.has_value());
  const std::vector<Line> alert = AlertOf(Tree());
  ASSERT_EQ(alert, (std::vector<Line>{
                       {1, "alert", "dvrsetup"}, {2, "label", *text}, {2, "push button", "OK"}}));
  EXPECT_NE(alert[0].states.find("modal"), std::string::npos) << alert[0].states;
  EXPECT_NE(alert[2].states.find("focused"), std::string::npos) << alert[2].states;
  EXPECT_NE(text->find("\"setting.txt\": Is a directory"), std::string::npos) << *text;
  // The message reads as text too, by its lines.
  EXPECT_EQ(alert[1].text, *text);
  const std::size_t lineEnd = text->find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << *text;
  const std::string first = text->substr(0, lineEnd);
  const int characters = static_cast<int>(platform::CharacterStarts(first).size()) - 1;
  ExpectAnswers("label:" + *text,
                {{"at:0:line_start", first + "\\n\t0\t" + std::to_string(characters + 1)},
                 {"at:0:line_end", first + "\t0\t" + std::to_string(characters)},
                 {"boxes", "ok"}});
  ASSERT_TRUE(e2e::WaitUntil(5, [&] {
    return testing_support::ReadFile(events).find("focused 1 OK") != std::string::npos;
  })) << testing_support::ReadFile(events);
  const LaidOut laid;
  Told(events, "\ndeactivate 0 " + laid.form->Caption());
  Told(events, "\nactivate 0 dvrsetup\n");
  // The box told as going, were it told, would come within this: that it is not can only be
  // waited out.
  e2e::Sleep(300);
  const std::string told = testing_support::ReadFile(events);
  EXPECT_NE(told.find("\ndeactivate 0 " + laid.form->Caption()), std::string::npos) << told;
  // Once: the window manager's moving the focus in steps is not told as the box going and
  // coming back, which a screen reader would speak twice.
  EXPECT_NE(told.find("\nactivate 0 dvrsetup\n"), std::string::npos) << told;
  EXPECT_EQ(told.find("deactivate 0 dvrsetup\n"), std::string::npos) << told;
  EXPECT_EQ(told.find("focused 0 OK"), std::string::npos) << told;

  EXPECT_EQ(e2e::Shell(OnBus("/usr/bin/python3 '" DVR_SOURCE_DIR "/tests/atspi_do.py' OK 2>&1")),
            "");
  ASSERT_TRUE(e2e::WaitUntil(5, [&] { return !app.ErrorBoxShown(); }));
  EXPECT_TRUE(AlertOf(Tree()).empty());
  // The window is active again, and told so.
  EXPECT_TRUE(e2e::WaitUntil(5, [&] {
    return testing_support::ReadFile(events).find("\nactivate 0 " + laid.form->Caption()) !=
           std::string::npos;
  })) << testing_support::ReadFile(events);
  EXPECT_TRUE(app.Running()) << "the window closed after a failed write";
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
  EXPECT_EQ(testing_support::FolderEntries(card.path()),
            (std::vector<std::string>{"Save Config.txt", "settime.txt", "setting.txt"}));
  EXPECT_TRUE(fs::is_empty(card.path() + "/setting.txt"));
  EXPECT_EQ(testing_support::ReadFile(card.path() + "/Save Config.txt"),
            camera::DefaultSettingsText());
}

// While the error box is up, the window behind it takes no input through the bus either: "click"
// on its options and buttons is refused, and nothing changes there.
TEST_F(ScreenReader, TheWindowBehindTheErrorBoxTakesNoClick) {
  Enable(true);
  testing_support::ScopedWorkingFolder card;
  fs::create_directory(card.path() + "/setting.txt");  // no file can be written in its place
  Dvrsetup app = Start(card.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_FALSE(Tree().empty());
  app.Click("Button2");
  ASSERT_TRUE(app.WaitForErrorBox().has_value());
  for (const std::string target : {"Image Quality/High", "Exit"}) {
    EXPECT_EQ(e2e::Shell(OnBus("/usr/bin/python3 '" DVR_SOURCE_DIR "/tests/atspi_do.py' '" +
                               target + "' 2>&1")),
              "cannot click " + target + "\n");
  }
  EXPECT_TRUE(app.ErrorBoxShown());
  app.DismissErrorBox();
  ASSERT_TRUE(app.Running());
  EXPECT_EQ(Checked(Tree()), CheckedOf(camera::DefaultSelection()));
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

// A box that comes up before the window, at start-up, is read as well: the program is on the bus
// with the alert alone, and the window follows once it is closed.
TEST_F(ScreenReader, AnErrorBoxBeforeTheWindowIsReadToo) {
  Enable(true);
  testing_support::ScopedWorkingFolder card;
  testing_support::WriteFile(card.path() + "/Save Config.txt", "one line only\r\n");
  Dvrsetup app = Start(card.path());
  const auto text = app.WaitForErrorBox();
  ASSERT_TRUE(text.has_value());
  const std::vector<Line> tree = Tree();
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree, (std::vector<Line>{{0, "application", "dvrsetup"},
                                     {1, "alert", "dvrsetup"},
                                     {2, "label", *text},
                                     {2, "push button", "OK"}}));
  EXPECT_EQ(e2e::Shell(OnBus("/usr/bin/python3 '" DVR_SOURCE_DIR "/tests/atspi_do.py' OK 2>&1")),
            "");
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(e2e::WaitUntil(5, [&] { return AlertOf(Tree()).empty(); }));
  EXPECT_EQ(WithoutCards(Tree()), Expected(card.path()));
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

}  // namespace

namespace {

// A desktop whose accessibility bus starts after the program, already on: once its launcher is
// there, the program is read.
class LateScreenReader : public ScreenReader {
 protected:
  void SetUp() override {
    Prepare();
    if (!HasFatalFailure() && !IsSkipped()) {
      StartBus(false);
    }
  }
};

TEST_F(LateScreenReader, ReadsTheWindowOnceTheAccessibilityBusStarts) {
  // The bus's traffic, to see the program ask for the accessibility bus before it is there.
  const std::string traffic = folder_.path() + "/traffic.txt";
  const pid_t monitor = e2e::Spawn(
      {"sh", "-c", "exec dbus-monitor --address '" + address_ + "' > '" + traffic + "'"});
  ASSERT_TRUE(e2e::WaitUntil(10, [&] {
    return testing_support::ReadFile(traffic).find("NameAcquired") != std::string::npos;
  })) << "no monitor on the bus";
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  // The program's question, "org.a11y.Status" of "org.a11y.Bus", and the bus's answer that none
  // is there.
  e2e::WaitUntil(10, [&] {
    const std::string seen = testing_support::ReadFile(traffic);
    const std::size_t asked = seen.find("org.a11y.Status");
    return asked != std::string::npos && seen.find("ServiceUnknown", asked) != std::string::npos;
  });
  kill(-monitor, SIGKILL);
  waitpid(monitor, nullptr, 0);
  StartLauncher({"--a11y=1"});
  const std::vector<Line> tree = Tree();
  ASSERT_FALSE(tree.empty()) << "the program is not on the accessibility bus";
  EXPECT_EQ(WithoutCards(tree), Expected(folder_.path()));
  app.Click("Button3");
  EXPECT_EQ(app.WaitForExit(), 0);
}

// Without a session bus, or with one that is gone, the window starts and works as ever.
TEST(NoSessionBus, TheWindowStartsAndWorks) {
  if (e2e::UnderWine()) {
    GTEST_SKIP() << "the Linux window's bridge";
  }
  e2e::EnsureXServer();
  for (const char* address : {"", "unix:path=/nonexistent/bus"}) {
    SCOPED_TRACE(address);
    testing_support::ScopedWorkingFolder card;
    Dvrsetup app({card.path(), false, {std::string("DBUS_SESSION_BUS_ADDRESS=") + address}});
    ASSERT_TRUE(app.WaitForWindow());
    app.Click("Button1");  // "Default setting"
    ASSERT_EQ(app.WaitForExit(), 0);
    EXPECT_EQ(testing_support::ReadFile(card.path() + "/setting.txt"),
              camera::DefaultSettingsText());
  }
}

}  // namespace

namespace {

// A screen reader sees each key before the window acts on it, through the registry, and may take
// it for itself; a registry that stops answering holds the keys back only for a moment.
class ScreenReaderKeys : public ScreenReader {
 protected:
  void TearDown() override {
    if (!stopped_.empty()) {
      e2e::Shell("kill -CONT " + stopped_);  // a stopped process outlives the bus it serves
    }
    ScreenReader::TearDown();
  }
  // Writes the keys the registry shows a listener into `file`, the listener taking `taken` for
  // itself, until the test ends; once it listens.
  void ListenToKeys(const std::string& file, const std::string& taken) {
    const std::string pid = e2e::Trim(
        e2e::Shell(OnBus("/usr/bin/python3 '" DVR_SOURCE_DIR "/tests/atspi_keys.py' 600 " + taken +
                         " > '" + file + "' 2>/dev/null & echo $!")));
    listeners_.push_back(pid);
    ASSERT_TRUE(e2e::WaitUntil(10, [&] {
      return testing_support::ReadFile(file).find("listening") != std::string::npos;
    })) << "the listener did not start";
  }
  // The registry's process, found on the accessibility bus.
  std::string RegistryProcess() const {
    const std::string reply = e2e::Shell(
        OnBus("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
              "org.a11y.Bus.GetAddress 2>/dev/null"));
    const std::size_t from = reply.find('\'') + 1;
    const std::string address = reply.substr(from, reply.find('\'', from) - from);
    const std::string pid = e2e::Shell(
        "gdbus call --address '" + address +
        "' --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "
        "org.freedesktop.DBus.GetConnectionUnixProcessID org.a11y.atspi.Registry 2>/dev/null");
    const std::size_t at = pid.find("uint32 ");  // "(uint32 1234,)"
    return at == std::string::npos ? "" : std::to_string(std::atol(pid.c_str() + at + 7));
  }
  void Stop(const std::string& pid) {
    stopped_ = pid;
    e2e::Shell("kill -STOP " + pid);
  }
  void Continue() {
    e2e::Shell("kill -CONT " + stopped_);
    stopped_.clear();
  }
  std::string stopped_;
};

// The listener takes Down: with a screen reader the window leaves it alone, and it sees every key
// in order; without one, nothing asks it and the window acts on each key.
TEST_F(ScreenReaderKeys, AListenerThatTakesAKeyKeepsItFromTheWindow) {
  struct Case {
    bool screenReader;
    std::size_t quality;  // after Down and Up from Middle
    const char* seen;
  };
  const Case cases[] = {
      {true, 0, "press Down\nrelease Down\npress Up\nrelease Up\npress Tab\n"},
      {false, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenReader ? "with a screen reader" : "without");
    Enable(c.screenReader);
    testing_support::ScopedWorkingFolder card;
    Dvrsetup app = Start(card.path());
    ASSERT_TRUE(app.WaitForWindow());
    if (c.screenReader) {
      ASSERT_FALSE(Tree().empty());
    }
    const std::string keys = card.path() + "/keys.txt";
    ListenToKeys(keys, "Down");
    app.Key("Down Up Tab Tab Tab Tab space");  // on to Create, which Space presses
    ASSERT_EQ(app.WaitForExit(), 0);
    camera::Selection expected = camera::DefaultSelection();
    expected[0] = c.quality;
    EXPECT_EQ(testing_support::ReadFile(card.path() + "/setting.txt"),
              camera::SettingsText(expected));
    const std::string seen = testing_support::ReadFile(keys);
    EXPECT_EQ(seen.substr(0, seen.find('\n') + 1 + std::string(c.seen).size()),
              "listening\n" + std::string(c.seen));
  }
}

// A key held down repeats as presses alone, each shown to the listener and acted on once, and
// its one release ends it: Right moves Image Quality's check on by one a press, round its three
// options.
TEST_F(ScreenReaderKeys, AHeldKeyRepeatsAsPressesAndOneRelease) {
  Enable(true);
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_FALSE(Tree().empty());
  const std::string keys = folder_.path() + "/keys.txt";
  ListenToKeys(keys, "");
  const auto pressed = [&] {
    const std::string seen = testing_support::ReadFile(keys);
    std::size_t n = 0;
    for (std::size_t at = 0; (at = seen.find("press Right\n", at)) != std::string::npos; ++at) {
      ++n;
    }
    return n;
  };
  app.KeyDown("Right");
  // The X server's own repeat, after its delay.
  const bool repeated = e2e::WaitUntil(30, [&] { return pressed() >= 3; });
  app.KeyUp("Right");
  ASSERT_TRUE(repeated) << testing_support::ReadFile(keys);
  ASSERT_TRUE(e2e::WaitUntil(10, [&] {
    return testing_support::ReadFile(keys).find("release Right\n") != std::string::npos;
  }));
  const std::size_t n = pressed();
  std::string expected = "listening\n";
  for (std::size_t i = 0; i < n; ++i) {
    expected += "press Right\n";
  }
  EXPECT_EQ(testing_support::ReadFile(keys), expected + "release Right\n");
  app.Click("Button2");  // Create: after every press, which it waits behind
  ASSERT_EQ(app.WaitForExit(), 0);
  camera::Selection selection = camera::DefaultSelection();
  selection[0] = (1 + n) % 3;  // on from Middle
  EXPECT_EQ(testing_support::ReadFile(folder_.path() + "/setting.txt"),
            camera::SettingsText(selection));
}

// With the registry stopped, each key waits a moment and is then acted on, in order, none lost;
// the clock ticks on meanwhile. A click that comes while they wait acts after them. The
// registry's late answers, once it goes on, change nothing.
TEST_F(ScreenReaderKeys, AStoppedRegistryHoldsTheKeysOnlyForAMoment) {
  Enable(true);
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_FALSE(Tree().empty());
  const std::string registry = RegistryProcess();
  ASSERT_FALSE(registry.empty());
  ASSERT_TRUE(app.WaitForClock(30));
  const e2e::Rect high = e2e::ControlRect("RadioButton4");
  const std::string unchecked = e2e::Picture(app.Window(), high);
  const std::string clock = e2e::Picture(app.Window(), e2e::ClockFieldInside());
  Stop(registry);
  // Quality Middle -> Low; contrast Middle -> Low -> High; then the click checks quality's High.
  // Acted on before the keys, the click would leave the first Down to move quality on to Middle.
  app.KeysThenClick("Down Tab Down Down", "RadioButton1");
  EXPECT_TRUE(e2e::WaitUntil(30, [&] {
    return e2e::Picture(app.Window(), e2e::ClockFieldInside()) != clock;
  })) << "the clock stopped";
  // The last Down's check drawn: every key has been acted on.
  std::string last;
  ASSERT_TRUE(e2e::WaitUntil(30, [&] {
    const std::string now = e2e::Picture(app.Window(), high);
    const bool settled = now != unchecked && now == last;
    last = now;
    return settled;
  })) << "the keys were not acted on";
  Continue();
  app.Click("Button2");  // Create
  ASSERT_EQ(app.WaitForExit(), 0);
  camera::Selection expected = camera::DefaultSelection();
  expected[0] = 0;
  expected[1] = 0;
  EXPECT_EQ(testing_support::ReadFile(folder_.path() + "/setting.txt"),
            camera::SettingsText(expected));
}

}  // namespace

namespace {

// A desktop whose accessibility bus goes away while the window is open (its launcher, its bus and
// the registry killed), on a session bus that starts no other, and is started again later.
class GoneScreenReader : public ScreenReaderKeys {
 protected:
  void SetUp() override {
    Prepare();
    if (!HasFatalFailure() && !IsSkipped()) {
      StartBus(false);
      StartLauncher({"--a11y=1"});
    }
  }
  // Kills the launcher with what it started, once the session bus's traffic is watched.
  void KillTheAccessibilityBus() {
    monitor_ = e2e::Spawn(
        {"sh", "-c", "exec dbus-monitor --address '" + address_ + "' > '" + traffic_ + "'"});
    ASSERT_TRUE(e2e::WaitUntil(10, [&] {
      return testing_support::ReadFile(traffic_).find("NameAcquired") != std::string::npos;
    })) << "no monitor on the bus";
    kill(-launcher_, SIGKILL);
    waitpid(launcher_, nullptr, 0);
    launcher_ = -1;
  }
  void TearDown() override {
    if (monitor_ > 0) {
      kill(-monitor_, SIGKILL);
      waitpid(monitor_, nullptr, 0);
    }
    ScreenReaderKeys::TearDown();
  }
  const std::string traffic_ = folder_.path() + "/traffic.txt";
  pid_t monitor_ = -1;
};

// Without the bus, the keys act at once, once each, and the window goes on; with the bus back,
// the window is on it again and shows it its keys first, as before.
TEST_F(GoneScreenReader, TheKeysActOnceWithoutTheBusAndGoToItAgainOnceItIsBack) {
  Dvrsetup app = Start(folder_.path());
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_FALSE(Tree().empty());
  const std::string before = folder_.path() + "/keys-before.txt";
  ListenToKeys(before, "");
  app.Key("Down");  // Image Quality: Middle -> Low
  ASSERT_TRUE(e2e::WaitUntil(10, [&] {
    return testing_support::ReadFile(before).find("release Down\n") != std::string::npos;
  })) << testing_support::ReadFile(before);
  KillTheAccessibilityBus();
  // Asked again whether a screen reader is wanted: the window has let its closed connection go.
  ASSERT_TRUE(e2e::WaitUntil(30, [&] {
    return testing_support::ReadFile(traffic_).find("org.a11y.Status") != std::string::npos;
  })) << "the window never asked again";
  app.Key("Tab Down Down");  // Contrast: Middle -> Low -> High
  ASSERT_TRUE(app.Running());

  StartLauncher({"--a11y=1"});
  ASSERT_FALSE(Tree().empty()) << "the window did not come back on the bus";
  const std::string after = folder_.path() + "/keys-after.txt";
  ListenToKeys(after, "");
  app.Key("Tab Up");  // Sharpness: Middle -> High
  EXPECT_TRUE(e2e::WaitUntil(10, [&] {
    return testing_support::ReadFile(after).find("press Tab\nrelease Tab\npress Up\n") !=
           std::string::npos;
  })) << testing_support::ReadFile(after);
  app.Click("Button2");  // Create
  ASSERT_EQ(app.WaitForExit(), 0);
  camera::Selection expected = camera::DefaultSelection();
  expected[0] = 2;
  expected[1] = 0;
  expected[2] = 0;
  EXPECT_EQ(testing_support::ReadFile(folder_.path() + "/setting.txt"),
            camera::SettingsText(expected));
}

}  // namespace
