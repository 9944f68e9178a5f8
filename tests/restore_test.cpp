// Reading "Save Config.txt" back at start-up: the splitting rule and the restore of the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>

#include "Unit1.h"
#include "camera/restore.h"
#include "camera/settings_text.h"
#include "fake_backend.h"

namespace {

using testing_support::ScopedApplication;
using testing_support::ScopedWorkingFolder;
using testing_support::WriteFile;

// Reads the lines back one by one through Strings, so the tests see the text by index just as
// other users of the list do. With the default limits, the cases below keep every line whole.
std::vector<std::string> Split(std::string_view text, platform::LineSplitter::Limits limits = {}) {
  TStringList list;
  list.SetText(text, limits);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    lines.push_back(list.Strings(static_cast<int>(i)));
  }
  return lines;
}

TEST(LineSplitting, EachLineEndEndsOneLine) {
  using Lines = std::vector<std::string>;
  // CR LF is taken as one end, while a lone CR or LF is an end by itself. What follows the last
  // end counts as a line only if it has bytes: "a\r\n" gives one line, "a\n\r" gives two. The
  // texts with a NUL carry their length, since a plain literal would be cut at the NUL before
  // reaching the splitter.
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\r\n", {"a"}},
      {"a\n\r", {"a", ""}},          // LF CR: a line, then an empty one
      {"a\r\r\nb", {"a", "", "b"}},  // CR CR LF likewise
      {"\r\n\r\n", {"", ""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {std::string("ab\0cd\r\nef", 9), {"ab"}},        // NUL ends the text
      {std::string("ab\r\n\0cd", 7), {"ab"}},          // and starts no line of its own
      {"\xEF\xBB\xBFVUDERA", {"\xEF\xBB\xBFVUDERA"}},  // a byte-order mark is just bytes
      {"tab\t \r\n", {"tab\t "}},
  };
  for (const auto& [text, lines] : cases) {
    EXPECT_EQ(Split(text), lines) << testing::PrintToString(text);
  }
}

// However the bytes arrive, and with only the first lines kept, the lines kept are those of the
// whole text.
TEST(LineSplitting, ChunksAndLimitsDoNotChangeTheLinesKept) {
  // Eight lines when whole, with every kind of end in it. Feeding one or two bytes at a time puts
  // the CR and the LF after "one" in different chunks, so the splitter has to remember a CR from
  // one Feed to the next or it would add an empty line.
  const std::string text = "one\r\ntwo\rthree\n\nfour\r\r\nfive is a longer line\r\nsix\n";
  const auto whole = Split(text);
  for (std::size_t chunk : {1u, 2u, 3u, 7u}) {
    platform::LineSplitter splitter({});
    for (std::size_t at = 0; at < text.size(); at += chunk) {
      splitter.Feed(std::string_view(text).substr(at, chunk));
    }
    EXPECT_EQ(splitter.Finish(), whole) << chunk;
  }
  // The first limit counts lines, the second the bytes kept of each. The fourth line is the empty
  // one between "three" and "four", and none of the four is over six bytes, so only the count
  // shows here.
  const auto limited = Split(text, {4, 6});
  ASSERT_EQ(limited.size(), 4u);
  EXPECT_EQ(limited, (std::vector<std::string>{"one", "two", "three", ""}));
  // Index 6 is "five is a longer line", cut to its first six bytes.
  EXPECT_EQ(Split(text, {100, 6})[6], "five i");
}

TEST(StringList, ErrorsCarryTheirMessages) {
  TStringList list;
  list.SetText("a\r\nb");
  EXPECT_EQ(list.Strings(1), "b");
  // Two lines have the indexes 0 and 1, so 2 is the first one out of range. FAIL is reached only
  // if nothing was thrown.
  try {
    list.Strings(2);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }
  EXPECT_THROW(list.Strings(-1), EStringListError);
  try {
    list.LoadFromFile("/nonexistent/Save Config.txt");
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file /nonexistent/Save Config.txt");
  }
}

// The checked option of each group, by control name, from the form.
std::vector<std::string> Checked() {
  // Goes through groups and options in catalogue order. With one button checked in each group,
  // position n in the result is group n, which is the shape DefaultsWith builds. A group with none
  // or two checked changes the length and fails the comparison. Form1 must exist by now.
  std::vector<std::string> checked;
  for (const camera::Setting& s : camera::kSettings) {
    for (const camera::Option& o : s.options) {
      if (dynamic_cast<TRadioButton*>(Form1->FindComponent(o.control))->Checked()) {
        checked.push_back(std::string(o.control));
      }
    }
  }
  return checked;
}

// The keys of `changes` are group indexes in kSettings and the values are control names. {{0,
// "RadioButton1"}} replaces the first entry and leaves the default control in all the others.
std::vector<std::string> DefaultsWith(const std::map<std::size_t, std::string>& changes) {
  std::vector<std::string> checked;
  for (std::size_t s = 0; s < camera::kSettings.size(); ++s) {
    const auto change = changes.find(s);
    checked.push_back(change != changes.end()
                          ? change->second
                          : std::string(camera::kSettings[s].Default().control));
  }
  return checked;
}

// Holds copies, so the result can be compared after the form and its application are gone.
struct Restored {
  std::vector<std::string> checked;
  std::vector<testing_support::ShownError> errors;
};

// One whole start-up in a folder of its own. No value means no file, which differs from an empty
// string: that writes an empty file. The file must be there before CreateForm, as the form
// restores its state while being created.
Restored StartWith(const std::optional<std::string>& saved) {
  ScopedWorkingFolder folder;
  ScopedApplication scoped;
  if (saved) {
    WriteFile("Save Config.txt", *saved);
  }
  scoped.app().CreateForm(Form1);
  Restored result{Checked(), scoped.backend().errors};
  // The caption is checked on each start, so an error during the restore must still leave a form
  // that is set up.
  EXPECT_EQ(Form1->Caption(), "Orvanta Action DVR Setup Ver1.0");
  // Form1 is global and outlives this run, so it is cleared for the next start.
  Form1 = nullptr;
  return result;
}

// Puts `end` in place of each CR LF; the extra step over `at` skips the LF of the pair. It serves
// for CR as well as LF files.
std::string Lf(std::string text, const char* end) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "\r\n") == 0) {
      out += end;
      ++at;
    } else {
      out += text[at];
    }
  }
  return out;
}

