// FLTK widgets that draw the control model and feed user input back into it.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"

#include "platform/controls.h"
#include "platform/fltk/fonts.h"

class TForm;

namespace platform::fltk {

// What every widget of a control shares: the control it shows and the way back to it.
class Peer : public ControlPeer {
 public:
  Peer(TControl& control, Fl_Widget& widget) : control_(control), widget_(widget) {
    control.AttachPeer(this);
  }
  ~Peer() override { control_.AttachPeer(nullptr); }
  TControl& Control() const { return control_; }
  Fl_Widget& Widget() const { return widget_; }
  void Refresh() override { widget_.redraw(); }
  void Focus() override { widget_.take_focus(); }
  // Whether the control's caption fits inside it in the font chosen for it.
  virtual bool CaptionFits() const { return true; }

 private:
  TControl& control_;
  Fl_Widget& widget_;
};

// Space holds a control down and its release acts, as the desktop's buttons do: a screen
// reader's echo of the key comes before whatever acting brings up. Should the focus leave while
// Space is held, the control lets go without acting, and the release acts on nothing.
class SpaceKey {
 public:
  // Space's press, its release and the loss of the focus; 1 when taken. `pressed` shows the
  // control held down; `act` runs on the release of a press seen here.
  int Handle(int event, Fl_Widget& widget, bool& pressed, const std::function<void()>& act);

 private:
  bool held_ = false;
};

class LabelWidget : public Fl_Widget, public Peer {
 public:
  LabelWidget(TLabel& label, int x, int y, const Fonts& fonts);
  void Refresh() override;
  void draw() override;
  const FontChoice& Font() const { return font_; }

 private:
  TLabel& label_;
  FontChoice font_;
};

class GroupBoxWidget : public Fl_Group, public Peer {
 public:
  GroupBoxWidget(TGroupBox& box, int x, int y, const Fonts& fonts);
  void draw() override;

 private:
  TGroupBox& box_;
  int frameTop_;
};

class RadioButtonWidget : public Fl_Widget, public Peer {
 public:
  RadioButtonWidget(TRadioButton& radio, int x, int y, const Fonts& fonts);
  int handle(int event) override;
  void draw() override;
  bool CaptionFits() const override;

 private:
  void Check();
  TRadioButton& radio_;
  FontChoice font_;
  bool pressed_ = false;
  SpaceKey space_;
};

class ButtonWidget : public Fl_Widget, public Peer {
 public:
  ButtonWidget(TButton& button, int x, int y, const Fonts& fonts);
  int handle(int event) override;
  void draw() override;
  bool CaptionFits() const override;

 private:
  void Click();
  TButton& button_;
  FontChoice font_;
  bool pressed_ = false;
  SpaceKey space_;
};

class EditWidget : public Fl_Input, public Peer {
 public:
  EditWidget(TEdit& edit, int x, int y, const Fonts& fonts);
  void Refresh() override;
  // Where its line's first character is drawn: the left of it and the line's top, in its window.
  std::pair<int, int> TextOrigin() const;

 private:
  TEdit& edit_;
};

class ImageWidget : public Fl_Widget, public Peer {
 public:
  ImageWidget(TImage& image, int x, int y);
  void draw() override;

 private:
  TImage& image_;
  std::unique_ptr<Fl_RGB_Image> picture_;
};

// A link beside the controls: it runs its own when clicked, on Space's release or on Enter.
class LinkWidget : public Fl_Widget {
 public:
  LinkWidget(Link link, int x, int y, const Fonts& fonts);
  int handle(int event) override;
  void draw() override;
  const std::string& Text() const { return link_.text; }
  // What a click, Space or Enter does.
  void Choose();

 private:
  Link link_;
  FontChoice font_;
  bool pressed_ = false;
  SpaceKey space_;
};

// The form's window: a scrolled area holding the controls at their designed places.
class FormWindow : public Fl_Double_Window, public Peer {
 public:
  FormWindow(TForm& form, int clientWidth, int clientHeight, const Fonts& fonts);
  // Tab and the arrow keys, taken before any widget sees them. True when used.
  bool NavigationKey();
  // Focuses the first control in tab order.
  void FocusFirst();
  // Runs `then` once, as soon as the first frame is on the screen: for what it need not wait for.
  void AfterFirstFrame(std::function<void()> then) { afterFirstFrame_ = std::move(then); }
  void flush() override;
  // Shows these links in place of those before; they follow the form's controls in tab order.
  void ShowLinks(const std::vector<Link>& links);
  const std::vector<LinkWidget*>& Links() const { return links_; }

 private:
  static void CloseRequested(Fl_Widget* widget, void* data);
  void Build(TWinControl& parent, int originX, int originY, const Fonts& fonts);
  // Tab from a link, or from a control of the form onto one; null when the form's order holds.
  Fl_Widget* NextAcrossLinks(Fl_Widget* focused, bool forward) const;
  TForm& form_;
  const Fonts& fonts_;
  Fl_Scroll* scroll_;
  std::vector<LinkWidget*> links_;
  std::function<void()> afterFirstFrame_;
  bool drawn_ = false;
};

}  // namespace platform::fltk
