// The real FLTK widgets of the settings window on a real X server: every caption fits its control
// in the face chosen for it, at the test screen's density.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>

#include "Unit1.h"
#include "platform/fltk/widgets.h"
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

TEST(Fit, EveryCaptionFitsItsControl) {
  e2e::EnsureXServer();
  Application->Initialize();
  Application->CreateForm(Form1);
  platform::fltk::Fonts fonts;
  platform::fltk::FormWindow window(*Form1, Form1->Width, Form1->Height, fonts);
  std::vector<platform::fltk::Peer*> peers;
  Collect(&window, peers);
  EXPECT_EQ(peers.size(), 1u + 12 + 9 + 25 + 3 + 1 + 1);  // window, labels, boxes, options, ...
  for (platform::fltk::Peer* peer : peers) {
    EXPECT_TRUE(peer->CaptionFits()) << peer->Control().Name;
  }
  // The clock field holds its widest text with room for its frame.
  const auto font = fonts.For(Form1->Edit1->Font);
  EXPECT_LE(platform::fltk::TextWidth(font, "       2088:08:28  08:08:08"),
            Form1->Edit1->Width - e2e::Scaled(8));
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

}  // namespace
