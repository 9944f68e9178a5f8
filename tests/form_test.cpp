// The settings window as a model: its stored layout, its handlers and its keyboard order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Unit1.h"
#include "camera/catalogue.h"
#include "camera/config_files.h"
#include "camera/settings_text.h"
#include "fake_backend.h"
#include "ui/clock.h"
#include "ui/startup.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScopedApplication;
using testing_support::ScopedWorkingFolder;

// Looks a radio button up by name on Form1. The cast gives null when the component is of another
// class, and the throw then fails the test with the name in the message instead of letting it run
// on through a null pointer.
TRadioButton& Radio(std::string_view name) {
  auto* radio = dynamic_cast<TRadioButton*>(Form1->FindComponent(name));
  if (radio == nullptr) {
    throw std::runtime_error("no radio button " + std::string(name));
  }
  return *radio;
}

// Walks the components in the form's own order, not by group. The tests compare the result with
// kDefaults element by element, so they also depend on that order staying the same.
std::vector<std::string> CheckedRadios() {
  std::vector<std::string> checked;
  for (const auto& c : Form1->Components()) {
    if (auto* r = dynamic_cast<TRadioButton*>(c.get()); r != nullptr && r->Checked()) {
      checked.push_back(r->Name);
    }
  }
  return checked;
}

// As the event loop delivers a click: an exception goes to the error box.
void Press(TButton* button) {
  // HandleEvent turns an exception from the click into an entry in the fake backend's error list,
  // so a test reads failures there and does not catch them itself.
  Application->HandleEvent([button] { button->Click(); });
}

// One checked name for each of the nine groups. The position in this list is also the group's
// index in camera::Selection: RadioButton13 stands at 4, and checking RadioButton15 instead
// changes entry 4 in both.
const std::vector<std::string> kDefaults = {"RadioButton2",  "RadioButton5",  "RadioButton8",
                                            "RadioButton11", "RadioButton13", "RadioButton17",
                                            "RadioButton19", "RadioButton21", "RadioButton24"};

// The folder is declared before the application, so it is set up first and removed last. TearDown
// runs before either destructor, so Form1 is cleared while the application still exists.
// GoogleTest builds a new fixture for each test, so no checked option or file carries over to the
// next one.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { scoped_.app().CreateForm(Form1); }
  void TearDown() override { Form1 = nullptr; }
  FormTest() : folder_(), scoped_() {}

  ScopedWorkingFolder folder_;
  ScopedApplication scoped_;
};

// The layout holds what the window shows; the catalogue holds what the options mean. They
// must agree on every option, caption and default.
TEST_F(FormTest, LayoutAgreesWithTheCatalogue) {
  std::size_t radios = 0;
  for (const camera::Setting& setting : camera::kSettings) {
    auto* box = dynamic_cast<TGroupBox*>(Form1->FindComponent(setting.groupBox));
    ASSERT_NE(box, nullptr) << setting.groupBox;
    auto* label = dynamic_cast<TLabel*>(Form1->FindComponent(setting.label));
    ASSERT_NE(label, nullptr) << setting.label;
    EXPECT_EQ(label->Caption(), setting.labelCaption);
    EXPECT_EQ(label->FocusControl, setting.groupBox) << "the label names its group";
    // This has to be an ASSERT: the loop below indexes TabList by the catalogue's option count,
    // and a shorter list would be read past its end.
    ASSERT_EQ(box->TabList().size(), setting.options.size()) << setting.groupBox;
    for (std::size_t o = 0; o < setting.options.size(); ++o) {
      auto* radio = dynamic_cast<TRadioButton*>(box->TabList()[o]);
      ASSERT_NE(radio, nullptr);
      EXPECT_EQ(radio->Name, setting.options[o].control);
      EXPECT_EQ(radio->Caption(), setting.options[o].caption);
      // Comparing both ways checks that the default is on and that the group's other options are
      // off.
      EXPECT_EQ(radio->Checked(), o == setting.defaultOption) << radio->Name;
      ++radios;
    }
  }
  // The loops see only what the catalogue names. The total catches a setting or an option dropped
  // from the catalogue while the window still has its button.
  EXPECT_EQ(radios, 25u);
  EXPECT_EQ(CheckedRadios(), kDefaults);
}

