/*
 * Shows a form's controls as FLTK widgets and turns mouse and key events into calls on those
 * controls. FormWindow walks the control tree once when it is built, and each widget keeps a
 * reference to its control, which must outlive it. Fonts and scaled sizes are chosen in the
 * constructors, so the screen's density has to be set before a window is made. Clicks, checks,
 * chosen links and closing go through Application->HandleEvent, while typed text goes straight to
 * the edit control. Links belong to no control: ShowLinks replaces them as a set, and
 * NextAcrossLinks splices them into the form's Tab order.
 */
#include "platform/fltk/widgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <utility>

#include "platform/forms.h"

namespace platform::fltk {

namespace {

// At 96 Px returns its argument unchanged, so sizes are the design's own until SetPixelsPerInch is
// called.
int pixelsPerInch = 96;

int RadioDiameter() {
  return Px(13);
}
int RadioTextGap() {
  return Px(4);
}

}  // namespace

void SetPixelsPerInch(int value) {
  pixelsPerInch = value;
}

// Adding 48, half of 96, before dividing rounds to the nearest pixel for sizes that are not
// negative. At 144 dots per inch Px(13) is (1872 + 48) / 96 = 20; at 120 it is 1608 / 96, cut to
// 16.
int Px(int designPixels) {
  return (designPixels * pixelsPerInch + 48) / 96;
}

namespace {

void DrawFocusRect(int x, int y, int w, int h) {
  fl_color(FL_BLACK);
  fl_line_style(FL_DOT);
  fl_rect(x, y, w, h);
  // The line style outlasts the call, so it is put back to the default, or whatever is drawn next
  // would be dotted too.
  fl_line_style(0);
}

// Text height of a font: ascent plus descent, as a label sizes itself to it.
int LineHeight(const FontChoice& font) {
  return MetricsOf(font).Height();
}

}  // namespace

// The space bar works like a mouse button: going down only shows the widget pressed, and coming up
// acts. Returns 1 for an event it used and 0 for one the caller may pass on. `pressed` is the
// widget's own flag, shared with its mouse handling.
int SpaceKey::Handle(int event, Fl_Widget& widget, bool& pressed,
                     const std::function<void()>& act) {
  switch (event) {
    case FL_KEYBOARD:
      if (Fl::event_key() != ' ') {
        return 0;
      }
      if (!held_) {  // the key's repeats change nothing
        held_ = true;
        pressed = true;
        widget.redraw();
      }
      return 1;
    case FL_KEYUP:
      // A release whose press was not seen here, as when the focus arrived with the key already
      // down, does not act.
      if (Fl::event_key() != ' ' || !held_) {
        return 0;
      }
      // Both flags are cleared before act() runs, so whatever it sets off finds the key's press
      // already over.
      held_ = false;
      pressed = false;
      widget.redraw();
      act();
      return 1;
    case FL_UNFOCUS:
      // Losing the focus drops the press without acting, since the key's release will go to
      // another widget.
      if (held_) {
        held_ = false;
        pressed = false;
      }
      widget.redraw();
      return 1;
    default:
      return 0;
  }
}

Fl_Color ToFl(TColor color) {
  switch (color.system) {
    case TColor::System::WindowText:
      return FL_BLACK;
    case TColor::System::WindowBackground:
      return FL_WHITE;
    case TColor::System::ButtonFace:
      return fl_rgb_color(240, 240, 240);
    case TColor::System::Off:
      break;
  }
  // Reached for System::Off only: the colour is then given by its own components.
  return fl_rgb_color(color.r, color.g, color.b);
}

LabelWidget::LabelWidget(TLabel& label, int x, int y, const Fonts& fonts)
    : Fl_Widget(x, y, label.Width, label.Height),
      Peer(label, *this),
      label_(label),
      font_(fonts.For(label.Font)) {
  Refresh();
}

// With AutoSize the widget takes the size of its text, so a shorter text leaves old pixels outside
// the new bounds; redrawing the parent clears them.
void LabelWidget::Refresh() {
  if (label_.AutoSize) {
    size(TextWidth(font_, label_.DisplayText()), LineHeight(font_));
  }
  if (parent() != nullptr) {
    parent()->redraw();
  }
  redraw();
}

void LabelWidget::draw() {
  fl_color(ToFl(label_.Color));
  fl_rectf(x(), y(), w(), h());
  fl_font(font_.face, font_.size);
  fl_color(font_.color);
  const std::string text = label_.DisplayText();
  fl_push_clip(x(), y(), w(), h());
  // fl_draw takes the baseline, so the ascent is added to put the top of the line at the label's
  // top edge.
  fl_draw(text.c_str(), static_cast<int>(text.size()), x(), y() + MetricsOf(font_).ascent);
  fl_pop_clip();
}

GroupBoxWidget::GroupBoxWidget(TGroupBox& box, int x, int y, const Fonts& fonts)
    : Fl_Group(x, y, box.Width, box.Height), Peer(box, *this), box_(box) {
  // The frame starts halfway down a caption line of the box's font, caption or not.
  frameTop_ = LineHeight(fonts.For(box.Font)) / 2 - 1;
  // Qualified because the constructor's parameter `box` hides the method of that name. FLTK draws
  // no box here, as draw() paints both background and frame.
  Fl_Group::box(FL_NO_BOX);
}

void GroupBoxWidget::draw() {
  fl_color(ToFl(box_.Color));
  fl_rectf(x(), y(), w(), h());
  // The height shrinks by as much as the top moves down, which keeps the frame's bottom on the
  // widget's bottom edge.
  fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + frameTop_, w(), h() - frameTop_, FL_BLACK);
  // A group that overrides draw() has to draw its children itself, and after the fill, which would
  // cover them.
  draw_children();
}

