// FLTK's font matches, as the back end makes them, against Xft's own on a real X server.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xft/Xft.h>

#include <memory>

#include "x_server.h"

extern "C" FcPattern* __real_XftFontMatch(Display* display, int screen, const FcPattern* pattern,
                                          FcResult* result);

namespace {

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// A face goes through fontconfig's pattern rules, and its search through the loaded fonts, once
// for all its sizes: at each size the font found, and how it is to be drawn, must be what matching
// that size from the start gives. The DejaVu faces have rules of their own for sizes under 7.5
// pixels.
TEST(FontMatch, OncePerFaceFindsWhatEachSizeWould) {
  e2e::EnsureXServer();
  fl_open_display();
  for (const char* family : {"Liberation Sans", "Liberation Sans Narrow", "DejaVu Sans", "serif"}) {
    for (const int weight : {FC_WEIGHT_MEDIUM, FC_WEIGHT_BOLD}) {
      for (const double size : {6.0, 7.5, 11.0, 13.0, 16.0, 24.0, 48.0}) {
        // As FLTK asks for a font.
        const Pattern asked(FcPatternCreate(), &FcPatternDestroy);
        FcPatternAddString(asked.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(asked.get(), FC_WEIGHT, weight);
        FcPatternAddInteger(asked.get(), FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddDouble(asked.get(), FC_PIXEL_SIZE, size);
        FcPatternAddString(asked.get(), XFT_ENCODING,
                           reinterpret_cast<const FcChar8*>("iso10646-1"));
        FcResult result = FcResultNoMatch;
        const Pattern once(XftFontMatch(fl_display, fl_screen, asked.get(), &result),
                           &FcPatternDestroy);
        const Pattern alone(__real_XftFontMatch(fl_display, fl_screen, asked.get(), &result),
                            &FcPatternDestroy);
        ASSERT_TRUE(once && alone);
        EXPECT_TRUE(FcPatternEqual(once.get(), alone.get()))
            << family << ", weight " << weight << ", " << size << " px";
      }
    }
  }
}

}  // namespace
