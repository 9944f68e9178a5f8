/*
 * Keeps a numbered tree of what accessibility clients can see and answers questions about each
 * number from the live model and widgets. Attach numbers the form and its controls once;
 * ShowAlert, HideAlert and SyncLinks then add and drop the parts that come and go, in number
 * ranges of their own. KindOf sorts a number into its range and decides whether it still stands
 * for something, and the other lookups branch on its result or reach it through ControlOf and
 * WidgetOf. Widget and control pointers are borrowed, so Detach, HideAlert and SyncLinks have to
 * run before what they point at is used again after its deletion.
 */
#include "platform/fltk/atspi/object.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cstdlib>

#include "platform/fltk/atspi/protocol.h"
#include "platform/fltk/atspi/text_layout.h"
#include "platform/fltk/widgets.h"
#include "platform/forms.h"
#include "platform/strings.h"

namespace platform::fltk::atspi {

// Every negative number gives the root path, -2 included, so a caller that may hold "no object"
// has to test for it first. NodeOf turns the path back into the number.
std::string PathOf(int node) {
  return node < 0 ? kRootPath : kNodePath + std::to_string(node);
}

// The widget is asked first whether it is a window itself: window() on a window gives the one
// around it, which is null for a top-level window.
Fl_Window* WindowOf(Fl_Widget* widget) {
  if (widget == nullptr) {
    return nullptr;
  }
  return widget->as_window() != nullptr ? widget->as_window() : widget->window();
}

// Expects no nodes yet: the form has to land at index 0, since Collect is told 0 as its parent and
// the other methods take 0 for the frame. Detach comes before a second Attach.
void Objects::Attach(TForm& form, FormWindow& window) {
  form_ = &form;
  window_ = &window;
  nodes_.push_back({&form, -1, {}});
  Collect(form, 0);
}

// Walks depth first, and a control's number is its position in nodes_. A form holding A and C,
// with B inside A, gives form 0, A 1, B 2, C 3, and the form's children are {1, 3}. The walk
// happens once, so controls added to the form later get no number.
void Objects::Collect(const TWinControl& parent, int index) {
  for (TControl* control : parent.Controls()) {
    const int child = static_cast<int>(nodes_.size());
    nodes_.push_back({control, index, {}});
    // The parent is looked up by index each time: the push_back above may move the vector's
    // storage, and a reference kept across it would dangle.
    nodes_[static_cast<std::size_t>(index)].children.push_back(child);
    if (auto* box = dynamic_cast<TWinControl*>(control)) {
      Collect(*box, child);
    }
  }
}

// The counters for links and boxes are left as they are, so a link shown after the next Attach
// does not take the number of an earlier one. An error box that is up stays known too.
void Objects::Detach() {
  nodes_.clear();
  links_.clear();
  form_ = nullptr;
  window_ = nullptr;
}

int Objects::ShowAlert(const ErrorBoxView& box) {
  // Numbers go up by three for each box: the first takes 2097152, with its message at 2097153 and
  // its button at 2097154, and the next box starts at 2097155. The title and text are copied,
  // while the three widgets are only pointed at.
  alert_ = Alert{.id = kAlertBase + 3 * nextAlert_++,
                 .window = &box.window,
                 .message = &box.message,
                 .ok = &box.ok,
                 .title = std::string(box.title),
                 .text = std::string(box.text),
                 .font = box.font};
  return alert_->id;
}

// Needs a box to be up, as alert_ is read unchecked. The index is found before the reset because
// ChildrenOf lists the box only while alert_ is set; it is 1 with a form attached and 0 without.
int Objects::HideAlert() {
  const std::vector<int> top = ChildrenOf(-1);
  const auto index = std::find(top.begin(), top.end(), alert_->id) - top.begin();
  alert_.reset();
  return static_cast<int>(index);
}

// Brings links_ in line with the window and returns the changes in the order they must be told.
// Links are matched by address alone, so an entry whose widget has gone is dropped without being
// read through.
std::vector<Objects::ChildChange> Objects::SyncLinks() {
  std::vector<ChildChange> changes;
  if (window_ == nullptr) {
    return changes;
  }
  const std::vector<LinkWidget*>& now = window_->Links();
  // Removals run from the back so that each index is still right when the changes are applied one
  // by one. With five controls directly on the frame and three links, losing the first and the
  // last gives index 7, then 5.
  for (std::size_t i = links_.size(); i-- > 0;) {
    if (std::find(now.begin(), now.end(), links_[i].second) == now.end()) {
      const int gone = links_[i].first;
      links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
      changes.push_back({false, static_cast<int>(nodes_[0].children.size() + i), gone});
    }
  }
  for (LinkWidget* widget : now) {
    const bool known = std::any_of(links_.begin(), links_.end(),
                                   [widget](const auto& link) { return link.second == widget; });
    if (!known) {
      links_.push_back({kLinkBase + nextLink_++, widget});
      // New links go to the end, after the removals, so the index is the last place among the
      // frame's children: with five controls and no links before, the first one is at 5.
      changes.push_back({true, static_cast<int>(nodes_[0].children.size() + links_.size() - 1),
                         links_.back().first});
    }
  }
  return changes;
}

// The range checks depend on their order. The box now up is tested first, so any other number from
// kAlertBase on belongs to no box on show and gives kNone. From kLinkBase up to there only links
// still listed count, and below it the number is an index into nodes_.
Kind Objects::KindOf(int node) const {
  if (node == -1) {
    return Kind::kApplication;
  }
  if (alert_ && node >= alert_->id && node < alert_->id + 3) {
    return node == alert_->id       ? Kind::kAlert
           : node == alert_->id + 1 ? Kind::kAlertMessage
                                    : Kind::kAlertButton;
  }
  if (node < 0 || node >= kAlertBase) {
    return Kind::kNone;
  }
  if (node >= kLinkBase) {
    return LinkOf(node) != nullptr ? Kind::kLink : Kind::kNone;
  }
  return static_cast<std::size_t>(node) < nodes_.size() ? Kind::kControl : Kind::kNone;
}

int Objects::NodeOf(std::string_view path) const {
  if (path == kRootPath) {
    return -1;
  }
  if (!path.starts_with(kNodePath)) {
    return -2;
  }
  // Copied into a string because strtol needs a terminating zero, which a string_view does not
  // promise.
  const std::string number(path.substr(std::string_view(kNodePath).size()));
  char* end = nullptr;
  const long n = std::strtol(number.c_str(), &end, 10);
  // The upper bound keeps the casts to int below in range, and also turns away the huge value
  // strtol returns on overflow. Text after the digits, as in "12x", leaves `end` short of the
  // terminator and is refused.
  if (number.empty() || *end != '\0' || n < 0 || n > kAlertBase * 2) {
    return -2;
  }
  return KindOf(static_cast<int>(n)) != Kind::kNone ? static_cast<int>(n) : -2;
}

LinkWidget* Objects::LinkOf(int node) const {
  for (const auto& [id, widget] : links_) {
    if (id == node) {
      return widget;
    }
  }
  return nullptr;
}

// The order here is the one clients are told indexes in: HideAlert searches this list, and
// SyncLinks counts on the links coming after the frame's own controls. A change of order has to be
// made in those as well.
std::vector<int> Objects::ChildrenOf(int node) const {
  std::vector<int> children;
  switch (KindOf(node)) {
    case Kind::kApplication:
      if (form_ != nullptr) {
        children.push_back(0);
      }
      if (alert_) {
        children.push_back(alert_->id);
      }
      break;
    case Kind::kAlert:
      children = {node + 1, node + 2};
      break;
    case Kind::kControl:
      children = nodes_[static_cast<std::size_t>(node)].children;
      if (node == 0) {
        for (const auto& link : links_) {
          children.push_back(link.first);
        }
      }
      break;
    default:
      break;
  }
  return children;
}

// The frame's stored parent is -1, the application. The application itself has no parent and gives
// -2, as does a number that stands for nothing.
int Objects::ParentOf(int node) const {
  switch (KindOf(node)) {
    case Kind::kControl:
      return nodes_[static_cast<std::size_t>(node)].parent;
    case Kind::kLink:
      return 0;
    case Kind::kAlert:
      return -1;
    case Kind::kAlertMessage:
    case Kind::kAlertButton:
      return alert_->id;
    default:
      return -2;
  }
}

// For node 0 this is the form itself, which is why NameOf and RoleOf compare the result with form_
// before trying other types.
TControl* Objects::ControlOf(int node) const {
  return KindOf(node) == Kind::kControl ? nodes_[static_cast<std::size_t>(node)].control : nullptr;
}

const TLabel* Objects::LabelOf(const TControl& control) const {
  for (const Node& n : nodes_) {
    // Labels with an empty FocusControl are passed over, or they would match a control whose Name
    // is empty. The first match in tree order wins.
    if (auto* label = dynamic_cast<const TLabel*>(n.control);
        label != nullptr && !label->FocusControl.empty() && label->FocusControl == control.Name) {
      return label;
    }
  }
  return nullptr;
}

int Objects::IndexOf(const TControl* control) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].control == control) {
      return static_cast<int>(i);
    }
  }
  return -2;
}