RadioButtonWidget::RadioButtonWidget(TRadioButton& radio, int x, int y, const Fonts& fonts)
    : Fl_Widget(x, y, radio.Width, radio.Height),
      Peer(radio, *this),
      radio_(radio),
      font_(fonts.Fitting(radio.Font, radio.Caption(),
                          radio.Width - RadioDiameter() - RadioTextGap())) {}

// Fitting may still return a font that is too wide for the caption. The width allowed here must
// stay the same as the one the constructor passes to Fitting.
bool RadioButtonWidget::CaptionFits() const {
  return TextWidth(font_, radio_.Caption()) <= w() - RadioDiameter() - RadioTextGap();
}

// Changes the control, not the widget: draw() reads the state back from radio_.Checked().
void RadioButtonWidget::Check() {
  Application->HandleEvent([this] { radio_.SetChecked(true); });
}

int RadioButtonWidget::handle(int event) {
  switch (event) {
    case FL_PUSH:
      take_focus();
      pressed_ = true;
      redraw();
      // Taking the push is what makes FLTK send the drag and the release to this widget as well.
      return 1;
    case FL_DRAG:
      return 1;
    case FL_RELEASE:
      pressed_ = false;
      // Letting go outside the widget cancels the press: the check stays where it was.
      if (Fl::event_inside(this)) {
        Check();
      }
      redraw();
      return 1;
    case FL_FOCUS:
      redraw();
      return 1;
    case FL_UNFOCUS:
    case FL_KEYBOARD:
    case FL_KEYUP: {
      const std::function<void()> check = [this] { Check(); };
      return space_.Handle(event, *this, pressed_, check);
    }
    default:
      return Fl_Widget::handle(event);
  }
}

