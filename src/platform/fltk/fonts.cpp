#include "platform/fltk/fonts.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/translation.h"

namespace platform::fltk {

namespace {

// Metrically close to the face the layouts ask for, and the narrow cut of the same family for
// captions that would not fit otherwise.
constexpr const char* kSubstitute = "Liberation Sans";
constexpr const char* kNarrowSubstitute = "Liberation Sans Narrow";

// Calls `visit` with each loaded font until it returns true; whether one did.
template <typename Visit>
bool AnyLoadedFont(Visit visit) {
  for (const FcSetName set : {FcSetSystem, FcSetApplication}) {
    const FcFontSet* fonts = FcConfigGetFonts(nullptr, set);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      if (visit(fonts->fonts[i])) {
        return true;
      }
    }
  }
  return false;
}

// Whether a font of the family is installed: one that has it among its names. Looking through
// the loaded font sets is far cheaper than matching a pattern, and fontconfig's substitutions
// would only name a different family.
bool Installed(const std::string& family) {
  return AnyLoadedFont([&family](const FcPattern* font) {
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) {
        return true;
      }
    }
    return false;
  });
}

// fontconfig's name of a catalogue's language: the language alone, as its orthographies are
// kept, but for Chinese, whose two ways of writing need glyphs of their own.
std::string FontLanguage(const std::string& language) {
  if (language == "zh_TW" || language == "zh_HK") {
    return "zh-tw";
  }
  if (language.starts_with("zh")) {
    return "zh-cn";
  }
  return language.substr(0, language.find('_'));
}

// Whether a font of the family has every letter of the language.
bool Covers(const std::string& family, const std::string& fontLanguage) {
  const auto* lang = reinterpret_cast<const FcChar8*>(fontLanguage.c_str());
  return AnyLoadedFont([&](const FcPattern* font) {
    FcChar8* name = nullptr;
    FcLangSet* languages = nullptr;
    bool named = false;
    for (int n = 0; !named && FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      named = strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0;
    }
    return named && FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetHasLang(languages, lang) == FcLangEqual;
  });
}

// The sans face for the language: Noto's, which Debian's desktops install for these languages and
// whose Latin letters are proportional as the layout's are, else the one fontconfig prefers, where
// it has the letters; empty where no installed face has.
std::string SansFaceFor(const std::string& fontLanguage) {
  static constexpr std::pair<const char*, const char*> kNoto[] = {{"ja", "Noto Sans CJK JP"},
                                                                  {"ko", "Noto Sans CJK KR"},
                                                                  {"zh-cn", "Noto Sans CJK SC"},
                                                                  {"zh-tw", "Noto Sans CJK TC"}};
  for (const auto& [language, family] : kNoto) {
    if (fontLanguage == language && Covers(family, fontLanguage)) {
      return family;
    }
  }
  FcPattern* asked = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (asked == nullptr) {
    return {};
  }
  FcPatternAddString(asked, FC_LANG, reinterpret_cast<const FcChar8*>(fontLanguage.c_str()));
  FcConfigSubstitute(nullptr, asked, FcMatchPattern);
  FcDefaultSubstitute(asked);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, asked, &result);
  FcPatternDestroy(asked);
  std::string family;
  FcChar8* name = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
    family = reinterpret_cast<const char*>(name);
  }
  if (match != nullptr) {
    FcPatternDestroy(match);
  }
  return !family.empty() && Covers(family, fontLanguage) ? family : std::string();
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

// A face as FLTK asks for it without its size, worked out once for all its sizes.
struct SizelessFace {
  Pattern asked;
  Pattern ruled;              // after fontconfig's pattern rules
  FcPattern* font = nullptr;  // the loaded font every size matches, once one has been found
};

// The face `pattern` asks for, from the cache of faces asked for so far. Null when fontconfig
// fails.
SizelessFace* FaceOf(const FcPattern* pattern) {
  static std::vector<SizelessFace> faces;
  Pattern asked(FcPatternDuplicate(pattern));
  if (!asked) {
    return nullptr;
  }
  FcPatternDel(asked.get(), FC_PIXEL_SIZE);
  const auto known = std::find_if(faces.begin(), faces.end(), [&asked](const SizelessFace& face) {
    return FcPatternEqual(face.asked.get(), asked.get());
  });
  if (known != faces.end()) {
    return &*known;
  }
  Pattern ruled(FcPatternDuplicate(asked.get()));
  if (!ruled || !FcConfigSubstitute(nullptr, ruled.get(), FcMatchPattern)) {
    return nullptr;
  }
  return &faces.emplace_back(SizelessFace{std::move(asked), std::move(ruled)});
}

// A match scores a font on what it has; only a font with a size of its own (a bitmap strike, an
// optical size range) can score differently at another size.
bool SomeFontHasASize() {
  return AnyLoadedFont([](const FcPattern* font) {
    FcValue value;
    return FcPatternGet(font, FC_PIXEL_SIZE, 0, &value) == FcResultMatch ||
           FcPatternGet(font, FC_SIZE, 0, &value) == FcResultMatch;
  });
}

