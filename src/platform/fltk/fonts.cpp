#include "platform/fltk/fonts.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace platform::fltk {

namespace {

// Metrically close to the face the layouts ask for, and the narrow cut of the same family for
// captions that would not fit otherwise.
constexpr const char* kSubstitute = "Liberation Sans";
constexpr const char* kNarrowSubstitute = "Liberation Sans Narrow";

// Whether a font of the family is installed: one that has it among its names. Looking through
// the loaded font sets is far cheaper than matching a pattern, and fontconfig's substitutions
// would only name a different family.
bool Installed(const std::string& family) {
  for (const FcSetName set : {FcSetSystem, FcSetApplication}) {
    const FcFontSet* fonts = FcConfigGetFonts(nullptr, set);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      FcChar8* name = nullptr;
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch;
           ++n) {
        if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) {
          return true;
        }
      }
    }
  }
  return false;
}

// A new thread starts on its maker's CPU, and on a machine with two the scheduler can leave it
// there for milliseconds, taking turns with the start-up it was meant to run beside. Steer it to
// the other CPUs from the start.
void KeepOffThisCpu(std::thread& thread) {
  cpu_set_t others;
  const int here = sched_getcpu();
  if (here < 0 || pthread_getaffinity_np(pthread_self(), sizeof others, &others) != 0) {
    return;
  }
  CPU_CLR(here, &others);
  if (CPU_COUNT(&others) > 0) {
    pthread_setaffinity_np(thread.native_handle(), sizeof others, &others);
  }
}

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// `pattern` without its pixel size and after fontconfig's pattern rules: worked out once for each
// such pattern and kept. Null when fontconfig fails.
const FcPattern* AfterPatternRules(const FcPattern* pattern) {
  // Each face as asked for, without its size, and the same after the pattern rules.
  static std::vector<std::pair<Pattern, Pattern>> ruled;
  Pattern face(FcPatternDuplicate(pattern));
  if (!face) {
    return nullptr;
  }
  FcPatternDel(face.get(), FC_PIXEL_SIZE);
  const auto known = std::find_if(ruled.begin(), ruled.end(), [&face](const auto& entry) {
    return FcPatternEqual(entry.first.get(), face.get());
  });
  if (known != ruled.end()) {
    return known->second.get();
  }
  Pattern after(FcPatternDuplicate(face.get()));
  if (!after || !FcConfigSubstitute(nullptr, after.get(), FcMatchPattern)) {
    return nullptr;
  }
  return ruled.emplace_back(std::move(face), std::move(after)).second.get();
}

}  // namespace

Fonts::Fonts() : loading_([] { FcInit(); }) {
  KeepOffThisCpu(loading_);
}

void Fonts::Loaded() const {
  if (loading_.joinable()) {
    loading_.join();
  }
}

Fl_Font Fonts::Face(const std::string& family) const {
  const auto known = faces_.find(family);
  if (known != faces_.end()) {
    return known->second;
  }
  const Fl_Font face = next_++;
  // The leading space tells FLTK the name carries no bold or italic prefix.
  static std::map<std::string, std::string> names;  // FLTK keeps the pointer
  const std::string& name = names[family] = " " + family;
  Fl::set_font(face, name.c_str());
  faces_[family] = face;
  return face;
}

const std::string& Fonts::Family(const std::string& requested) const {
  auto known = families_.find(requested);
  if (known == families_.end()) {
    known = families_.emplace(requested, Installed(requested) ? requested : kSubstitute).first;
  }
  return known->second;
}

FontChoice Fonts::For(const TFont& font) const {
  Loaded();
  return {Face(Family(font.Name)),
          static_cast<Fl_Fontsize>(font.Height < 0 ? -font.Height : font.Height), ToFl(font.Color)};
}

FontChoice Fonts::Fitting(const TFont& font, const std::string& text, int width) const {
  FontChoice choice = For(font);
  if (Family(font.Name) == kSubstitute && TextWidth(choice, text) > width) {
    choice.face = Face(Family(kNarrowSubstitute));
  }
  return choice;
}

int TextWidth(const FontChoice& font, const std::string& text) {
  fl_font(font.face, font.size);
  return static_cast<int>(fl_width(text.c_str(), static_cast<int>(text.size())) + 0.5);
}

// FLTK matches every size of a face from the start, and fontconfig's pattern rules, which come
// first, are by far the dearest step of a match. They run once for each face here, on its pattern
// without the size; a pattern rule that tests the pixel size would not see it, and none of the
// rules installed with the system do. What may depend on the size still runs for each: the
// defaults from the X resources, the match itself and the rules for the font it finds. The
// linker sends FLTK's calls here; the real function stays within reach as __real_XftFontMatch.
extern "C" FcPattern* __real_XftFontMatch(Display* display, int screen, const FcPattern* pattern,
                                          FcResult* result);

extern "C" FcPattern* __wrap_XftFontMatch(Display* display, int screen, const FcPattern* pattern,
                                          FcResult* result) {
  double pixelSize = 0;
  if (FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &pixelSize) == FcResultMatch &&
      XftInit(nullptr)) {
    if (const FcPattern* ruled = AfterPatternRules(pattern)) {
      if (Pattern sized{FcPatternDuplicate(ruled)}) {
        FcPatternDel(sized.get(), FC_PIXEL_SIZE);
        FcPatternAddDouble(sized.get(), FC_PIXEL_SIZE, pixelSize);
        XftDefaultSubstitute(display, screen, sized.get());
        return FcFontMatch(nullptr, sized.get(), result);
      }
    }
  }
  return __real_XftFontMatch(display, screen, pattern, result);
}

}  // namespace platform::fltk