void RadioButtonWidget::draw() {
  fl_color(ToFl(radio_.Color));
  fl_rectf(x(), y(), w(), h());
  const int d = RadioDiameter();
  const int cx = x();
  // The circle is centred in the height and sits at the left edge, with the caption to its right.
  const int cy = y() + (h() - d) / 2;
  fl_color(pressed_ ? fl_rgb_color(204, 228, 247) : FL_WHITE);
  fl_pie(cx, cy, d, d, 0, 360);
  fl_color(fl_rgb_color(51, 51, 51));
  fl_line_style(FL_SOLID, Px(1));
  fl_arc(cx, cy, d, d, 0, 360);
  fl_line_style(0);
  if (radio_.Checked()) {
    // The dot keeps the ring's dark colour. At 96 dots per inch it is 13 - 2 * 4 = 5 pixels
    // across, at 144 it is 20 - 2 * 6 = 8.
    const int inset = Px(4);
    fl_pie(cx + inset, cy + inset, d - 2 * inset, d - 2 * inset, 0, 360);
  }
  fl_font(font_.face, font_.size);
  fl_color(font_.color);
  const std::string& text = radio_.Caption();
  const int tx = x() + d + RadioTextGap();
  // Used for the focus rectangle only: a caption wider than the room beside the circle is cut by
  // the clip, and the rectangle is held to that room.
  const int tw = std::min(w() - (tx - x()), TextWidth(font_, text));
  const LineMetrics line = MetricsOf(font_);
  // Centres the line from ascent to descent in the height. With a height of 17, ascent 12 and
  // descent 3 the baseline is (17 + 15) / 2 - 3 = 13 below the top, which leaves one pixel above
  // and one below.
  const int baseline = y() + (h() + line.Height()) / 2 - line.descent;
  fl_push_clip(x(), y(), w(), h());
  fl_draw(text.c_str(), static_cast<int>(text.size()), tx, baseline);
  fl_pop_clip();
  if (Fl::focus() == this) {
    DrawFocusRect(tx - 1, y(), tw + 2, h());
  }
}

ButtonWidget::ButtonWidget(TButton& button, int x, int y, const Fonts& fonts)
    : Fl_Widget(x, y, button.Width, button.Height),
      Peer(button, *this),
      button_(button),
      font_(fonts.Fitting(button.Font, button.Caption(), button.Width - Px(8))) {}

// Px(8) is also what the constructor leaves out for Fitting, and twice the Px(4) by which draw()
// insets the focus rectangle; the three belong together.
bool ButtonWidget::CaptionFits() const {
  return TextWidth(font_, button_.Caption()) <= w() - Px(8);
}

void ButtonWidget::Click() {
  Application->HandleEvent([this] { button_.Click(); });
}

int ButtonWidget::handle(int event) {
  switch (event) {
    case FL_PUSH:
      take_focus();
      pressed_ = true;
      redraw();
      return 1;
    case FL_DRAG:
      // Dragging off the button lets it up and dragging back presses it again, with a redraw only
      // when that changes. event_inside returns an int, hence the comparison with 0.
      if (pressed_ != (Fl::event_inside(this) != 0)) {
        pressed_ = !pressed_;
        redraw();
      }
      return 1;
    case FL_RELEASE: {
      // Decided before pressed_ is cleared, and acted on afterwards, so that the button is already
      // up when the click's handler runs.
      const bool click = pressed_ && Fl::event_inside(this);
      pressed_ = false;
      redraw();
      if (click) {
        Click();
      }
      return 1;
    }
    case FL_FOCUS:
      redraw();
      return 1;
    case FL_UNFOCUS:
    case FL_KEYBOARD:
    case FL_KEYUP: {
      const std::function<void()> click = [this] { Click(); };
      return space_.Handle(event, *this, pressed_, click);
    }
    default:
      return Fl_Widget::handle(event);
  }
}

void ButtonWidget::draw() {
  Fl_Widget* area = parent();
  // The box is drawn over the colour of the widget around it.
  fl_color(area != nullptr ? area->color() : FL_BACKGROUND_COLOR);
  fl_rectf(x(), y(), w(), h());
  fl_draw_box(pressed_ ? FL_DOWN_BOX : FL_UP_BOX, x(), y(), w(), h(), ToFl(clBtnFace));
  fl_font(font_.face, font_.size);
  fl_color(font_.color);
  const int shift = pressed_ ? Px(1) : 0;
  // The last argument turns FLTK's symbols off, so an "@" in a caption is drawn as a letter. The
  // caption moves with the pressed face by Px(1) both ways.
  fl_draw(button_.Caption().c_str(), x() + shift, y() + shift, w(), h(), FL_ALIGN_CENTER, nullptr,
          0);
  if (Fl::focus() == this) {
    DrawFocusRect(x() + Px(4), y() + Px(4), w() - Px(8), h() - Px(8));
  }
}

