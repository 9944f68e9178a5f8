// Where a text's characters are drawn, measured in the toolkit's fonts. Apart from the rest of the
// bridge: the toolkit's drawing header brings X11's macros, which clash with the wire's names.
#pragma once

#include "platform/fltk/atspi/object.h"
#include "platform/text_units.h"

namespace platform::fltk::atspi {

// How far a font's lines are apart.
int LineHeight(int face, int size);

// The character's box in its window, as the text is drawn; at the text's end, or for a line
// end, an empty one after what precedes it on its line.
Extents CharacterBox(const TextUnits& units, const TextPlace& place, int offset);

}  // namespace platform::fltk::atspi
