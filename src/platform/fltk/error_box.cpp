/*
 * Measures a message, sizes a modal window around it and runs FLTK's loop until that window is
 * hidden. The button and the Enter keys end the wait simply by hiding the window. The window and
 * its text widget hold references to the ErrorBox's strings, which therefore must outlive them;
 * Show keeps to this by having the window on its own stack.
 */
#include "platform/fltk/error_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "platform/translation.h"

namespace platform::fltk {

namespace {

class StopIcon : public Fl_Widget {
 public:
  StopIcon(int x, int y, int size) : Fl_Widget(x, y, size, size) {}
  void draw() override {
    fl_color(fl_rgb_color(200, 30, 30));
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID | FL_CAP_ROUND, Px(4));
    const int near = Px(10);
    // One more than the near inset, as the last pixel is w() - 1: with Px leaving sizes as they
    // are, a 32 pixel icon has its cross from 10 to 21, ten pixels clear on both sides.
    const int far = w() - Px(11);
    fl_line(x() + near, y() + near, x() + far, y() + far);
    fl_line(x() + far, y() + near, x() + near, y() + far);
    // The line style is shared drawing state, so later widgets would inherit the thick pen.
    fl_line_style(0);
  }
};

class MessageText : public Fl_Widget {
 public:
  MessageText(int x, int y, int w, int h, const std::string& text, FontChoice font)
      : Fl_Widget(x, y, w, h), text_(text), font_(font) {}
  void draw() override {
    fl_font(font_.face, font_.size);
    fl_color(font_.color);
    fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE,
            nullptr, 0);
  }

 private:
  const std::string& text_;
  FontChoice font_;
};

class BoxWindow : public Fl_Window {
 public:
  BoxWindow(int w, int h, const std::string& text) : Fl_Window(w, h), text_(text) {}
  int handle(int event) override {
    if (event == FL_KEYBOARD && (Fl::event_state() & FL_CTRL) != 0 &&
        (Fl::event_key() == 'c' || Fl::event_key() == FL_Insert)) {
      Fl::copy(text_.c_str(), static_cast<int>(text_.size()), 1);
      return 1;
    }
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      hide();
      return 1;
    }
    return Fl_Window::handle(event);
  }

 private:
  const std::string& text_;
};

}  // namespace

ErrorBox::ErrorBox(std::string_view title, std::string_view text, const Fonts& fonts,
                   ErrorBoxObserver* observer)
    : title_(title), text_(text), ok_(Tr("OK")), fonts_(fonts), observer_(observer) {}

void ErrorBox::Show() {
  const int margin = Px(24);
  const int icon = Px(32);
  const int buttonWidth = Px(88);
  const int buttonHeight = Px(26);
  TFont font;
  font.Height = -Px(15);
  const FontChoice choice = fonts_.For(font);
  fl_font(choice.face, choice.size);
  int textWidth = 0, textHeight = 0;
  // A width of zero turns wrapping off, so only the text's own line breaks count. The last 0 keeps
  // '@' literal, as in MessageText's drawing; the two must agree or the text may not fit.
  fl_measure(text_.c_str(), textWidth, textHeight, 0);
  textWidth = std::max(textWidth, 1);
  textHeight = std::max(textHeight, icon);

  // Margins stand left, right and between icon and text. Unscaled, a text 20 wide needs 72 + 32 +
  // 20 = 124, so the button's 88 + 48 = 136 wins.
  const int width = std::max(margin * 3 + icon + textWidth, buttonWidth + 2 * margin);
  const int height = margin * 3 + textHeight + buttonHeight;
  BoxWindow box(width, height, text_);
  box.copy_label(title_.c_str());
  box.color(FL_WHITE);
  // Widgets made before end() become the window's children, and it deletes them.
  new StopIcon(margin, margin, icon);
  auto* message = new MessageText(margin * 2 + icon, margin, textWidth, textHeight, text_, choice);
  auto* ok = new Fl_Button(width - margin - buttonWidth, height - margin / 2 - buttonHeight,
                           buttonWidth, buttonHeight, ok_.c_str());
  ok->labelfont(choice.face);
  ok->labelsize(choice.size);
  ok->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
  box.end();
  box.set_modal();
  box.position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
  box.show();
  ok->take_focus();
  if (observer_ != nullptr) {
    observer_->ErrorBoxShown({box, *message, *ok, title_, text_, choice});
  }
  while (box.shown()) {
    Fl::wait();
  }
  if (observer_ != nullptr) {
    observer_->ErrorBoxHidden();
  }
}

}  // namespace platform::fltk