TEST_F(FormTest, WindowAndControlsKeepTheirDesignedProperties) {
  EXPECT_EQ(Form1->Caption(), "Orvanta Action DVR Setup Ver1.0");
  EXPECT_EQ((std::array{Form1->Left, Form1->Top, Form1->Width, Form1->Height}),
            (std::array{192, 123, 928, 608}));
  EXPECT_EQ(Form1->Color, clSkyBlue);
  EXPECT_EQ(Form1->Font.Color, clAqua);
  EXPECT_EQ(Form1->Label2->DisplayText(), "Date&Time Sync.");
  EXPECT_EQ(Form1->Label12->Font.Color, clBlack);
  EXPECT_EQ(Form1->Label12->Font.Height, -17);
  // No font of their own: the window's.
  EXPECT_EQ(Form1->Button1->Font, Form1->Font);
  EXPECT_EQ(Form1->GroupBox5->Font, Form1->Font);
  EXPECT_EQ(Form1->Button2->Font.Height, -21);
  EXPECT_EQ(Form1->RadioButton13->Font.Height, -16);
  EXPECT_EQ(Form1->RadioButton13->Font.Color, clWindowText);
  EXPECT_EQ(Form1->Image1->Picture.Width(), 64);
  EXPECT_EQ(Form1->Image1->Picture.Height(), 64);
  EXPECT_EQ(Form1->Edit1->Text(), "");
  EXPECT_EQ(Form1->Timer1->Interval, 1000u);
  EXPECT_TRUE(Form1->Timer1->Running());
}

TEST_F(FormTest, CheckingAnOptionUnchecksOnlyItsOwnGroup) {
  Form1->RadioButton15->SetChecked(true);  // Daylight
  std::vector<std::string> expected = kDefaults;
  expected[4] = "RadioButton15";
  EXPECT_EQ(CheckedRadios(), expected);
  // The tab stop moves with the check mark, which is what lets the keyboard reach the chosen
  // option of a group; the tab order test relies on it.
  EXPECT_TRUE(Form1->RadioButton15->TabStop);
  EXPECT_FALSE(Form1->RadioButton13->TabStop);
}

TEST_F(FormTest, TabOrderVisitsTheCheckedOptionOfEachGroup) {
  Form1->RadioButton25->SetChecked(true);
  std::vector<std::string> order;
  TWinControl* control = nullptr;
  // Starting from null gives the first control. There are 13 stops: nine checked radio buttons,
  // three buttons and the edit field. The fourteenth step must therefore wrap round to
  // RadioButton2.
  for (int i = 0; i < 14; ++i) {
    control = Form1->FindNextControl(control, true);
    order.push_back(control->Name);
  }
  const std::vector<std::string> expected = {
      "RadioButton2", "RadioButton5",  "RadioButton8",  "RadioButton11", "Button2",
      "Button3",      "RadioButton13", "RadioButton17", "RadioButton19", "RadioButton21",
      "Edit1",        "RadioButton25", "Button1",       "RadioButton2"};
  EXPECT_EQ(order, expected);
  // Going backwards must also land on the checked option of the group, not simply on its last or
  // its default one.
  EXPECT_EQ(Form1->FindNextControl(Form1->Button1, false)->Name, "RadioButton25");
}