// First lines of a settings text, joined by CR LF.
std::string FirstLines(const std::string& text, std::size_t count) {
  // No line end follows the last line kept, so `count` is exactly the number of lines a reader
  // finds. It must not exceed the lines in the text: after the last one `end` is npos and `at` no
  // longer marks a line start.
  std::string out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = text.find("\r\n", at);
    out += text.substr(at, end - at) + (i + 1 < count ? "\r\n" : "");
    at = end + 2;
  }
  return out;
}

TEST(Restore, EveryOptionWrittenIsCheckedAgain) {
  for (std::size_t s = 0; s < camera::kSettings.size(); ++s) {
    // Changes one group at a time and compares all of them, so an option that also disturbed
    // another group would show.
    for (std::size_t o = 0; o < camera::kSettings[s].options.size(); ++o) {
      camera::Selection selection = camera::DefaultSelection();
      selection[s] = o;
      const Restored r = StartWith(camera::SettingsText(selection));
      EXPECT_EQ(r.checked,
                DefaultsWith({{s, std::string(camera::kSettings[s].options[o].control)}}));
      EXPECT_TRUE(r.errors.empty());
    }
  }
}

TEST(Restore, SavedFilesOfEveryShape) {
  // A selection far from the defaults: every group differs.
  const camera::Selection far = {0, 0, 2, 2, 2, 1, 1, 1, 2};
  const std::string text = camera::SettingsText(far);
  const auto farChecked = DefaultsWith({{0, "RadioButton1"},
                                        {1, "RadioButton4"},
                                        {2, "RadioButton9"},
                                        {3, "RadioButton12"},
                                        {4, "RadioButton15"},
                                        {5, "RadioButton18"},
                                        {6, "RadioButton20"},
                                        {7, "RadioButton22"},
                                        {8, "RadioButton25"}});
  const auto firstFive = DefaultsWith({{0, "RadioButton1"},
                                       {1, "RadioButton4"},
                                       {2, "RadioButton9"},
                                       {3, "RadioButton12"},
                                       {4, "RadioButton15"}});
  const auto defaults = DefaultsWith({});
  // Each byte is followed by a NUL, so the text ends after its first letter and holds a single
  // line.
  std::string utf16;
  for (char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  std::string nulInLine7 = text;
  nulInLine7[nulInLine7.find("SAT:") + 2] = '\0';
  std::string trailingSpace = text;
  // A line must match an option's text exactly. One byte too many matches none, and that group
  // alone keeps its default without an error.
  trailingSpace.replace(trailingSpace.find("AWB:1"), 5, "AWB:1 ");
  std::string trailingTab = text;
  trailingTab.replace(trailingTab.find("CTST:120"), 8, "CTST:120\t");
  std::string lowerCase = text;
  lowerCase.replace(lowerCase.find("AudioVol"), 8, "audiovol");
  std::string movedDown = text;
  // The added empty line takes index 5 and pushes each setting one index down, so no group finds
  // its own text. There are still enough lines, hence defaults and no error.
  movedDown.insert(movedDown.find("AWB:"), "\r\n");

  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::vector<std::string> checked;
    // Empty when no error is expected; otherwise the text of the only one.
    std::string error;
  };
  const Case cases[] = {
      {"no file", std::nullopt, defaults, ""},
      {"the utility's own", text, farChecked, ""},
      {"defaults", camera::DefaultSettingsText(), defaults, ""},
      {"LF line ends", Lf(text, "\n"), farChecked, ""},
      {"CR line ends", Lf(text, "\r"), farChecked, ""},
      {"a line end after the last line", text + "\r\n", farChecked, ""},
      {"lines after the last setting", text + "\r\nmore\r\nand more", farChecked, ""},
      {"empty", "", defaults, "List index out of bounds (9)"},
      {"9 lines", FirstLines(text, 9), defaults, "List index out of bounds (9)"},
      {"10 lines", FirstLines(text, 10), firstFive, "List index out of bounds (11)"},
      {"11 lines", FirstLines(text, 11), firstFive, "List index out of bounds (11)"},
      {"12 lines", FirstLines(text, 12),
       [&] {
         // Index 11 exists now, so the sixth group is set before index 12 fails.
         auto c = firstFive;
         c[5] = "RadioButton18";
         return c;
       }(),
       "List index out of bounds (12)"},
      {"13 lines", FirstLines(text, 13),
       [&] {
         auto c = firstFive;
         c[5] = "RadioButton18";
         c[6] = "RadioButton20";
         return c;
       }(),
       "List index out of bounds (13)"},
      {"NUL in line 7", nulInLine7, defaults, "List index out of bounds (9)"},
      {"16-bit encoding", utf16, defaults, "List index out of bounds (9)"},
      {"trailing space", trailingSpace,
       [&] {
         auto c = farChecked;
         c[4] = "RadioButton13";
         return c;
       }(),
       ""},
      {"trailing tab", trailingTab,
       [&] {
         auto c = farChecked;
         c[1] = "RadioButton5";
         return c;
       }(),
       ""},
      {"other letter case", lowerCase,
       [&] {
         auto c = farChecked;
         c[8] = "RadioButton24";
         return c;
       }(),
       ""},
      {"moved down a line", movedDown, defaults, ""},
  };
  for (const Case& c : cases) {
    const Restored r = StartWith(c.file);
    EXPECT_EQ(r.checked, c.checked) << c.name;
    if (c.error.empty()) {
      // The message is built only on failure, so front() is not called on an empty vector.
      EXPECT_TRUE(r.errors.empty()) << c.name << ": " << r.errors.front().text;
    } else {
      ASSERT_EQ(r.errors.size(), 1u) << c.name;
      EXPECT_EQ(r.errors.front().text, c.error) << c.name;
    }
  }
}

