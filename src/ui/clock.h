// The clock field's text.
#pragma once

#include <string>

#include "platform/sysutils.h"

namespace ui {

// "       yyyy:mm:dd  hh:nn:ss": 27 characters, the same fields as the camera's time text.
std::string ClockText(const TDateTime& reading);

}  // namespace ui