TEST_F(FormTest, CreateWritesTheCheckedOptionsAndCloses) {
  Radio("RadioButton15").SetChecked(true);
  Radio("RadioButton22").SetChecked(true);
  Radio("RadioButton6").SetChecked(true);
  // A longer old file must not leave its tail behind.
  testing_support::WriteFile("setting.txt", std::string(400, 'x'));
  Press(Form1->Button2);

  // An index picks the group and the value is the option's position in it, counted from 0.
  // RadioButton15 follows 13 and 14 in group 4, so it is 2; RadioButton22 follows 21 in group 7,
  // so it is 1.
  camera::Selection expected = camera::DefaultSelection();
  expected[4] = 2;  // Daylight
  expected[7] = 1;  // 60Hz
  expected[1] = 2;  // contrast Low
  EXPECT_EQ(ReadFile("setting.txt"), camera::SettingsText(expected));
  EXPECT_EQ(ReadFile("Save Config.txt"), camera::SettingsText(expected));
  // Only the length and the digits are checked, so the result does not depend on when the test
  // runs.
  const std::string time = ReadFile("settime.txt");
  EXPECT_EQ(time.size(), 14u);
  EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(scoped_.backend().errors.empty());
  // The exact listing also shows that no extra file, such as a temporary one, is left in the
  // folder.
  EXPECT_EQ(testing_support::FolderEntries(folder_.path()),
            (std::vector<std::string>{"Save Config.txt", "settime.txt", "setting.txt"}));
}

TEST_F(FormTest, DefaultSettingChecksAndWritesTheDefaults) {
  // None of these four is in kDefaults, so the handler has to move the check marks back; with the
  // form untouched, the test would pass even if it did nothing.
  for (const char* name : {"RadioButton1", "RadioButton16", "RadioButton18", "RadioButton23"}) {
    Radio(name).SetChecked(true);
  }
  Press(Form1->Button1);
  EXPECT_EQ(CheckedRadios(), kDefaults);
  EXPECT_EQ(ReadFile("setting.txt"), camera::DefaultSettingsText());
  EXPECT_EQ(ReadFile("Save Config.txt"), camera::DefaultSettingsText());
  EXPECT_EQ(ReadFile("settime.txt").size(), 14u);
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormTest, ExitWritesNothing) {
  Press(Form1->Button3);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(testing_support::FolderEntries(folder_.path()).empty());
}

// A file that cannot be written keeps its old bytes; the others are still written; the user is
// told which one failed and why, and the window stays open for another try.
TEST_F(FormTest, AFailedFileIsReportedAndTheWindowStaysOpen) {
  testing_support::WriteFile("setting.txt", "old settings");
  // Write permission is taken from this one file only. The folder stays writable, so the other two
  // files can still be created. Root is normally not held back by these mode bits, so the test
  // expects an ordinary user.
  chmod("setting.txt", 0444);
  Press(Form1->Button2);
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(ReadFile("setting.txt"), "old settings");
  EXPECT_EQ(ReadFile("Save Config.txt"), camera::DefaultSettingsText());
  EXPECT_EQ(ReadFile("settime.txt").size(), 14u);
  // An ASSERT, because front() on an empty list is undefined.
  ASSERT_EQ(scoped_.backend().errors.size(), 1u);
  const auto& error = scoped_.backend().errors.front();
  EXPECT_NE(error.text.find("\"setting.txt\": Permission denied"), std::string::npos) << error.text;
  EXPECT_EQ(error.text.find("Save Config.txt"), std::string::npos);
  EXPECT_EQ(error.text.back(), '.');
}