// Null is an ordinary answer: for the application, for a number that is no longer in use, for a
// control without a peer and for a peer that is not an FLTK widget. Callers test for it before
// reading a position.
Fl_Widget* Objects::WidgetOf(int node) const {
  switch (KindOf(node)) {
    case Kind::kControl:
      if (node == 0) {
        return window_;
      }
      if (TControl* control = ControlOf(node); control->Peer() != nullptr) {
        return dynamic_cast<Fl_Widget*>(control->Peer());
      }
      return nullptr;
    case Kind::kLink:
      return LinkOf(node);
    case Kind::kAlert:
      return alert_->window;
    case Kind::kAlertMessage:
      return alert_->message;
    case Kind::kAlertButton:
      return alert_->ok;
    default:
      return nullptr;
  }
}

int Objects::NodeOfWidget(const Fl_Widget* widget) const {
  // Without this test null would match the first control that has no widget, since WidgetOf gives
  // null for it.
  if (widget == nullptr) {
    return -2;
  }
  if (alert_) {
    for (int node = alert_->id; node < alert_->id + 3; ++node) {
      if (WidgetOf(node) == widget) {
        return node;
      }
    }
  }
  for (const auto& [id, link] : links_) {
    if (link == widget) {
      return id;
    }
  }
  // Starts at 1, so the form's window as a widget gives -2 although WidgetOf(0) returns it;
  // ActiveWindow is what reports the frame. `widget` is only compared, never read through, so a
  // remembered focus pointer can be passed.
  for (std::size_t i = 1; i < nodes_.size(); ++i) {
    if (WidgetOf(static_cast<int>(i)) == widget) {
      return static_cast<int>(i);
    }
  }
  return -2;
}

