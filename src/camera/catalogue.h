// The nine camera settings: the single source of their options, codes, defaults and the line each
// one occupies in the settings text. The window layout, the writer and the restore all read this.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace camera {

struct Option {
  std::string_view control;  // radio button that stands for the option
  std::string_view caption;
  int code;  // what the camera reads; follows neither window order nor sense
};

struct Setting {
  std::string_view key;  // exact letter case matters to the camera
  std::string_view label;
  std::string_view labelCaption;
  std::string_view groupBox;
  int lineIndex;  // 0-based line in the settings text
  std::span<const Option> options;
  std::size_t defaultOption;  // index into options

  const Option& Default() const { return options[defaultOption]; }
};

namespace detail {
inline constexpr Option kQuality[] = {
    {"RadioButton1", "High", 0}, {"RadioButton2", "Middle", 1}, {"RadioButton3", "Low", 2}};
inline constexpr Option kContrast[] = {
    {"RadioButton4", "High", 120}, {"RadioButton5", "Middle", 100}, {"RadioButton6", "Low", 80}};
inline constexpr Option kSharpness[] = {
    {"RadioButton7", "High", 120}, {"RadioButton8", "Middle", 100}, {"RadioButton9", "Low", 80}};
inline constexpr Option kSaturation[] = {
    {"RadioButton10", "High", 120}, {"RadioButton11", "Middle", 100}, {"RadioButton12", "Low", 80}};
inline constexpr Option kWhiteBalance[] = {{"RadioButton13", "Auto", 0},
                                           {"RadioButton14", "Cloudy", 2},
                                           {"RadioButton15", "Daylight", 1},
                                           {"RadioButton16", "Fluorescent", 3}};
inline constexpr Option kTimeStamp[] = {{"RadioButton17", "Enable", 1},
                                        {"RadioButton18", "Disable", 0}};
inline constexpr Option kFrameSize[] = {{"RadioButton19", "1920X1080", 0},
                                        {"RadioButton20", "1280X720", 1}};
inline constexpr Option kLightFrequency[] = {{"RadioButton21", "50Hz", 1},
                                             {"RadioButton22", "60Hz", 0}};
inline constexpr Option kAudioVolume[] = {
    {"RadioButton23", "Max", 0}, {"RadioButton24", "Mid", 1}, {"RadioButton25", "Min", 2}};
}  // namespace detail

inline constexpr std::size_t kSettingCount = 9;

// In window order, which is also the order the restore examines them in.
inline constexpr std::array<Setting, kSettingCount> kSettings = {{
    {"QUALITY", "Label3", "Image Quality", "GroupBox1", 9, detail::kQuality, 1},
    {"CTST", "Label4", "Contrast", "GroupBox2", 6, detail::kContrast, 1},
    {"SHARPNESS", "Label5", "Sharpness", "GroupBox3", 8, detail::kSharpness, 1},
    {"SAT", "Label6", "Saturation", "GroupBox4", 7, detail::kSaturation, 1},
    {"AWB", "Label7", "White Balance", "GroupBox5", 5, detail::kWhiteBalance, 0},
    {"RTCDisplay", "Label8", "Time Stamp", "GroupBox6", 11, detail::kTimeStamp, 0},
    {"VideoSwitch", "Label9", "Video Frame Size", "GroupBox7", 12, detail::kFrameSize, 0},
    {"LIGHTFREQ", "Label10", "Frequency of Optical Source", "GroupBox8", 13,
     detail::kLightFrequency, 0},
    {"AudioVol", "Label11", "Audio Volume", "GroupBox9", 10, detail::kAudioVolume, 1},
}};

// The header block occupies lines 0 to 4; the setting lines follow in line-index order.
inline constexpr int kFirstSettingLine = 5;
inline constexpr int kLineCount = kFirstSettingLine + static_cast<int>(kSettingCount);

// "KEY:code", as it stands in the settings text.
std::string SettingLine(const Setting& setting, const Option& option);

}  // namespace camera
