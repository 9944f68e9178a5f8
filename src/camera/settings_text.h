// The exact bytes the camera reads: the settings text and the time text.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "camera/catalogue.h"
#include "platform/sysutils.h"

namespace camera {

// One option index per setting, in the order of kSettings.
using Selection = std::array<std::size_t, kSettingCount>;

Selection DefaultSelection();

// 14 lines joined by CR LF, no line end after the last; 148 to 151 bytes.
std::string SettingsText(const Selection& selection);
std::string DefaultSettingsText();

// The six fields of one clock reading, each formatted on its own from the same value, so the text
// never shows regional separators, a 12-hour clock or a second rounded up.
struct ClockFields {
  std::string year, month, day, hour, minute, second;
};
ClockFields FormatClockFields(const TDateTime& reading);

// "yyyymmddhhnnss": fourteen digits.
std::string TimeText(const TDateTime& reading);

}  // namespace camera
