// Maps the layout's fonts onto the faces this machine has.
#pragma once

#include <FL/Enumerations.H>

#include <map>
#include <string>
#include <thread>

#include "platform/controls.h"

namespace platform::fltk {

Fl_Color ToFl(TColor color);

// The screen's density, set once the display is open; drawing sizes designed at 96 dots per inch
// are scaled to it like the layout is.
void SetPixelsPerInch(int pixelsPerInch);
int Px(int designPixels);

struct FontChoice {
  Fl_Font face;
  Fl_Fontsize size;  // pixels, the character height without internal leading
  Fl_Color color;
};

class Fonts {
 public:
  // Starts loading the font configuration, the slowest step to the first frame, beside the rest of
  // start-up: connecting to the display and building the window need none of it.
  Fonts();
  ~Fonts() { Loaded(); }
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  // The font as asked for; a face that is missing becomes the closest sans face here.
  FontChoice For(const TFont& font) const;
  // Whether an installed face has every letter of `language` (a catalogue's name).
  bool Shows(const std::string& language) const;
  // Like For, but narrower when `text` would not fit in `width` pixels.
  FontChoice Fitting(const TFont& font, const std::string& text, int width) const;

 private:
  void Loaded() const;  // waits until the configuration is loaded
  const std::string& Family(const std::string& requested) const;  // what stands in for it
  Fl_Font Face(const std::string& family) const;
  mutable std::map<std::string, std::string> families_;
  mutable std::map<std::string, Fl_Font> faces_;
  mutable Fl_Font next_ = FL_FREE_FONT;
  mutable std::thread loading_;
};

// Pixel width of `text` in the chosen font.
int TextWidth(const FontChoice& font, const std::string& text);

// How far a line of the font reaches above and below its baseline; the font is FLTK's current one
// afterwards. The CJK faces make room for more than their letters take (a line half as tall again
// as the layout's faces): they are held to what the letters need, so that their lines take the
// layout's places. The layout's own faces are within it.
struct LineMetrics {
  int ascent, descent;
  int Height() const { return ascent + descent; }
};
LineMetrics MetricsOf(const FontChoice& font);

}  // namespace platform::fltk