TEST(Published, ALayoutThatDoesNotFitTheClassFailsToLoad) {
  ScopedApplication scoped;
  struct Case {
    const char* layout;
    const char* message;
  };
  // The check runs both ways: a component needs a member of the same class, and a member needs its
  // component. The first five layouts lack GroupBox1 too, yet each must be reported for its own
  // mistake, so missing members have to be looked for only after the layout has been read.
  const Case cases[] = {
      {"object Form1: TForm1\n  Colour = clAqua\nend\n", "Form1 has no property Colour"},
      {"object Form1: TForm1\n  OnCreate = FormDestroy\nend\n",
       "TForm1 has no handler FormDestroy"},
      {"object Form1: TForm1\n  object Label99: TLabel\n  end\nend\n",
       "TForm1 has no member Label99"},
      {"object Form1: TForm1\n  object Label1: TButton\n  end\nend\n",
       "TForm1 has no member Label1 of class TButton"},
      {"object Form1: TForm1\n  object Panel1: TPanel\n  end\nend\n", "unknown class TPanel"},
      {"object Form1: TForm1\nend\n", "no component for member GroupBox1"},
      {"object Form1: TForm2\nend\n", "not TForm1"},
      {"object Form1: TForm1\n  Caption = 'open\nend\n", "unterminated string"},
  };
  for (const Case& c : cases) {
    TForm form(&scoped.app());
    try {
      platform::LoadLayout(form, c.layout, TForm1::Published());
      // Reached only when the load did not throw; without it, a layout wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "loaded: " << c.layout;
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
  }
}

TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersAboveIt) {
  // "Above" means a greater byte value than '.', 0x2e. So '/' (0x2f) and '7' (0x37) get a full
  // stop, while ')' (0x29), '-' (0x2d) and a space do not. The byte 0xe9 has to be compared as
  // unsigned, since as a signed char it would be negative. An empty message stays empty.
  const std::pair<std::string, std::string> cases[] = {
      {"Cannot open file Save Config.txt", "Cannot open file Save Config.txt."},
      {"List index out of bounds (9)", "List index out of bounds (9)"},
      {"Done.", "Done."},
      {"ends in 7", "ends in 7."},
      {"ends in space ", "ends in space "},
      {"quoted\"", "quoted\""},
      {"dash-", "dash-"},
      {"slash/", "slash/."},
      {"", ""},
      {"high\xe9", "high\xe9."},
  };
  for (const auto& [message, shown] : cases) {
    EXPECT_EQ(platform::ErrorBoxText(message), shown);
  }
}

// Both slash and backslash end the folder part. The first letter keeps its case and the rest
// becomes lower case: SETUP gives Setup, DvrSetup gives Dvrsetup, and dvrsetup stays as it is.
TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstDot) {
  EXPECT_EQ(platform::TitleFromPath("/usr/bin/dvrsetup"), "dvrsetup");
  EXPECT_EQ(platform::TitleFromPath("C:\\Tools\\SETUP.EXE"), "Setup");
  EXPECT_EQ(platform::TitleFromPath("/opt/my.tool.exe"), "my");
  EXPECT_EQ(platform::TitleFromPath("DvrSetup"), "Dvrsetup");
}

TEST(Startup, ATimerTheSystemCannotGiveEndsTheProgramWithoutTheWindow) {
  ScopedApplication scoped;
  scoped.backend().refuseTimers = true;
  // The return value is 0 here as well as after a normal run, so only the backend's record tells
  // the two apart.
  EXPECT_EQ(ui::StartUp(), 0);
  EXPECT_FALSE(scoped.backend().ran);
  ASSERT_EQ(scoped.backend().errors.size(), 1u);
  EXPECT_EQ(scoped.backend().errors.front().text, "Not enough timers available.");
  // These tests do not use the fixture, so they clear the global form themselves, before the
  // application goes out of scope.
  Form1 = nullptr;
}

TEST(Startup, ShowsTheWindowAndReturnsZero) {
  ScopedApplication scoped;
  ScopedWorkingFolder folder;
  EXPECT_EQ(ui::StartUp(), 0);
  EXPECT_TRUE(scoped.backend().ran);
  EXPECT_TRUE(scoped.backend().errors.empty());
  EXPECT_EQ(Form1->Label12->DisplayText(), "Writes into " + folder.path());
  Form1 = nullptr;
}

// The clock field until the first tick, and at each tick, whatever it held.
TEST_F(FormTest, EachTickWritesTheClockIntoTheField) {
  EXPECT_EQ(Form1->Edit1->Text(), "");
  Form1->Edit1->TextEdited("typed by the user");
  scoped_.backend().TickAll();
  const std::string text = Form1->Edit1->Text();
  ASSERT_EQ(text.size(), 27u) << text;
  EXPECT_EQ(text.substr(0, 7), "       ");
  const std::string now = ui::ClockText(Now());
  // The clock may move on between the tick and this call, so the later characters, which can
  // differ, are left out.
  EXPECT_EQ(text.substr(0, 17), now.substr(0, 17));  // same date
}