// Goes by the keyboard focus. With no focus, or with it in some other window, the answer is -2 and
// not -1, which would mean the application.
int Objects::ActiveWindow() const {
  const Fl_Window* window = WindowOf(Fl::focus());
  if (window == nullptr) {
    return -2;
  }
  if (alert_ && window == alert_->window) {
    return alert_->id;
  }
  return window_ != nullptr && window == window_ ? 0 : -2;
}

std::string Objects::NameOf(int node) const {
  switch (KindOf(node)) {
    case Kind::kApplication:
      return Application->Title();
    case Kind::kLink:
      return LinkOf(node)->Text();
    case Kind::kAlert:
      return alert_->title;
    case Kind::kAlertMessage:
      return alert_->text;
    case Kind::kAlertButton:
      // FLTK gives a null label when none is set, and a string must not be built from null.
      return WithoutAccelerators(alert_->ok->label() != nullptr ? alert_->ok->label() : "");
    case Kind::kNone:
      return {};
    case Kind::kControl:
      break;
  }
  const TControl* control = ControlOf(node);
  if (control == form_) {
    return form_->Caption();
  }
  if (auto* label = dynamic_cast<const TLabel*>(control)) {
    return label->DisplayText();
  }
  // These take their name from the label whose FocusControl names them, and fall back to their own
  // caption when there is none.
  if (dynamic_cast<const TGroupBox*>(control) != nullptr ||
      dynamic_cast<const TEdit*>(control) != nullptr) {
    const TLabel* label = LabelOf(*control);
    return label != nullptr ? label->DisplayText() : WithoutAccelerators(control->Caption());
  }
  return WithoutAccelerators(control->Caption());
}