EditWidget::EditWidget(TEdit& edit, int x, int y, const Fonts& fonts)
    : Fl_Input(x, y, edit.Width, edit.Height), Peer(edit, *this), edit_(edit) {
  const FontChoice font = fonts.For(edit.Font);
  textfont(font.face);
  textsize(font.size);
  textcolor(font.color);
  color(ToFl(edit.Color));
  box(FL_DOWN_BOX);
  // The callback comes with every change, so the control's text follows the typing and does not
  // wait for the field to be left.
  when(FL_WHEN_CHANGED);
  callback([](Fl_Widget* w, void*) {
    auto* self = static_cast<EditWidget*>(w);
    self->edit_.TextEdited(self->value());
  });
  Refresh();
}

std::pair<int, int> EditWidget::TextOrigin() const {
  // Fl_Input draws its line a pixel into its box, scrolled, and centred in the box's height.
  fl_font(textfont(), textsize());
  // The height inside the box's borders. With a height of 25, borders of 2 above and below and a
  // font height of 15, the line starts 2 + (21 - 15) / 2 = 5 pixels below the top.
  const int inner = h() - Fl::box_dh(box());
  return {x() + Fl::box_dx(box()) + 1 - xscroll(),
          y() + Fl::box_dy(box()) + (inner - fl_height()) / 2};
}

// Setting value() from the program does not run the callback, so control and widget do not set
// each other off in a loop.
void EditWidget::Refresh() {
  value(edit_.Text().c_str(), static_cast<int>(edit_.Text().size()));
}

ImageWidget::ImageWidget(TImage& image, int x, int y)
    : Fl_Widget(x, y, image.Width, image.Height), Peer(image, *this), image_(image) {
  if (!image.Picture.Empty()) {
    // Four bytes a pixel, red, green, blue and alpha. Fl_RGB_Image refers to the bytes without
    // copying them, so the control's picture has to stay in place as long as this widget may draw
    // it. An empty picture leaves picture_ null, and only the background is drawn.
    picture_ = std::make_unique<Fl_RGB_Image>(image.Picture.Rgba().data(), image.Picture.Width(),
                                              image.Picture.Height(), 4);
  }
}

void ImageWidget::draw() {
  fl_color(ToFl(image_.Color));
  fl_rectf(x(), y(), w(), h());
  if (picture_) {
    // At the top-left corner, neither stretched nor centred.
    picture_->draw(x(), y(), std::min(w(), picture_->w()), std::min(h(), picture_->h()));
  }
}

// The base class reads the size before `link` is moved from; the font is then looked up from
// link_, which therefore has to be declared before font_.
LinkWidget::LinkWidget(Link link, int x, int y, const Fonts& fonts)
    : Fl_Widget(x, y, link.width, link.height),
      link_(std::move(link)),
      font_(fonts.For(link_.font)) {
  // Keeps the text as it is: the label is for a screen reader's sake, never drawn.
  copy_label(link_.text.c_str());
  // A group draws the labels placed outside its children; one placed inside is left to the child,
  // whose draw() here does not use it.
  align(FL_ALIGN_INSIDE);
}

void LinkWidget::Choose() {
  // Choosing may replace the links, this one with them: it is deleted only later, by the loop.
  const std::function<void()> chosen = link_.chosen;
  // A link may have nothing to do, and calling an empty std::function would throw.
  if (chosen) {
    Application->HandleEvent(chosen);
  }
}

