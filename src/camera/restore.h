// Reading the saved settings back: each setting's line, by its line index, checks the option
// whose setting line it is.
#pragma once

#include <functional>

#include "camera/catalogue.h"
#include "platform/strings.h"

namespace camera {

// Enough of the file to restore from: the lines up to the last setting line, each cut one byte
// past the longest setting line so that a longer line still matches nothing.
platform::LineSplitter::Limits RestoreLimits();

using CheckOption = std::function<void(const Setting& setting, const Option& option)>;

// Examines the settings in window order and calls `check` for each line that equals one of its
// setting's lines exactly; a line that equals none is left alone. A file too short for a line
// raises EStringListError at that setting, after the earlier ones were checked.
void RestoreSettings(const TStringList& lines, const CheckOption& check);

}  // namespace camera