std::uint32_t Objects::RoleOf(int node) const {
  switch (KindOf(node)) {
    case Kind::kApplication:
      return kRoleApplication;
    case Kind::kLink:
      return kRoleLink;
    case Kind::kAlert:
      return kRoleAlert;
    case Kind::kAlertMessage:
      return kRoleLabel;
    case Kind::kAlertButton:
      return kRolePushButton;
    default:
      break;
  }
  // From here the first cast that succeeds decides, so a type derived from another has to be
  // tested ahead of it. Whatever matches none is an image. A number that stands for nothing gets a
  // role as well, so KindOf has to be asked beforehand.
  const TControl* control = ControlOf(node);
  if (control == form_) {
    return kRoleFrame;
  }
  if (dynamic_cast<const TLabel*>(control) != nullptr) {
    return kRoleLabel;
  }
  if (dynamic_cast<const TGroupBox*>(control) != nullptr) {
    return kRolePanel;
  }
  if (dynamic_cast<const TRadioButton*>(control) != nullptr) {
    return kRoleRadioButton;
  }
  if (dynamic_cast<const TButton*>(control) != nullptr) {
    return kRolePushButton;
  }
  if (dynamic_cast<const TEdit*>(control) != nullptr) {
    return kRoleText;
  }
  return kRoleImage;
}

// A role added to RoleOf needs its case here too, or it will be called "image".
const char* Objects::RoleName(std::uint32_t role) {
  switch (role) {
    case kRoleApplication:
      return "application";
    case kRoleAlert:
      return "alert";
    case kRoleFrame:
      return "frame";
    case kRoleLabel:
      return "label";
    case kRolePanel:
      return "panel";
    case kRoleRadioButton:
      return "radio button";
    case kRolePushButton:
      return "push button";
    case kRoleText:
      return "text";
    case kRoleLink:
      return "link";
    default:
      return "image";
  }
}

// For links and the box's parts ControlOf gives null, and a dynamic_cast of null is null, so the
// casts need no check of their own.
bool Objects::Focusable(int node) const {
  const Kind kind = KindOf(node);
  const TControl* control = ControlOf(node);
  return kind == Kind::kLink || kind == Kind::kAlertButton ||
         dynamic_cast<const TRadioButton*>(control) != nullptr ||
         dynamic_cast<const TButton*>(control) != nullptr ||
         dynamic_cast<const TEdit*>(control) != nullptr;
}

