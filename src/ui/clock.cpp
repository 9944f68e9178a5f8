/*
 * Formats a time reading as fixed-layout text, with the padding and separators added around
 * ready-made fields.
 */
#include "ui/clock.h"

#include "camera/settings_text.h"

namespace ui {

std::string ClockText(const TDateTime& reading) {
  const camera::ClockFields f = camera::FormatClockFields(reading);
  return "       " + f.year + ":" + f.month + ":" + f.day + "  " + f.hour + ":" + f.minute + ":" +
         f.second;
}

}  // namespace ui