int LinkWidget::handle(int event) {
  switch (event) {
    case FL_ENTER:
      window()->cursor(FL_CURSOR_HAND);
      return 1;
    case FL_LEAVE:
      window()->cursor(FL_CURSOR_DEFAULT);
      return 1;
    case FL_PUSH:
      take_focus();
      pressed_ = true;
      return 1;
    case FL_DRAG:
      return 1;
    case FL_RELEASE: {
      const bool click = pressed_ && Fl::event_inside(this);
      pressed_ = false;
      if (click) {
        // Choosing may take this link away, and then no FL_LEAVE comes to put the pointer back.
        window()->cursor(FL_CURSOR_DEFAULT);
        Choose();
      }
      return 1;
    }
    case FL_FOCUS:
      redraw();
      return 1;
    case FL_KEYBOARD:
      // Enter acts as the key goes down, unlike the space bar. It gets this far because
      // FormWindow::NavigationKey lets it through when a link has the focus.
      if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) {
        Choose();
        return 1;
      }
      [[fallthrough]];
    case FL_UNFOCUS:
    case FL_KEYUP: {
      const std::function<void()> choose = [this] { Choose(); };
      return space_.Handle(event, *this, pressed_, choose);
    }
    default:
      return Fl_Widget::handle(event);
  }
}

void LinkWidget::draw() {
  Fl_Widget* area = parent();
  fl_color(area != nullptr ? area->color() : FL_BACKGROUND_COLOR);
  fl_rectf(x(), y(), w(), h());
  fl_font(font_.face, font_.size);
  fl_color(font_.color);
  // Half of what the text leaves free: 10 on each side for a text of 80 in a width of 100. For a
  // text wider than the link it is negative, and the clip cuts both ends.
  const int padding = (w() - TextWidth(font_, link_.text)) / 2;
  const LineMetrics line = MetricsOf(font_);
  const int baseline = y() + (h() + line.Height()) / 2 - line.descent;
  fl_push_clip(x(), y(), w(), h());
  fl_draw(link_.text.c_str(), static_cast<int>(link_.text.size()), x() + padding, baseline);
  fl_line_style(FL_SOLID, Px(1));
  fl_line(x() + padding, baseline + Px(2), x() + w() - padding, baseline + Px(2));
  fl_line_style(0);
  fl_pop_clip();
  if (Fl::focus() == this) {
    DrawFocusRect(x(), y(), w(), h());
  }
}

FormWindow::FormWindow(TForm& form, int clientWidth, int clientHeight, const Fonts& fonts)
    : Fl_Double_Window(clientWidth, clientHeight), Peer(form, *this), form_(form), fonts_(fonts) {
  copy_label(form.Caption().c_str());
  color(ToFl(form.Color));
  // The scroll area covers the whole window and fills it; filling the window under it as well
  // only costs the X server another pass over every pixel.
  box(FL_NO_BOX);
  scroll_ = new Fl_Scroll(0, 0, clientWidth, clientHeight);
  scroll_->box(FL_FLAT_BOX);
  // Buttons and links placed directly in the scroll area paint this colour behind themselves.
  scroll_->color(ToFl(form.Color));
  // A widget joins the group that is current when it is made, and that group deletes it. Build
  // relies on this, and end() keeps widgets made later from joining by accident.
  scroll_->begin();
  Build(form, 0, 0, fonts);
  scroll_->end();
  end();
  // The scroll area takes up every change of the window's size; it does not stretch its children,
  // so the controls keep their layout.
  resizable(scroll_);
  // The user may make the window smaller than the form, as the rest can be scrolled to; no largest
  // size is set.
  size_range(1, 1);
  callback(&FormWindow::CloseRequested, this);
}

// A control's position counts from its parent, a widget's from the window, so the origin is added
// up on the way down: a control at 8, 16 in a group box at 10, 20 is placed at 18, 36. Only group
// boxes are descended into, and a control of a type not listed gets no widget.
void FormWindow::Build(TWinControl& parent, int originX, int originY, const Fonts& fonts) {
  for (TControl* control : parent.Controls()) {
    const int x = originX + control->Left;
    const int y = originY + control->Top;
    if (auto* label = dynamic_cast<TLabel*>(control)) {
      new LabelWidget(*label, x, y, fonts);
    } else if (auto* box = dynamic_cast<TGroupBox*>(control)) {
      auto* widget = new GroupBoxWidget(*box, x, y, fonts);
      widget->begin();
      Build(*box, x, y, fonts);
      widget->end();
    } else if (auto* radio = dynamic_cast<TRadioButton*>(control)) {
      new RadioButtonWidget(*radio, x, y, fonts);
    } else if (auto* button = dynamic_cast<TButton*>(control)) {
      new ButtonWidget(*button, x, y, fonts);
    } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
      new EditWidget(*edit, x, y, fonts);
    } else if (auto* image = dynamic_cast<TImage*>(control)) {
      new ImageWidget(*image, x, y);
    }
  }
}