std::vector<unsigned> Objects::StatesOf(int node) const {
  std::vector<unsigned> states = {kEnabled, kSensitive, kVisible};
  const Kind kind = KindOf(node);
  const Fl_Widget* widget = WidgetOf(node);
  // visible_r() also looks at the groups and windows around the widget, so a visible control
  // inside a hidden group is not counted as showing.
  if (widget != nullptr && widget->visible_r()) {
    states.push_back(kShowing);
  }
  if ((kind == Kind::kAlert || node == 0) && ActiveWindow() == node) {
    states.push_back(kActive);
  }
  if (kind == Kind::kAlert) {
    states.push_back(kModal);
  }
  if (kind == Kind::kAlertMessage && alert_->text.find('\n') != std::string::npos) {
    states.push_back(kMultiLine);
  }
  if (kind == Kind::kAlertButton) {
    states.push_back(kIsDefault);  // Enter presses it
  }
  if (Focusable(node)) {
    states.push_back(kFocusable);
    if (widget != nullptr && Fl::focus() == widget) {
      states.push_back(kFocused);
    }
  }
  TControl* control = ControlOf(node);
  if (auto* radio = dynamic_cast<TRadioButton*>(control); radio != nullptr && radio->Checked()) {
    states.push_back(kChecked);
  }
  if (dynamic_cast<TEdit*>(control) != nullptr) {
    states.insert(states.end(), {kReadOnly, kSingleLine, kSelectableText});
  }
  return states;
}

// Has to accept the same nodes as TextOf: that one returns an empty string both for a text that is
// empty and for a node without text, and only this tells them apart.
bool Objects::HasText(int node) const {
  const TControl* control = ControlOf(node);
  return KindOf(node) == Kind::kAlertMessage || dynamic_cast<const TEdit*>(control) != nullptr ||
         dynamic_cast<const TLabel*>(control) != nullptr;
}

std::string Objects::TextOf(int node) const {
  if (KindOf(node) == Kind::kAlertMessage) {
    return alert_->text;
  }
  const TControl* control = ControlOf(node);
  if (const auto* edit = dynamic_cast<const TEdit*>(control)) {
    return edit->Text();
  }
  if (const auto* label = dynamic_cast<const TLabel*>(control)) {
    return label->DisplayText();
  }
  return {};
}

// Positions are in the window's coordinates. A label's and the message's text start at the
// widget's own corner, while an edit field is asked for its origin, which need not be its corner.
std::optional<TextPlace> Objects::TextPlaceOf(int node) const {
  Fl_Widget* widget = WidgetOf(node);
  if (widget == nullptr || !HasText(node)) {
    return std::nullopt;
  }
  if (KindOf(node) == Kind::kAlertMessage) {
    const FontChoice& font = alert_->font;
    return TextPlace{font.face, font.size, widget->x(), widget->y(),
                     LineHeight(font.face, font.size)};
  }
  if (auto* label = dynamic_cast<const LabelWidget*>(widget)) {
    const FontChoice& font = label->Font();
    return TextPlace{font.face, font.size, widget->x(), widget->y(),
                     LineHeight(font.face, font.size)};
  }
  if (auto* edit = dynamic_cast<const EditWidget*>(widget)) {
    const auto [x, y] = edit->TextOrigin();
    return TextPlace{edit->textfont(), edit->textsize(), x, y,
                     LineHeight(edit->textfont(), edit->textsize())};
  }
  return std::nullopt;
}

bool Objects::Clickable(int node) const {
  const Kind kind = KindOf(node);
  if (kind == Kind::kLink || kind == Kind::kAlertButton) {
    return true;
  }
  const TControl* control = ControlOf(node);
  return dynamic_cast<const TRadioButton*>(control) != nullptr ||
         dynamic_cast<const TButton*>(control) != nullptr;
}

// With a box up, only its own three numbers pass; the frame, its controls and the links are
// refused until HideAlert.
bool Objects::Workable(int node) const {
  return !alert_ || (node >= alert_->id && node < alert_->id + 3);
}

