/*
 * Builds the settings text from a header and one "KEY:code" line per setting, and the time text
 * from a clock reading. A Selection is indexed in window order, while FileOrder supplies the order
 * in which the lines are written.
 */
#include "camera/settings_text.h"

#include <algorithm>

namespace camera {

namespace {
constexpr std::string_view kCrLf = "\r\n";
// Five lines, the second one empty, which must agree with kFirstSettingLine.
constexpr std::string_view kHeader = "VUDERA DE V1.0\r\n\r\nUPDATE:Y\r\n     FORMAT\r\nEV:6";

// Settings in the order their lines appear in the file.
std::array<std::size_t, kSettingCount> FileOrder() {
  std::array<std::size_t, kSettingCount> order{};
  for (std::size_t i = 0; i < kSettingCount; ++i) {
    order[static_cast<std::size_t>(kSettings[i].lineIndex - kFirstSettingLine)] = i;
  }
  return order;
}
}  // namespace

std::string SettingLine(const Setting& setting, const Option& option) {
  return std::string(setting.key) + ":" + std::to_string(option.code);
}

Selection DefaultSelection() {
  Selection selection{};
  std::transform(kSettings.begin(), kSettings.end(), selection.begin(),
                 [](const Setting& s) { return s.defaultOption; });
  return selection;
}

std::string SettingsText(const Selection& selection) {
  std::string text(kHeader);
  for (std::size_t i : FileOrder()) {
    const Setting& setting = kSettings[i];
    // Putting the break before each line leaves none after the last.
    text += kCrLf;
    text += SettingLine(setting, setting.options[selection[i]]);
  }
  return text;
}

std::string DefaultSettingsText() {
  return SettingsText(DefaultSelection());
}

ClockFields FormatClockFields(const TDateTime& reading) {
  return {FormatDateTime("yyyy", reading), FormatDateTime("mm", reading),
          FormatDateTime("dd", reading),   FormatDateTime("hh", reading),
          FormatDateTime("nn", reading),   FormatDateTime("SS", reading)};
}

std::string TimeText(const TDateTime& reading) {
  const ClockFields f = FormatClockFields(reading);
  return f.year + f.month + f.day + f.hour + f.minute + f.second;
}

}  // namespace camera