void FormWindow::flush() {
  if (!drawn_) {
    // The first frame goes straight onto the window: there is nothing on it yet that could
    // flicker, and allocating and copying the back buffer would only delay it.
    Fl_Window::flush();
    drawn_ = true;
  } else {
    Fl_Double_Window::flush();
  }
  if (afterFirstFrame_) {
    // On its way to the screen before anything else is done.
    XFlush(fl_display);
    // Emptied before it is called, so it runs once, even if it causes another flush itself.
    std::exchange(afterFirstFrame_, nullptr)();
  }
}

void FormWindow::CloseRequested(Fl_Widget* /*widget*/, void* data) {
  // No cancel button: Escape leaves the window open.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
    return;
  }
  auto* self = static_cast<FormWindow*>(data);
  if (!self->active()) {
    return;  // a dialog over it has to be answered first
  }
  // This callback stands in for FLTK's default one, which hides the window: here closing is left
  // to the form.
  Application->HandleEvent([self] { self->form_.Close(); });
}

// Safe to call from a link's own handler only because the old widgets are deleted later, by the
// loop.
void FormWindow::ShowLinks(const std::vector<Link>& links) {
  const auto focused = std::find(links_.begin(), links_.end(), Fl::focus());
  const bool hadFocus = focused != links_.end();
  // Kept as an index because the iterator is no longer valid once links_ is cleared. It means
  // something only if hadFocus is true.
  const std::size_t focusedIndex = static_cast<std::size_t>(focused - links_.begin());
  for (LinkWidget* old : links_) {
    // Taken out at once, so the area stops drawing it although the widget lives on for a while.
    scroll_->remove(old);
    Fl::delete_widget(old);
  }
  links_.clear();
  // Where the form's origin is now, as the area has scrolled: the controls' widgets know.
  int originX = scroll_->x(), originY = scroll_->y();
  for (TControl* control : form_.Controls()) {
    if (auto* widget = dynamic_cast<Fl_Widget*>(control->Peer())) {
      // Scrolling moves the widgets but not the controls' Left and Top. A control with Left 20
      // whose widget is now at -30 puts the origin at -50, and a link at 100 then goes to 50. One
      // control is enough; without any, the area's corner serves.
      originX = widget->x() - control->Left;
      originY = widget->y() - control->Top;
      break;
    }
  }
  for (const Link& link : links) {
    auto* widget = new LinkWidget(link, originX + link.left, originY + link.top, fonts_);
    scroll_->add(widget);
    links_.push_back(widget);
  }
  scroll_->redraw();
  // The focus stays where it was: on the link that took the place of the one it was on.
  if (hadFocus && !links_.empty()) {
    // With the third link focused and only two new ones, min(2, 1) picks the last.
    links_[std::min(focusedIndex, links_.size() - 1)]->take_focus();
  } else if (hadFocus) {
    FocusFirst();
  }
}