std::optional<Extents> Objects::ExtentsOf(int node, std::uint32_t coordinates) const {
  Fl_Widget* widget = WidgetOf(node);
  if (widget == nullptr) {
    return std::nullopt;
  }
  if (widget->as_window() != nullptr) {
    // A window's own place is on the screen, whatever the coordinates asked.
    return coordinates == kScreen ? Extents{widget->x(), widget->y(), widget->w(), widget->h()}
                                  : Extents{0, 0, widget->w(), widget->h()};
  }
  // FLTK places widgets in their window's coordinates.
  Extents e{widget->x(), widget->y(), widget->w(), widget->h()};
  if (coordinates == kScreen && widget->window() != nullptr) {
    e.x += widget->window()->x_root();
    e.y += widget->window()->y_root();
  } else if (coordinates == kParent) {
    // A group in FLTK does not start coordinates of its own, so its corner is taken off: a widget
    // at (32, 50) in a group at (20, 30) is at (12, 20). When the parent is a window the position
    // is relative to it already and stays.
    if (Fl_Widget* parent = WidgetOf(ParentOf(node));
        parent != nullptr && parent->as_window() == nullptr) {
      e.x -= parent->x();
      e.y -= parent->y();
    }
  }
  return e;
}

// Makes the same shifts as ExtentsOf, but for any box given in window coordinates. With the window
// at (100, 200) on the screen, a box at (10, 5) comes out at (110, 205); its size is untouched.
Extents Objects::FromWindow(int node, Extents box, std::uint32_t coordinates) const {
  const Fl_Widget* widget = WidgetOf(node);
  const Fl_Window* window = WindowOf(WidgetOf(node));
  if (coordinates == kScreen && window != nullptr) {
    box.x += window->x_root();
    box.y += window->y_root();
  } else if (coordinates == kParent && widget != nullptr) {
    if (Fl_Widget* parent = WidgetOf(ParentOf(node));
        parent != nullptr && parent->as_window() == nullptr) {
      box.x -= parent->x();
      box.y -= parent->y();
    }
  }
  return box;
}

std::pair<int, int> Objects::OnScreen(int node, int x, int y, std::uint32_t coordinates) const {
  if (coordinates != kScreen) {
    const Fl_Window* window = WindowOf(WidgetOf(node));
    if (window != nullptr) {
      x += window->x_root();
      y += window->y_root();
    }
  }
  return {x, y};
}

// Takes screen coordinates, so a caller holding others goes through OnScreen first. Children are
// tried last to first: where two overlap the later one wins, and an error box is found before the
// frame. A descendant reaching outside its parent's box is not found there, because the search
// only goes into a child that contains the point.
int Objects::AtPoint(int node, int x, int y) const {
  const std::vector<int> children = ChildrenOf(node);
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    const auto e = ExtentsOf(*child, kScreen);
    const Fl_Widget* widget = WidgetOf(*child);
    // `widget` needs no null check of its own: ExtentsOf gives a value only when there is a
    // widget, and `e` is tested first.
    if (e && widget->visible_r() && e->Contains(x, y)) {
      const int deeper = AtPoint(*child, x, y);
      return deeper >= 0 ? deeper : *child;
    }
  }
  return -2;
}

std::string Objects::Notice() const {
  if (window_ == nullptr || window_->Links().empty()) {
    return {};
  }
  // The label whose bottom edge is nearest the links' top, within half a link: the window's
  // density rounds each of them on its own.
  const Fl_Widget* link = window_->Links().front();
  const TLabel* notice = nullptr;
  // One more than half, since the comparison below is strict: for a link 20 high a label may be
  // off by up to 10. One ending at 98 above links at 100 is off by 2 and beats one that is off by
  // 6; of two equally near, the earlier is kept.
  int nearest = link->h() / 2 + 1;
  for (std::size_t i = 1; i < nodes_.size(); ++i) {
    const auto* label = dynamic_cast<const TLabel*>(nodes_[i].control);
    const Fl_Widget* widget = WidgetOf(static_cast<int>(i));
    if (label != nullptr && widget != nullptr) {
      if (const int off = std::abs(widget->y() + widget->h() - link->y()); off < nearest) {
        nearest = off;
        notice = label;
      }
    }
  }
  return notice != nullptr ? notice->DisplayText() : std::string();
}

}  // namespace platform::fltk::atspi