TEST(Timer, TicksFollowTheClocksBoundaries) {
  using std::chrono::milliseconds;
  struct Case {
    long long now;
    bool first;
    long long delay;
  };
  // Ticks fall 2 ms past each whole interval: from 10'500 the next is at 11'002, 502 ms away, and
  // at 10'002 itself a full 1000 ms is due. A first tick that would come too soon skips one
  // interval: from 10'700 it would be 302 ms away, so it becomes 1302, while 602 ms from 10'400 is
  // kept.
  const Case cases[] = {
      {10'000, false, 2},   {10'001, false, 1},   {10'002, false, 1000},
      {10'500, false, 502}, {10'999, false, 3},   {10'700, true, 1302},
      {10'400, true, 602},  {10'001, true, 1001}, {10'002, true, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TTimer::DelayToNextTick(milliseconds(c.now), 1000, c.first).count(), c.delay)
        << c.now << (c.first ? " first" : "");
  }
}

}  // namespace

namespace {

// On a denser screen every place, size and font height grows with it, and the logo is drawn
// from the larger picture.
TEST(Density, TheLayoutScalesWithTheScreen) {
  struct Case {
    int dpi;
    std::array<int, 4> window;
    int headingHeight, auto_left, logo;
  };
  // Places and sizes are the 96 dpi values times dpi / 96, with halves rounded away from zero: at
  // 144, a top of 123 gives 184.5, so 185, and a height of -31 gives -46.5, so -47. The logo does
  // not follow that factor: the 128 pixel picture already serves at 144.
  const Case cases[] = {
      {96, {192, 123, 928, 608}, -31, 56, 64},
      {144, {288, 185, 1392, 912}, -47, 84, 128},
      {192, {384, 246, 1856, 1216}, -62, 112, 128},
  };
  const auto expect = [](const Case& c, const char* how) {
    EXPECT_EQ((std::array{Form1->Left, Form1->Top, Form1->Width, Form1->Height}), c.window) << how;
    EXPECT_EQ(Form1->Label1->Font.Height, c.headingHeight) << c.dpi << how;
    EXPECT_EQ(Form1->RadioButton13->Left, c.auto_left) << c.dpi << how;
    EXPECT_EQ(Form1->Image1->Picture.Width(), c.logo) << c.dpi << how;
  };
  for (const Case& c : cases) {
    ScopedApplication scoped;
    // Set before the form is created, since this part tests the density a form is first laid out
    // at.
    scoped.backend().pixelsPerInch = c.dpi;
    scoped.app().CreateForm(Form1);
    expect(c, " laid out");
    Form1 = nullptr;
  }
  // Laid out again for another density, from 96 and back: the same places, and what the user
  // chose, typed or was told stays.
  ScopedApplication scoped;
  scoped.app().CreateForm(Form1);
  Form1->RadioButton15->SetChecked(true);
  Form1->Edit1->TextEdited("typed");
  Form1->Label12->SetCaption("Writes into /media/CAMERA");
  // The last step returns to 96, so rounding at 192 and 144 must not leave anything shifted from
  // the first layout.
  for (const Case& c : {cases[2], cases[1], cases[0]}) {
    Form1->ScaleTo(c.dpi);
    EXPECT_EQ(Form1->PixelsPerInch(), c.dpi);
    expect(c, " scaled");
    // Controls without a font of their own take the form's.
    EXPECT_EQ(Form1->GroupBox1->Font.Height, Form1->Font.Height);
    EXPECT_EQ(Form1->Button2->Width, platform::ScaleDesignPixels(225, c.dpi));
  }
  EXPECT_TRUE(Form1->RadioButton15->Checked());
  EXPECT_FALSE(Form1->RadioButton13->Checked());
  EXPECT_EQ(Form1->Edit1->Text(), "typed");
  EXPECT_EQ(Form1->Label12->Caption(), "Writes into /media/CAMERA");
  Form1 = nullptr;
}

}  // namespace
