/*
 * Turns a character offset into the box that character is drawn in, by measuring its line up to it
 * and through it in the text's own font.
 */
#include "platform/fltk/atspi/text_layout.h"

#include <FL/fl_draw.H>

#include "platform/fltk/fonts.h"

#include <cmath>
#include <string>

namespace platform::fltk::atspi {

int LineHeight(int face, int size) {
  return MetricsOf({face, size, 0}).Height();
}

Extents CharacterBox(const TextUnits& units, const TextPlace& place, int offset) {
  // fl_width measures in the font set last, so this must come before the widths below; it stays
  // set afterwards.
  fl_font(place.face, place.size);
  const TextRange line = units.LineStartTo(offset);
  // At a newline or the text's end nothing is drawn: `through` equals `before`, and the box has no
  // width.
  const bool drawn = offset < units.Count() && units.CharacterAt(offset) != U'\n';
  const std::string before = units.Slice(line.start, offset);
  const std::string through = units.Slice(line.start, drawn ? offset + 1 : offset);
  // Measured from the line's start, so that the boxes meet as the line's kerning has it.
  const auto width = [](const std::string& text) {
    return static_cast<int>(std::lround(fl_width(text.c_str(), static_cast<int>(text.size()))));
  };
  // Edges are rounded, not widths: from 10.4 to 15.6 gives left 10 and width 6, and the next box
  // starts at 16.
  const int left = width(before);
  return {place.x + left, place.y + units.LineOf(offset) * place.lineHeight, width(through) - left,
          place.lineHeight};
}

}  // namespace platform::fltk::atspi
