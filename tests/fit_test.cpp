// The real FLTK widgets of the settings window on a real X server: every caption fits its control
// in the face chosen for it, at the test screen's density.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Unit1.h"
#include "platform/fltk/widgets.h"
#include "platform/translation.h"
#include "x_server.h"

namespace {

void Collect(Fl_Widget* widget, std::vector<platform::fltk::Peer*>& peers) {
  if (auto* peer = dynamic_cast<platform::fltk::Peer*>(widget)) {
    peers.push_back(peer);
  }
  if (auto* group = widget->as_group()) {
    for (int i = 0; i < group->children(); ++i) {
      Collect(group->child(i), peers);
    }
  }
}

// English, and each language the build has a catalogue for.
std::vector<std::string> Languages() {
  std::vector<std::string> languages = {"en"};
  for (const auto& entry : std::filesystem::directory_iterator(DVR_LOCALE_DIR)) {
    languages.push_back(entry.path().filename().string());
  }
  std::sort(languages.begin() + 1, languages.end());
  return languages;
}

void Use(const std::string& language) {
  if (language == "en") {
    platform::UseEnglish();
    return;
  }
  std::ifstream file(std::string(DVR_LOCALE_DIR) + "/" + language + "/LC_MESSAGES/dvrsetup.mo",
                     std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
  const auto catalogue = platform::Catalogue::Read(bytes);
  ASSERT_TRUE(catalogue) << language;
  platform::UseLanguage(language, *catalogue);
}

// Whether two widgets share a line of the window: a label's text runs to the right along it.
bool SameLine(const Fl_Widget& a, const Fl_Widget& b) {
  return a.y() < b.y() + b.h() && b.y() < a.y() + a.h();
}

bool Inside(const Fl_Widget* widget, const Fl_Widget* group) {
  for (; widget != nullptr; widget = widget->parent()) {
    if (widget == group) {
      return true;
    }
  }
  return false;
}

// In every language, as drawn at the screen's density: each option's and button's caption within
// its control in the face chosen for it (the narrow one where the layout's is too wide, never a
// smaller size), each label's text short of the next control on its line and of the window's
// edge, and no caption in a face that lacks its letters.
TEST(Fit, EveryCaptionFitsItsControlInEveryLanguage) {
  e2e::EnsureXServer();
  Application->Initialize();
  for (const std::string& language : Languages()) {
    SCOPED_TRACE(language);
    Use(language);
    TForm1 form(nullptr);
    platform::fltk::Fonts fonts;
    ASSERT_TRUE(fonts.Shows(language));
    platform::fltk::FormWindow window(form, form.Width, form.Height, fonts);
    std::vector<platform::fltk::Peer*> peers;
    Collect(&window, peers);
    EXPECT_EQ(peers.size(), 1u + 12 + 9 + 25 + 3 + 1 + 1);  // window, labels, boxes, options, ...
    for (platform::fltk::Peer* peer : peers) {
      const TControl& control = peer->Control();
      EXPECT_TRUE(peer->CaptionFits()) << control.Name << " \"" << control.Caption() << "\"";
      const auto* label = dynamic_cast<const platform::fltk::LabelWidget*>(peer);
      if (label == nullptr) {
        continue;
      }
      const int right = label->x() + label->w();
      EXPECT_LE(right, window.w()) << control.Name << " \"" << control.Caption() << "\"";
      for (platform::fltk::Peer* other : peers) {
        const Fl_Widget& widget = other->Widget();
        if (other != peer && !Inside(&widget, label) && &widget != &window &&
            SameLine(*label, widget) && widget.x() > label->x()) {
          EXPECT_LE(right, widget.x()) << control.Name << " \"" << control.Caption()
                                       << "\" runs into " << other->Control().Name;
        }
      }
    }
    // The clock field holds its widest text with room for its frame.
    const auto font = fonts.For(form.Edit1->Font);
    EXPECT_LE(platform::fltk::TextWidth(font, "       2088:08:28  08:08:08"),
              form.Edit1->Width - e2e::Scaled(8));
  }
  platform::UseEnglish();
}

// A face that is installed is used under the name asked for, whatever its case; one that is
// missing gives way to the metrically close sans face.
TEST(Fit, MissingFacesGiveWayToTheSubstitute) {
  e2e::EnsureXServer();
  Application->Initialize();
  const platform::fltk::Fonts fonts;
  const struct {
    const char* asked;
    const char* used;
  } cases[] = {
      {"MS Sans Serif", " Liberation Sans"},
      {"No Such Face", " Liberation Sans"},
      {"Liberation Sans Narrow", " Liberation Sans Narrow"},
      {"liberation sans narrow", " liberation sans narrow"},
  };
  for (const auto& c : cases) {
    TFont font;
    font.Name = c.asked;
    EXPECT_STREQ(Fl::get_font(fonts.For(font).face), c.used) << c.asked;
  }
}

// A machine whose faces have no letters of a language: the language is not shown, and the
// window falls back to the next one the user asks for, or to English. Only the layout's faces
// here: fontconfig reads the configuration named before its first load in this test's process.
TEST(Fit, ALanguageNoInstalledFaceHasLettersForIsNotShown) {
  const std::string dir = testing::TempDir() + "/fit-fonts";
  std::filesystem::create_directories(dir);
  setenv("FONTCONFIG_FILE", e2e::OnlyTheLayoutsFaces(dir).c_str(), 1);
  const platform::fltk::Fonts faces;
  for (const char* language : {"ja", "ko", "zh_CN", "zh_TW"}) {
    EXPECT_FALSE(faces.Shows(language)) << language;
  }
  for (const char* language : {"de", "fr", "pl", "pt_BR", "ru", "tr"}) {
    EXPECT_TRUE(faces.Shows(language)) << language;
  }
}

}  // namespace
