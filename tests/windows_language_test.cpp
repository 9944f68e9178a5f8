// The Windows program in its user's language, under Wine: the language Wine gives the program
// (the locale of its process) or the user's list of languages in the registry, the captions read
// back off the window, every caption measured against its control, the files the same in every
// language.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "camera/settings_text.h"
#include "fake_backend.h"
#include "platform/strings.h"
#include "platform/translation.h"
#include "x_session.h"

namespace {

namespace fs = std::filesystem;
using e2e::Dvrsetup;
using testing_support::ReadFile;

fs::path Helper(const std::string& name) {
  return fs::path(e2e::DvrsetupPath()).parent_path() / name;
}

std::string Wine(const std::string& arguments, const std::string& environment = "") {
  std::string out = e2e::Shell(environment + " WINEDEBUG=-all wine " + arguments + " 2>&1");
  std::erase(out, '\r');
  return out;
}

// The catalogues' names, as po/LINGUAS lists them.
std::vector<std::string> Languages() {
  std::ifstream in(std::string(DVR_SOURCE_DIR) + "/po/LINGUAS");
  std::vector<std::string> languages;
  for (std::string word; in >> word;) {
    if (word[0] == '#') {
      std::getline(in, word);
    } else {
      languages.push_back(word);
    }
  }
  return languages;
}

// The locale of a Linux process that makes Wine tell a program the language: Wine 8 reads it
// from LC_ALL even where the host has no such locale (LANG and LC_MESSAGES it takes only from
// locales the host has).
std::string LocaleOf(const std::string& language) {
  static const std::map<std::string, std::string> kRegion = {
      {"en", "US"}, {"ja", "JP"}, {"ko", "KR"}};
  if (language.find('_') != std::string::npos) {
    return language + ".UTF-8";
  }
  const auto region = kRegion.find(language);
  std::string upper = language;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  return language + "_" + (region != kRegion.end() ? region->second : upper) + ".UTF-8";
}

// The translations the program carries, as the build compiled them.
platform::Catalogue CatalogueOf(const std::string& language) {
  const std::string bytes =
      ReadFile(std::string(DVR_LOCALE_DIR) + "/" + language + "/LC_MESSAGES/dvrsetup.mo");
  const auto catalogue = platform::Catalogue::Read(
      std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  if (!catalogue) {
    throw std::runtime_error("no catalogue for " + language);
  }
  return *catalogue;
}

// A language's user as Wine can make one: from the program's locale, or from the user's list of
// languages, which Windows keeps in the registry and Wine 8 does not read itself.
struct User {
  std::string language;        // the catalogue expected
  std::string locale;          // LC_ALL of the program, or empty
  std::string preferred = "";  // the registry's list, or empty
};

const User kUsers[] = {
    {"de", "de_DE.UTF-8"},
    // An unknown language first: the next one in the user's list is taken.
    {"ja", "", "tlh-Latn\\0ja-JP\\0en-US"},
};

// The user's list of languages in Windows's settings, which Wine 8 does not read itself.
void SetPreferred(const std::string& list) {
  const std::string key = "'HKCU\\Control Panel\\International\\User Profile'";
  Wine(list.empty() ? "reg delete " + key + " /v Languages /f"
                    : "reg add " + key + " /v Languages /t REG_MULTI_SZ /d '" + list + "' /f");
}

// Every caption measured on the window, in every language the program carries and in English,
// by the window's own fonts, in the code page of its locale (and Japanese in a German one), each
// showing the model's text; the table of widths lands beside the pictures.
TEST(WindowsLanguage, EveryCaptionFitsItsControl) {
  if (!e2e::UnderWine()) {
    GTEST_SKIP() << "the Windows program's fonts";
  }
  e2e::EnsureXServer();
  testing_support::ScopedWorkingFolder folder;
  std::vector<std::string> languages = {"en"};
  for (const std::string& language : Languages()) {
    languages.push_back(language);
  }
  // The widths, for the translators, beside the pictures.
  const fs::path shots = fs::path(e2e::DvrsetupPath()).parent_path() / "screenshots";
  fs::create_directories(shots);
  std::ofstream table(shots / ("fit-" + std::to_string(e2e::PixelsPerInch()) + ".txt"));
  // Each language in the code page of its own locale, and Japanese in a German one.
  std::vector<User> users;
  for (const std::string& language : languages) {
    users.push_back({language, LocaleOf(language)});
  }
  users.push_back({"ja", "de_DE.UTF-8", "ja-JP"});
  for (const User& user : users) {
    SetPreferred(user.preferred);
    const std::string report = Wine("'" + Helper("fit_check.exe").string() + "'; echo \"exit $?\"",
                                    "cd '" + folder.path() + "' && LC_ALL=" + user.locale);
    table << report;
    EXPECT_NE(report.find("language " + user.language + ", 0 failed\nexit 0"), std::string::npos)
        << user.language << " in " << user.locale << ":\n"
        << report;
  }
  SetPreferred("");
}

struct Shown {
  int x, y;
  std::string cls;
  bool checked;
  std::string text;
};

// The window's controls as another program reads them off it.
std::vector<Shown> ReadControls() {
  std::istringstream lines(Wine("'" + Helper("read_notice.exe").string() + "' controls"));
  std::vector<Shown> shown;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Shown s{};
    int checked = 0;
    if (fields >> s.x >> s.y >> s.cls >> checked) {
      s.checked = checked != 0;
      fields.get();
      std::getline(fields, s.text);
      shown.push_back(s);
    }
  }
  return shown;
}

Dvrsetup StartAs(const User& user, const std::string& folder) {
  SetPreferred(user.preferred);
  std::vector<std::string> environment;
  if (!user.locale.empty()) {
    environment.push_back("LC_ALL=" + user.locale);
  }
  return Dvrsetup({folder, false, environment});
}

// Each control shows its caption in the user's language, as the catalogue has it; a picture of
// each language's window and error box at the screen's density lands beside the others.
TEST(WindowsLanguage, TheWindowShowsTheUsersLanguage) {
  if (!e2e::UnderWine()) {
    GTEST_SKIP() << "Windows's languages";
  }
  e2e::EnsureXServer();
  const fs::path shots = fs::path(e2e::DvrsetupPath()).parent_path() / "screenshots";
  fs::create_directories(shots);
  for (const User& user : kUsers) {
    SCOPED_TRACE(user.language);
    const platform::Catalogue catalogue = CatalogueOf(user.language);
    testing_support::ScopedWorkingFolder folder;
    Dvrsetup app = StartAs(user, folder.path());
    ASSERT_TRUE(app.WaitForWindow());
    app.WaitForClock();
    const std::vector<Shown> shown = ReadControls();
    int compared = 0;
    for (int i = 1; i <= 25; ++i) {
      const std::string name = "RadioButton" + std::to_string(i);
      const e2e::Rect r = e2e::ControlRect(name);
      const auto on = std::find_if(shown.begin(), shown.end(),
                                   [&](const Shown& s) { return s.x == r.x && s.y == r.y; });
      ASSERT_NE(on, shown.end()) << name;
      const std::string english = e2e::ControlCaption(name);
      const std::string expected(catalogue.Find(english).value_or(english));
      EXPECT_EQ(on->text, expected) << name;
      ++compared;
    }
    for (const char* name :
         {"Label1", "Label2", "Label3", "Label7", "Label10", "Button1", "Button2", "Button3"}) {
      const e2e::Rect r = e2e::ControlRect(name);
      const auto on = std::find_if(shown.begin(), shown.end(),
                                   [&](const Shown& s) { return s.x == r.x && s.y == r.y; });
      ASSERT_NE(on, shown.end()) << name;
      const std::string english = e2e::ControlCaption(name);
      std::string expected(catalogue.Find(english).value_or(english));
      if (std::string(name).starts_with("Label")) {
        expected = platform::WithoutAccelerators(expected);  // "&&" draws one "&"
      }
      EXPECT_EQ(on->text, expected) << name;
      ++compared;
    }
    EXPECT_EQ(compared, 33);
    const fs::path shot =
        shots / ("window-" + user.language + "-" + std::to_string(e2e::PixelsPerInch()) + ".png");
    e2e::Shell("import -window root '" + shot.string() + "' 2>/dev/null");
    EXPECT_TRUE(fs::exists(shot));
    // The error box in the same language, for the pictures: a folder where a file must go.
    fs::create_directory(folder.path() + "/setting.txt");
    app.Click("Button2");
    ASSERT_TRUE(app.WaitForErrorBox().has_value());
    const fs::path box =
        shots / ("error-" + user.language + "-" + std::to_string(e2e::PixelsPerInch()) + ".png");
    e2e::Shell("import -window root '" + box.string() + "' 2>/dev/null");
    app.DismissErrorBox();
    app.Click("Button3");
    EXPECT_EQ(app.WaitForExit(), 0);
  }
  SetPreferred("");
}

// The same clicks write the same bytes in English, German and Japanese; what one language wrote,
// another restores: started on it and pressed at once, it writes the same bytes again.
TEST(WindowsLanguage, TheFilesAreTheSameInEveryLanguage) {
  if (!e2e::UnderWine()) {
    GTEST_SKIP() << "Windows's languages";
  }
  e2e::EnsureXServer();
  const std::vector<User> users = {{"en", "en_US.UTF-8"}, kUsers[0], kUsers[1]};
  std::string first;
  for (const User& user : users) {
    SCOPED_TRACE(user.language);
    testing_support::ScopedWorkingFolder folder;
    Dvrsetup app = StartAs(user, folder.path());
    ASSERT_TRUE(app.WaitForWindow());
    for (const char* option : {"RadioButton16", "RadioButton3", "RadioButton25", "RadioButton18",
                               "RadioButton20", "RadioButton22"}) {
      app.Click(option);
    }
    app.Click("Button2");
    ASSERT_EQ(app.WaitForExit(), 0);
    const std::string written = ReadFile(folder.path() + "/setting.txt");
    EXPECT_EQ(ReadFile(folder.path() + "/Save Config.txt"), written);
    if (first.empty()) {
      first = written;
    }
    EXPECT_EQ(written, first);
    // Restored by the next user in the list (the first by the last).
    const User& other = users[(&user - users.data() + 1) % users.size()];
    Dvrsetup again = StartAs(other, folder.path());
    ASSERT_TRUE(again.WaitForWindow());
    again.Click("Button2");
    ASSERT_EQ(again.WaitForExit(), 0);
    EXPECT_EQ(ReadFile(folder.path() + "/setting.txt"), first) << "restored in " << other.language;
  }
  EXPECT_NE(first, camera::DefaultSettingsText());
  SetPreferred("");
}

}  // namespace
