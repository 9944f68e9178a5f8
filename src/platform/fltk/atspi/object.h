// What each object on the bus is: the form's controls as its layout has them, the links under the
// notice and an error box, each by a number of its own; and what it is called, does, is in and
// where it is, read from the model and the widgets as they are now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fltk/error_box.h"

class Fl_Widget;
class Fl_Window;
class TControl;
class TForm;
class TLabel;
class TWinControl;

namespace platform::fltk {

class FormWindow;
class LinkWidget;

namespace atspi {

// The links under the notice come and go: each shown gets a number of its own from here on.
constexpr int kLinkBase = 1 << 20;
// So do error boxes: each takes three, for the box, its message and its button.
constexpr int kAlertBase = 2 << 20;

// The object's path: -1 is the application, 0 the frame.
std::string PathOf(int node);

// The window itself, or the window a widget is in.
Fl_Window* WindowOf(Fl_Widget* widget);

enum class Kind { kNone, kApplication, kControl, kLink, kAlert, kAlertMessage, kAlertButton };

struct Alert {
  int id;  // then its message's, then its button's
  Fl_Window* window;
  Fl_Widget* message;
  Fl_Widget* ok;
  std::string title, text;
  FontChoice font;  // the message's
};

// Where an object's text is drawn: its font, where its first line's top left is in its window,
// and how far each line is below the one before.
struct TextPlace {
  int face, size;
  int x, y, lineHeight;
};

struct Extents {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

class Objects {
 public:
  // A change of a parent's children, as it is told: added or removed at an index.
  struct ChildChange {
    bool added;
    int index;
    int child;
  };

  void Attach(TForm& form, FormWindow& window);
  void Detach();
  bool Attached() const { return form_ != nullptr; }
  // The number of the box now up.
  int ShowAlert(const ErrorBoxView& box);
  // Its index among the application's children as it goes.
  int HideAlert();
  const std::optional<Alert>& AlertShown() const { return alert_; }
  // The window's links as they are now, and how the frame's children changed with them.
  std::vector<ChildChange> SyncLinks();

  TForm* Form() const { return form_; }
  // The frame and the form's controls: 0 up to this.
  int Controls() const { return static_cast<int>(nodes_.size()); }

  Kind KindOf(int node) const;
  // -1 for the application, -2 for no object of ours.
  int NodeOf(std::string_view path) const;
  LinkWidget* LinkOf(int node) const;
  std::vector<int> ChildrenOf(int node) const;
  int ParentOf(int node) const;
  // Null for all but the form's controls.
  TControl* ControlOf(int node) const;
  // The label that names a control (its FocusControl), if one does.
  const TLabel* LabelOf(const TControl& control) const;
  int IndexOf(const TControl* control) const;
  Fl_Widget* WidgetOf(int node) const;
  int NodeOfWidget(const Fl_Widget* widget) const;
  // The window whose widget has the focus: the frame, an error box, or none of ours.
  int ActiveWindow() const;

  std::string NameOf(int node) const;
  // Where the files go: the notice over the links; empty when no links show.
  std::string Notice() const;
  std::uint32_t RoleOf(int node) const;
  static const char* RoleName(std::uint32_t role);
  std::vector<unsigned> StatesOf(int node) const;
  // The clock field, the labels and the error box's message have a text; it reads as drawn.
  bool HasText(int node) const;
  std::string TextOf(int node) const;
  std::optional<TextPlace> TextPlaceOf(int node) const;
  bool Focusable(int node) const;
  bool Clickable(int node) const;
  // While an error box is up only it takes input, as it does from the mouse.
  bool Workable(int node) const;

  // Where an object is on the screen, or in its window, or in its parent.
  std::optional<Extents> ExtentsOf(int node, std::uint32_t coordinates) const;
  // A box in the object's window, in `coordinates`.
  Extents FromWindow(int node, Extents box, std::uint32_t coordinates) const;
  // The point in screen coordinates, asked in `coordinates` of the object's window.
  std::pair<int, int> OnScreen(int node, int x, int y, std::uint32_t coordinates) const;
  // The deepest of the node's descendants on the screen at the point; -2 for none.
  int AtPoint(int node, int x, int y) const;

 private:
  struct Node {
    TControl* control;
    int parent;  // -1: the application
    std::vector<int> children;
  };

  void Collect(const TWinControl& parent, int index);

  TForm* form_ = nullptr;
  FormWindow* window_ = nullptr;
  std::vector<Node> nodes_;  // the frame first, then every control, each after its parent
  std::vector<std::pair<int, LinkWidget*>> links_;  // shown now, with their numbers
  int nextLink_ = 0;
  std::optional<Alert> alert_;
  int nextAlert_ = 0;
};

}  // namespace atspi
}  // namespace platform::fltk