// The loaded font `match` was prepared from: the only one with its file and index. Null when no
// font or more than one has them.
FcPattern* LoadedFont(const FcPattern* match) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
      FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) {
    return nullptr;
  }
  FcPattern* found = nullptr;
  const bool twice = AnyLoadedFont([&](FcPattern* font) {
    FcChar8* itsFile = nullptr;
    int itsIndex = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &itsFile) != FcResultMatch ||
        FcPatternGetInteger(font, FC_INDEX, 0, &itsIndex) != FcResultMatch || itsIndex != index ||
        FcStrCmp(itsFile, file) != 0) {
      return false;
    }
    return std::exchange(found, font) != nullptr;
  });
  return twice ? nullptr : found;
}

// fontconfig's first load builds its configuration unguarded: a second loader (a second
// Fonts, or a call while the first load runs) would read what is half built. The first load
// holds this lock; a later one waits for it and then finds the configuration there.
std::mutex& FirstLoad() {
  static std::mutex lock;
  return lock;
}

void Load() {
  const std::lock_guard<std::mutex> hold(FirstLoad());
  FcInit();
}

}  // namespace

Fonts::Fonts() : loading_(Load) {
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
  // FLTK keeps the pointer, also past this Fonts: each name is made once, and never changed.
  static std::map<std::string, std::string> names;
  const std::string& name = names.try_emplace(family, " " + family).first->second;
  Fl::set_font(face, name.c_str());
  faces_[family] = face;
  return face;
}

const std::string& Fonts::Family(const std::string& requested) const {
  auto known = families_.find(requested);
  if (known == families_.end()) {
    std::string family = Installed(requested) ? requested : kSubstitute;
    // In a language the face lacks letters of (Chinese, Japanese, Korean in the faces the
    // layouts name), the language's own face draws everything: one face a caption, as FLTK
    // draws it, and no empty boxes.
    const std::string& language = LanguageInUse();
    if (language != "en" && !Covers(family, FontLanguage(language))) {
      const std::string own = SansFaceFor(FontLanguage(language));
      if (!own.empty()) {
        family = own;
      }
    }
    known = families_.emplace(requested, std::move(family)).first;
  }
  return known->second;
}

bool Fonts::Shows(const std::string& language) const {
  Loaded();
  const std::string fontLanguage = FontLanguage(language);
  return Covers(kSubstitute, fontLanguage) || !SansFaceFor(fontLanguage).empty();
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

LineMetrics MetricsOf(const FontChoice& font) {
  fl_font(font.face, font.size);
  const int descent = fl_descent();
  const int ascent = fl_height() - descent;
  return {std::min(ascent, static_cast<int>(std::ceil(font.size * 0.95))),
          std::min(descent, static_cast<int>(std::ceil(font.size * 0.25)))};
}

int TextWidth(const FontChoice& font, const std::string& text) {
  fl_font(font.face, font.size);
  return static_cast<int>(fl_width(text.c_str(), static_cast<int>(text.size())) + 0.5);
}

// FLTK matches every size of a face from the start. Here fontconfig's pattern rules, by far the
// dearest step of a match, run once for each face, on its pattern without the size; a pattern
// rule that tests the pixel size would not see it, and none of the rules installed with the
// system do. The search through every loaded font runs once too, unless some font has a size of
// its own. What may depend on the size still runs for each: the defaults from the X resources and
// the rules for the font found. The linker sends FLTK's calls here; the real function stays
// within reach as __real_XftFontMatch.
extern "C" FcPattern* __real_XftFontMatch(Display* display, int screen, const FcPattern* pattern,
                                          FcResult* result);

extern "C" FcPattern* __wrap_XftFontMatch(Display* display, int screen, const FcPattern* pattern,
                                          FcResult* result) {
  double pixelSize = 0;
  if (FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &pixelSize) == FcResultMatch &&
      XftInit(nullptr)) {
    if (SizelessFace* face = FaceOf(pattern)) {
      if (Pattern sized{FcPatternDuplicate(face->ruled.get())}) {
        FcPatternDel(sized.get(), FC_PIXEL_SIZE);
        FcPatternAddDouble(sized.get(), FC_PIXEL_SIZE, pixelSize);
        XftDefaultSubstitute(display, screen, sized.get());
        if (face->font != nullptr) {
          *result = FcResultMatch;
          return FcFontRenderPrepare(nullptr, sized.get(), face->font);
        }
        FcPattern* match = FcFontMatch(nullptr, sized.get(), result);
        static const bool sizesMatter = SomeFontHasASize();
        if (match != nullptr && !sizesMatter) {
          face->font = LoadedFont(match);
        }
        return match;
      }
    }
  }
  return __real_XftFontMatch(display, screen, pattern, result);
}

}  // namespace platform::fltk