// The links come after the form's last control, and the order is a ring. Returns null when the
// step neither starts from a link nor leads onto one; NavigationKey then follows the form's own
// order.
Fl_Widget* FormWindow::NextAcrossLinks(Fl_Widget* focused, bool forward) const {
  if (links_.empty()) {
    return nullptr;
  }
  const auto peerOf = [](TWinControl* control) -> Fl_Widget* {
    auto* peer = control != nullptr ? dynamic_cast<Peer*>(control->Peer()) : nullptr;
    return peer != nullptr ? dynamic_cast<Fl_Widget*>(peer) : nullptr;
  };
  const auto at = std::find(links_.begin(), links_.end(), focused);
  if (at != links_.end()) {
    if (forward) {
      // Forward from the last link leads to the form's first control, and backward from the first
      // link to its last.
      return at + 1 != links_.end() ? *(at + 1) : peerOf(form_.FindNextControl(nullptr, true));
    }
    return at != links_.begin() ? *(at - 1) : peerOf(form_.FindNextControl(nullptr, false));
  }
  // From the form's last control forward, or its first backward, onto the links; backward from
  // no control (the window itself has the focus) as well, since forward goes to the first.
  auto* peer = dynamic_cast<Peer*>(focused);
  auto* control = peer != nullptr ? dynamic_cast<TWinControl*>(&peer->Control()) : nullptr;
  const bool none = control == nullptr || control == &form_;
  // Asking in the opposite direction from no control gives the end of the order being left: the
  // last control when going forward, the first when going backward.
  if (none ? !forward : control == form_.FindNextControl(nullptr, !forward)) {
    return forward ? links_.front() : links_.back();
  }
  return nullptr;
}

void FormWindow::FocusFirst() {
  if (TWinControl* first = form_.FindNextControl(nullptr, true);
      first != nullptr && first->Peer() != nullptr) {
    first->Peer()->Focus();
  }
}

// Returns true when the key is used up and nothing else should see it, false to let it go on to
// the widgets.
bool FormWindow::NavigationKey() {
  if (!active()) {
    return true;  // deaf while another program's dialog is open over it
  }
  const int key = Fl::event_key();
  // Enter acts on a link, which takes it; on anything else nothing, as the window has no default
  // button. Not even FLTK's groups may take it, which would move the focus on.
  if (key == FL_Enter || key == FL_KP_Enter) {
    return std::find(links_.begin(), links_.end(), Fl::focus()) == links_.end();
  }
  // Shift is not among these, since Shift+Tab goes backward.
  if ((Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) != 0) {
    return false;
  }
  if (key == FL_Tab) {
    // The links are asked first: the form's order does not know them and would wrap past them.
    if (Fl_Widget* next = NextAcrossLinks(Fl::focus(), (Fl::event_state() & FL_SHIFT) == 0)) {
      next->take_focus();
      return true;
    }
  }
  auto* current = dynamic_cast<Peer*>(Fl::focus());
  if (key == FL_Tab) {
    auto* control = current != nullptr ? dynamic_cast<TWinControl*>(&current->Control()) : nullptr;
    const bool forward = (Fl::event_state() & FL_SHIFT) == 0;
    if (TWinControl* next = form_.FindNextControl(control, forward);
        next != nullptr && next->Peer() != nullptr) {
      next->Peer()->Focus();
    }
    // Used up even if there is nowhere to go, so that FLTK does not move the focus in its own
    // order.
    return true;
  }
  // Arrows move the check within a group, as in any dialog with radio buttons.
  auto* radio = current != nullptr ? dynamic_cast<TRadioButton*>(&current->Control()) : nullptr;
  if (radio == nullptr || (key != FL_Up && key != FL_Down && key != FL_Left && key != FL_Right)) {
    return false;
  }
  const std::vector<TRadioButton*> group = radio->Group();
  const auto at = std::find(group.begin(), group.end(), radio);
  const std::size_t index = static_cast<std::size_t>(at - group.begin());
  const std::size_t n = group.size();
  // Wraps at both ends. Adding n before taking 1 keeps the unsigned index from going below zero:
  // in a group of three, up from 0 gives (0 + 3 - 1) % 3 = 2. This relies on Group() including the
  // button itself.
  TRadioButton* next =
      group[key == FL_Down || key == FL_Right ? (index + 1) % n : (index + n - 1) % n];
  Application->HandleEvent([next] { next->SetChecked(true); });
  if (next->Peer() != nullptr) {
    next->Peer()->Focus();
  }
  return true;
}

}  // namespace platform::fltk
