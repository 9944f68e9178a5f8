/*
 * Pins down, byte for byte, the settings text that a choice of options produces, and the catalogue
 * rules this text rests on. With turns control names into a selection, SettingsText turns that
 * into text, and SplitCrLf cuts the text into lines that are compared by index. Fixed examples
 * cover the defaults, single choices and the shortest text; a walk over every selection then
 * checks the general rules. Line indexes count from 0, and the first five lines are a fixed
 * header.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "camera/catalogue.h"
#include "camera/settings_text.h"

namespace {

using camera::kSettings;

// The option index of a control, found through the catalogue.
camera::Selection With(const std::vector<std::string_view>& controls) {
  camera::Selection selection = camera::DefaultSelection();
  // Groups not named keep their default, and a later control of the same group replaces an earlier
  // one. An unknown name is reported but leaves the selection as it was.
  for (std::string_view control : controls) {
    bool found = false;
    for (std::size_t s = 0; s < kSettings.size(); ++s) {
      for (std::size_t o = 0; o < kSettings[s].options.size(); ++o) {
        if (kSettings[s].options[o].control == control) {
          selection[s] = o;
          found = true;
        }
      }
    }
    EXPECT_TRUE(found) << control;
  }
  return selection;
}

// Splits at CR LF alone, so a stray CR or LF stays visible inside a line. The piece after the last
// CR LF is always added, even when empty: a text ending in a line end would count 15 lines instead
// of 14.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      return lines;
    }
    start = end + 2;
  }
}

// The 14 lines hold 125 bytes and the 13 line ends between them 26, which makes 151. Nothing
// follows the last line.
TEST(SettingsText, DefaultTextIsExactly151Bytes) {
  const std::string expected =
      "VUDERA DE V1.0\r\n\r\nUPDATE:Y\r\n     FORMAT\r\nEV:6\r\nAWB:0\r\nCTST:100\r\nSAT:100\r\n"
      "SHARPNESS:100\r\nQUALITY:1\r\nAudioVol:1\r\nRTCDisplay:1\r\nVideoSwitch:0\r\nLIGHTFREQ:1";
  EXPECT_EQ(camera::DefaultSettingsText(), expected);
  EXPECT_EQ(camera::DefaultSettingsText().size(), 151u);
  EXPECT_EQ(camera::SettingsText(camera::DefaultSelection()), expected);
}

TEST(SettingsText, ChosenOptionsLandOnTheirLines) {
  struct Case {
    std::vector<std::string_view> controls;
    int line;
    std::string expected;
  };
  // The code written is not the option's place in its group: RadioButton15 comes after
  // RadioButton14 but writes 1, while RadioButton14 writes 2.
  const std::vector<Case> cases = {
      {{"RadioButton15"}, 5, "AWB:1"},         // Daylight
      {{"RadioButton14"}, 5, "AWB:2"},         // Cloudy
      {{"RadioButton16"}, 5, "AWB:3"},         // Fluorescent
      {{"RadioButton22"}, 13, "LIGHTFREQ:0"},  // 60Hz
      {{"RadioButton23"}, 10, "AudioVol:0"},   // Max
      {{"RadioButton25"}, 10, "AudioVol:2"},   // Min
      {{"RadioButton1"}, 9, "QUALITY:0"},      // High
      {{"RadioButton3"}, 9, "QUALITY:2"},      // Low
      {{"RadioButton4"}, 6, "CTST:120"},        {{"RadioButton9"}, 8, "SHARPNESS:80"},
      {{"RadioButton10"}, 7, "SAT:120"},        {{"RadioButton18"}, 11, "RTCDisplay:0"},  // Disable
      {{"RadioButton20"}, 12, "VideoSwitch:1"},  // 1280X720
  };
  for (const Case& c : cases) {
    const auto lines = SplitCrLf(camera::SettingsText(With(c.controls)));
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[static_cast<std::size_t>(c.line)], c.expected) << c.controls.front();
  }
}

// Contrast, sharpness and saturation each go from 100 to 80 and lose one digit, so 151 becomes
// 148.
TEST(SettingsText, AllLowIsTheShortest148Bytes) {
  const std::string text =
      camera::SettingsText(With({"RadioButton6", "RadioButton9", "RadioButton12"}));
  EXPECT_EQ(text.size(), 148u);
  const auto lines = SplitCrLf(text);
  EXPECT_EQ(lines[6], "CTST:80");
  EXPECT_EQ(lines[7], "SAT:80");
  EXPECT_EQ(lines[8], "SHARPNESS:80");
}

// Every one of the 7776 selections: 14 lines, the same header, printable bytes, 148 to 151 bytes,
// each setting on its own line, and no two selections alike.
TEST(SettingsText, EverySelectionIsWellFormedAndDistinct) {
  std::set<std::string> seen;
  // Starts with the first option of every group, which is not the default selection.
  camera::Selection selection{};
  const std::string header = "VUDERA DE V1.0\r\n\r\nUPDATE:Y\r\n     FORMAT\r\nEV:6\r\n";
  while (true) {
    const std::string text = camera::SettingsText(selection);
    ASSERT_TRUE(text.starts_with(header));
    EXPECT_GE(text.size(), 148u);
    EXPECT_LE(text.size(), 151u);
    EXPECT_NE(text.back(), '\n');
    for (char c : text) {
      // Also rejects bytes from 0x80 up, whether char is signed (they are negative) or not (they
      // are above 0x7e).
      EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f));
    }
    const auto lines = SplitCrLf(text);
    ASSERT_EQ(lines.size(), 14u);
    for (std::size_t s = 0; s < kSettings.size(); ++s) {
      EXPECT_EQ(lines[static_cast<std::size_t>(kSettings[s].lineIndex)],
                camera::SettingLine(kSettings[s], kSettings[s].options[selection[s]]));
    }
    seen.insert(text);
    std::size_t s = 0;
    // Counts like an odometer with the first group turning fastest: a group that reaches its size
    // goes back to 0 and carries into the next. With three options in the first group, {2, 0, ...}
    // becomes {0, 1, ...}. A carry out of the last group means every selection has been seen.
    while (s < kSettings.size() && ++selection[s] == kSettings[s].options.size()) {
      selection[s++] = 0;
    }
    if (s == kSettings.size()) {
      break;
    }
  }
  // The set drops equal texts, so the full count proves that no two selections write the same
  // file.
  EXPECT_EQ(seen.size(), 7776u);
}

TEST(Catalogue, LineIndexesCoverFiveToThirteenOnceAndCodesAreDistinct) {
  std::set<int> lines;
  for (const camera::Setting& s : kSettings) {
    lines.insert(s.lineIndex);
    std::set<int> codes;
    for (const camera::Option& o : s.options) {
      codes.insert(o.code);
    }
    // Two options with one code would write the same line, and a restore could not tell them
    // apart.
    EXPECT_EQ(codes.size(), s.options.size()) << s.key;
    EXPECT_LT(s.defaultOption, s.options.size());
  }
  // Two groups sharing a line would leave one of these nine indexes missing.
  EXPECT_EQ(lines, (std::set<int>{5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

}  // namespace