// Only a regular file holds saved settings: anything else of that name is no file, and start-up
// neither waits on it (a FIFO without a writer, a terminal) nor reads it for ever (a device).
TEST(Restore, ANameThatIsNoRegularFileIsNoFile) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    // Runs inside the fresh folder of its case, as the names are relative. An ASSERT in it leaves
    // only the lambda; the case still goes on, with the failure recorded.
    std::function<void()> make;
  } cases[] = {
      {"a folder", [] { fs::create_directory("Save Config.txt"); }},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("Save Config.txt", 0644), 0); }},
      {"a link to a device", [] { fs::create_symlink("/dev/zero", "Save Config.txt"); }},
      {"a link to nothing", [] { fs::create_symlink("missing.txt", "Save Config.txt"); }},
      {"a socket",
       [] {
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, "Save Config.txt");
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         // Closing the socket leaves the name that bind made in the folder.
         close(s);
       }},
  };
  for (const auto& c : cases) {
    ScopedWorkingFolder folder;
    ScopedApplication scoped;
    c.make();
    scoped.app().CreateForm(Form1);
    EXPECT_EQ(Checked(), DefaultsWith({})) << c.what;
    EXPECT_TRUE(scoped.backend().errors.empty()) << c.what;
    Form1 = nullptr;
  }
  // A link to a saved file is the file.
  ScopedWorkingFolder folder;
  ScopedApplication scoped;
  // The 3 is the fifth group's option, RadioButton16. It is not that group's default, so finding
  // it checked shows the link was followed.
  WriteFile("saved.txt", camera::SettingsText({0, 0, 0, 0, 3, 1, 1, 1, 0}));
  fs::create_symlink("saved.txt", "Save Config.txt");
  scoped.app().CreateForm(Form1);
  EXPECT_TRUE(Form1->RadioButton16->Checked());
  Form1 = nullptr;
}

// The name can turn into a FIFO between the check and the open: the loader itself must not wait
// for a writer that never comes.
TEST(Restore, TheLoaderNeverWaitsOnAFifo) {
  ScopedWorkingFolder folder;
  ASSERT_EQ(mkfifo("Save Config.txt", 0644), 0);
  // Needs a thread of its own: a deferred task would run only inside get(), and the time limit
  // below could not catch a stuck open.
  auto load = std::async(std::launch::async, [] {
    TStringList lines;
    try {
      lines.LoadFromFile("Save Config.txt", camera::RestoreLimits());
    } catch (const EFOpenError& error) {
      return std::string(error.what());
    }
    return std::string("read");
  });
  if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // The future's destructor waits for the task, so without this the failed test would itself
    // hang. O_NONBLOCK keeps this open from waiting in turn if no reader is there.
    close(open("Save Config.txt", O_WRONLY | O_NONBLOCK));  // lets the stuck open return
    FAIL() << "opening a FIFO waited for a writer";
  }
  EXPECT_EQ(load.get(), "Cannot open file Save Config.txt");
}

}  // namespace
