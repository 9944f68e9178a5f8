/*
 * Matches saved lines against the lines the catalogue would write, and derives from that catalogue
 * how much of a file needs reading.
 */
#include "camera/restore.h"

#include <algorithm>

namespace camera {

platform::LineSplitter::Limits RestoreLimits() {
  std::size_t lines = 0;
  std::size_t longest = 0;
  for (const Setting& setting : kSettings) {
    lines = std::max(lines, static_cast<std::size_t>(setting.lineIndex) + 1);
    for (const Option& option : setting.options) {
      longest = std::max(longest, SettingLine(setting, option).size());
    }
  }
  // With the present catalogue the last index is 13 and "SHARPNESS:120" has 13 bytes, giving {14,
  // 14}.
  return {lines, longest + 1};
}

void RestoreSettings(const TStringList& lines, const CheckOption& check) {
  for (const Setting& setting : kSettings) {
    const std::string& line = lines.Strings(setting.lineIndex);
    for (const Option& option : setting.options) {
      if (line == SettingLine(setting, option)) {
        check(setting, option);
      }
    }
  }
}

}  // namespace camera
