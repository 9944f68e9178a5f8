#include "platform/fltk/accessibility.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/fltk/bus_connection.h"
#include "platform/fltk/widgets.h"
#include "platform/forms.h"
#include "platform/posix/dbus_wire.h"
#include "platform/strings.h"

namespace platform::fltk {

namespace {

namespace wire = posix::wire;

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNodePath = "/org/a11y/atspi/accessible/";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr std::string_view kAccessible = "org.a11y.atspi.Accessible";
constexpr std::string_view kApplication = "org.a11y.atspi.Application";
constexpr std::string_view kProperties = "org.freedesktop.DBus.Properties";
constexpr std::string_view kAction = "org.a11y.atspi.Action";
constexpr std::string_view kText = "org.a11y.atspi.Text";
constexpr std::string_view kComponent = "org.a11y.atspi.Component";

// AT-SPI2's numbers for roles, states, relations, coordinates and layers.
enum Role : std::uint32_t {
  kRoleAlert = 2,
  kRoleFrame = 23,
  kRoleImage = 27,
  kRoleLabel = 29,
  kRolePanel = 39,
  kRolePushButton = 43,
  kRoleRadioButton = 44,
  kRoleText = 61,
  kRoleApplication = 75,
};
enum State : unsigned {
  kActive = 1,
  kChecked = 4,
  kEnabled = 8,
  kFocusable = 11,
  kFocused = 12,
  kModal = 16,
  kMultiLine = 17,
  kSensitive = 24,
  kShowing = 25,
  kSingleLine = 26,
  kVisible = 30,
  kSelectableText = 38,
  kIsDefault = 39,
  kReadOnly = 43,
};
enum Relation : std::uint32_t { kLabelFor = 1, kLabelledBy = 2, kMemberOf = 5 };
constexpr std::uint32_t kRoleLink = 88;
enum Coordinates : std::uint32_t { kScreen = 0, kWindow = 1, kParent = 2 };
enum Layer : std::uint32_t { kLayerWidget = 3, kLayerWindow = 7 };
// The links under the notice come and go: each shown gets a number of its own from here on.
constexpr int kLinkBase = 1 << 20;
// So do error boxes: each takes three, for the box, its message and its button.
constexpr int kAlertBase = 2 << 20;

using wire::Writer;

// The first `n` string arguments skipped, the next; empty when there is none.
std::string StringArgument(const wire::Message& message, int n) {
  try {
    wire::Reader body(message.body);
    for (int i = 0; i < n; ++i) {
      body.String();
    }
    return body.String();
  } catch (const std::runtime_error&) {
    return {};
  }
}

// The first argument, an int; -1 when there is none.
std::int32_t IntArgument(const wire::Message& message) {
  try {
    return message.signature.starts_with("i") ? wire::Reader(message.body).Int32() : -1;
  } catch (const std::runtime_error&) {
    return -1;
  }
}

// The window itself, or the window a widget is in.
Fl_Window* WindowOf(Fl_Widget* widget) {
  if (widget == nullptr) {
    return nullptr;
  }
  return widget->as_window() != nullptr ? widget->as_window() : widget->window();
}

}  // namespace

class Accessibility::Bridge {
 public:
  Bridge() = default;
  ~Bridge() {
    Fl::remove_timeout(&Bridge::Clicks, this);
    Fl::remove_timeout(&Bridge::Tell, this);
  }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void Start(const std::string& sessionAddress) {
    session_ =
        std::make_unique<BusConnection>(nullptr, [this](const wire::Message& m) { Signal(m); });
    if (!session_->Open(sessionAddress, [this] { AskStatus(); })) {
      session_.reset();
    }
  }

  void Attach(TForm& form, FormWindow& window) {
    form_ = &form;
    window_ = &window;
    nodes_.push_back({&form, -1, {}});
    Collect(form, 0);
    checked_.resize(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      auto* radio = dynamic_cast<const TRadioButton*>(nodes_[i].control);
      checked_[i] = radio != nullptr && radio->Checked();
      if (auto* edit = dynamic_cast<const TEdit*>(nodes_[i].control)) {
        texts_[static_cast<int>(i)] = edit->Text();
      }
    }
    ChildrenChanged(-1, "add", 0, 0);
    Notice();
  }

  void Detach() {
    if (form_ == nullptr) {
      return;
    }
    if (const int focused = NodeOfWidget(focus_); focused >= 0 && focused < kAlertBase) {
      focus_ = nullptr;  // the window's, and going with it
    }
    if (active_ == 0) {
      active_ = -2;
    }
    nodes_.clear();
    firstFocus_ = -2;
    focusTold_ = false;
    checked_.clear();
    texts_.clear();
    links_.clear();
    form_ = nullptr;
    window_ = nullptr;
    ChildrenChanged(-1, "remove", 0, 0);
  }

  void AlertShown(const ErrorBoxView& box) {
    alert_ = Alert{.id = kAlertBase + 3 * nextAlert_++,
                   .window = &box.window,
                   .message = &box.message,
                   .ok = &box.ok,
                   .title = std::string(box.title),
                   .text = std::string(box.text)};
    const std::vector<int> top = ChildrenOf(-1);
    ChildrenChanged(-1, "add", static_cast<int>(top.size() - 1), alert_->id);
    WindowEvent(alert_->id, "Create");
    Notice();
  }

  void AlertHidden() {
    if (!alert_) {
      return;
    }
    const int id = alert_->id;
    if (const int focused = NodeOfWidget(focus_); focused >= id && focused < id + 3) {
      StateChanged(focused, "focused", false);
      focus_ = nullptr;
    }
    if (active_ == id) {
      Activation(id, false);
      active_ = -2;
    }
    WindowEvent(id, "Destroy");
    const std::vector<int> top = ChildrenOf(-1);
    const auto index = std::find(top.begin(), top.end(), id) - top.begin();
    alert_.reset();
    ChildrenChanged(-1, "remove", static_cast<int>(index), id);
    Notice();
  }

  // Tells assistive technologies, in a moment, what changed since the last time: which window
  // is active, the focus, the checks, the texts. The moment lets what the window manager does
  // in one go settle: it takes the focus from one window before it gives it to the next, and a
  // screen reader told of each step would speak an error box twice.
  void Notice() {
    SyncLinks();  // at once, connected or not: a link's widget goes soon after
    if (Connected() && Fl::has_timeout(&Bridge::Tell, this) == 0) {
      Fl::add_timeout(kSettle, &Bridge::Tell, this);
    }
  }

 private:
  static constexpr double kSettle = 0.03;  // seconds

  static void Tell(void* data) { static_cast<Bridge*>(data)->TellChanges(); }

  void TellChanges() {
    if (!Connected()) {
      return;
    }
    if (const int active = ActiveWindow(); active != active_) {
      if (KindOf(active_) != Kind::kNone) {
        Activation(active_, false);
      }
      active_ = active;
      if (active_ >= 0) {
        Activation(active_, true);
      }
    }
    const Fl_Widget* focus = Fl::focus();
    if (focus != focus_) {
      if (const int old = NodeOfWidget(focus_); old >= 0) {
        StateChanged(old, "focused", false);
      }
      focus_ = focus;
      if (const int now = NodeOfWidget(focus_); now >= 0) {
        firstFocus_ = focusTold_ ? -2 : now;
        focusTold_ = true;
        StateChanged(now, "focused", true);
      }
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (auto* radio = dynamic_cast<const TRadioButton*>(nodes_[i].control)) {
        if (radio->Checked() != checked_[i]) {
          checked_[i] = radio->Checked();
          StateChanged(static_cast<int>(i), "checked", radio->Checked());
        }
      }
    }
    for (auto& [node, told] : texts_) {
      TextChanged(node, told);
    }
  }

  struct Node {
    TControl* control;
    int parent;  // -1: the application
    std::vector<int> children;
  };
  struct Alert {
    int id;  // then its message's, then its button's
    Fl_Window* window;
    Fl_Widget* message;
    Fl_Widget* ok;
    std::string title, text;
  };
  enum class Kind { kNone, kApplication, kControl, kLink, kAlert, kAlertMessage, kAlertButton };

  void Collect(const TWinControl& parent, int index) {
    for (TControl* control : parent.Controls()) {
      const int child = static_cast<int>(nodes_.size());
      nodes_.push_back({control, index, {}});
      nodes_[static_cast<std::size_t>(index)].children.push_back(child);
      if (auto* box = dynamic_cast<TWinControl*>(control)) {
        Collect(*box, child);
      }
    }
  }

  bool Connected() const { return a11y_ && !a11y_->Name().empty(); }

  // Whether assistive technologies are wanted, as GTK asks it; and told again when it changes,
  // or when the accessibility bus's launcher starts after the program.
  void AskStatus() {
    session_->AddMatch(
        "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
        "path='/org/a11y/bus'");
    session_->AddMatch(
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0='org.a11y.Bus'");
    QueryStatus();
  }

  void QueryStatus() {
    Writer argument;
    argument.String("org.a11y.Status");
    session_->Call(wire::MethodCall("org.a11y.Bus", "/org/a11y/bus",
                                    "org.freedesktop.DBus.Properties", "GetAll", &argument),
                   [this](const wire::Message& reply) { Status(reply); });
  }

  // IsEnabled or ScreenReaderEnabled, in an a{sv} (GetAll's, or PropertiesChanged's).
  static bool Enabled(wire::Reader& body) {
    bool enabled = false;
    for (const std::size_t end = body.OpenArray('{'); body.Before(end);) {
      body.OpenStruct();
      const std::string key = body.String();
      const std::string signature = body.OpenVariant();
      if (signature == "b") {
        const bool value = body.Bool();
        enabled = enabled || (value && (key == "IsEnabled" || key == "ScreenReaderEnabled"));
      } else {
        body.Skip(signature);
      }
    }
    return enabled;
  }

  void Status(const wire::Message& reply) {
    try {
      wire::Reader body(reply.body);
      if (reply.kind == wire::Kind::kMethodReturn && reply.signature == "a{sv}" && Enabled(body)) {
        Connect();
      }
    } catch (const std::runtime_error&) {
      // An answer that is none: nothing is wanted.
    }
  }

  void Signal(const wire::Message& message) {
    try {
      wire::Reader body(message.body);
      if (message.interface == "org.freedesktop.DBus.Properties" &&
          message.member == "PropertiesChanged" && message.path == "/org/a11y/bus" &&
          message.signature.starts_with("sa{sv}") && body.String() == "org.a11y.Status" &&
          Enabled(body)) {
        Connect();
      } else if (message.interface == "org.freedesktop.DBus" &&
                 message.member == "NameOwnerChanged" && message.signature == "sss" &&
                 StringArgument(message, 0) == "org.a11y.Bus" &&
                 !StringArgument(message, 2).empty()) {
        QueryStatus();
      }
    } catch (const std::runtime_error&) {
      // Not the signal it claims to be.
    }
  }

  void Connect() {
    if (asked_) {
      return;
    }
    asked_ = true;
    session_->Call(wire::MethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
                   [this](const wire::Message& reply) {
                     const std::string address = StringArgument(reply, 0);
                     a11y_ = std::make_unique<BusConnection>(
                         [this](const wire::Message& m) { Serve(m); }, nullptr);
                     if (address.empty() || !a11y_->Open(address, [this] { Embed(); })) {
                       a11y_.reset();
                       asked_ = false;
                     }
                   });
  }

  // Once the registry knows the program, what is active and focused now is told, as a window
  // coming up tells it: a screen reader then speaks an error box that was up before it listened.
  void Embed() {
    Writer plug;
    plug.Object(a11y_->Name(), kRootPath);
    a11y_->Call(wire::MethodCall("org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket",
                                 "Embed", &plug),
                [this](const wire::Message& reply) {
                  try {
                    wire::Reader body(reply.body);
                    if (reply.signature == "(so)") {
                      body.OpenStruct();
                      registryBus_ = body.String();
                      registryPath_ = body.String();
                    }
                  } catch (const std::runtime_error&) {
                    registryPath_ = kNullPath;
                  }
                  Notice();
                });
  }

  static std::string PathOf(int node) {
    return node < 0 ? kRootPath : kNodePath + std::to_string(node);
  }

  Kind KindOf(int node) const {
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

  // -1 for the application, -2 for no object of ours.
  int NodeOf(std::string_view path) const {
    if (path == kRootPath) {
      return -1;
    }
    if (!path.starts_with(kNodePath)) {
      return -2;
    }
    const std::string number(path.substr(std::string_view(kNodePath).size()));
    char* end = nullptr;
    const long n = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || n < 0 || n > kAlertBase * 2) {
      return -2;
    }
    return KindOf(static_cast<int>(n)) != Kind::kNone ? static_cast<int>(n) : -2;
  }

  LinkWidget* LinkOf(int node) const {
    for (const auto& [id, widget] : links_) {
      if (id == node) {
        return widget;
      }
    }
    return nullptr;
  }

  std::vector<int> ChildrenOf(int node) const {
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

  int ParentOf(int node) const {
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

  // The window's links as they are now; each change told as the frame's children changing.
  void SyncLinks() {
    if (window_ == nullptr) {
      return;
    }
    const std::vector<LinkWidget*>& now = window_->Links();
    for (std::size_t i = links_.size(); i-- > 0;) {
      if (std::find(now.begin(), now.end(), links_[i].second) == now.end()) {
        const int gone = links_[i].first;
        links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
        ChildrenChanged(0, "remove", static_cast<int>(nodes_[0].children.size() + i), gone);
      }
    }
    for (LinkWidget* widget : now) {
      const bool known = std::any_of(links_.begin(), links_.end(),
                                     [widget](const auto& link) { return link.second == widget; });
      if (!known) {
        links_.push_back({kLinkBase + nextLink_++, widget});
        ChildrenChanged(0, "add", static_cast<int>(nodes_[0].children.size() + links_.size() - 1),
                        links_.back().first);
      }
    }
  }

  // An event of an object's, as AT-SPI2 sends them: a detail string, two numbers, a value.
  void Emit(int node, const char* interface, const char* member, const Writer& w) {
    if (!Connected()) {
      return;
    }
    wire::Message signal;
    signal.kind = wire::Kind::kSignal;
    signal.path = PathOf(node);
    signal.interface = interface;
    signal.member = member;
    signal.signature = w.TopSignature();
    signal.body = w.Bytes();
    a11y_->Send(std::move(signal));
  }

  void ObjectEvent(int node, const char* member, const char* detail, std::int32_t one,
                   std::int32_t two, const std::string* text = nullptr) {
    Writer w;
    w.String(detail).Int32(one).Int32(two);
    if (text != nullptr) {
      w.OpenVariant("s").String(*text).Close();
    } else {
      w.OpenVariant("i").Int32(0).Close();
    }
    w.OpenArray("{sv}").Close();
    Emit(node, "org.a11y.atspi.Event.Object", member, w);
  }

  void StateChanged(int node, const char* state, bool on) {
    ObjectEvent(node, "StateChanged", state, on ? 1 : 0, 0);
  }

  void WindowEvent(int node, const char* member) {
    Writer w;
    w.String("").Int32(0).Int32(0).OpenVariant("s").String(NameOf(node)).Close();
    w.OpenArray("{sv}").Close();
    Emit(node, "org.a11y.atspi.Event.Window", member, w);
  }

  void Activation(int node, bool active) {
    WindowEvent(node, active ? "Activate" : "Deactivate");
    StateChanged(node, "active", active);
  }

  void ChildrenChanged(int parent, const char* how, int index, int child) {
    if (!Connected()) {
      return;
    }
    Writer w;
    w.String(how)
        .Int32(index)
        .Int32(0)
        .OpenVariant("(so)")
        .Object(a11y_->Name(), PathOf(child))
        .Close()
        .OpenArray("{sv}")
        .Close();
    Emit(parent, "org.a11y.atspi.Event.Object", "ChildrenChanged", w);
  }

  // A text's change since `told`, as the characters deleted and those inserted between what stayed
  // at its start and at its end. Not while it has the focus: a screen reader speaks the changes of
  // the focused text, and the clock would have it speak every second; it reads the time when
  // asked.
  void TextChanged(int node, std::string& told) {
    const std::string now = TextOf(node);
    if (now == told) {
      return;
    }
    const Fl_Widget* widget = WidgetOf(node);
    if (widget != nullptr && Fl::focus() == widget) {
      told = now;
      return;
    }
    const std::vector<std::size_t> was = CharacterStarts(told), is = CharacterStarts(now);
    std::size_t head = 0;  // characters the same at the start
    while (head + 1 < was.size() && head + 1 < is.size() &&
           told.compare(was[head], was[head + 1] - was[head], now, is[head],
                        is[head + 1] - is[head]) == 0) {
      ++head;
    }
    std::size_t tail = 0;  // and at the end, after those
    while (head + tail + 1 < was.size() && head + tail + 1 < is.size()) {
      const std::size_t a = was.size() - 2 - tail, b = is.size() - 2 - tail;
      if (told.compare(was[a], was[a + 1] - was[a], now, is[b], is[b + 1] - is[b]) != 0) {
        break;
      }
      ++tail;
    }
    const std::size_t deleted = was.size() - 1 - head - tail;
    const std::size_t inserted = is.size() - 1 - head - tail;
    const auto offset = static_cast<std::int32_t>(head);
    if (deleted > 0) {
      const std::string gone = told.substr(was[head], was[head + deleted] - was[head]);
      ObjectEvent(node, "TextChanged", "delete", offset, static_cast<std::int32_t>(deleted), &gone);
    }
    if (inserted > 0) {
      const std::string added = now.substr(is[head], is[head + inserted] - is[head]);
      ObjectEvent(node, "TextChanged", "insert", offset, static_cast<std::int32_t>(inserted),
                  &added);
    }
    told = now;
  }

  std::string TextOf(int node) const {
    const auto* edit = dynamic_cast<const TEdit*>(ControlOf(node));
    return edit != nullptr ? edit->Text() : std::string();
  }

  bool Clickable(int node) const {
    const Kind kind = KindOf(node);
    if (kind == Kind::kLink || kind == Kind::kAlertButton) {
      return true;
    }
    const TControl* control = ControlOf(node);
    return dynamic_cast<const TRadioButton*>(control) != nullptr ||
           dynamic_cast<const TButton*>(control) != nullptr;
  }

  // While an error box is up only it takes input, as it does from the mouse.
  bool Workable(int node) const { return !alert_ || (node >= alert_->id && node < alert_->id + 3); }

  // What a click does: the focus, then the radio checked, the button or the link pressed.
  static void Clicks(void* data) {
    auto* self = static_cast<Bridge*>(data);
    for (const int node : std::exchange(self->clicks_, {})) {
      if (!self->Workable(node)) {
        continue;
      }
      if (self->KindOf(node) == Kind::kAlertButton) {
        self->alert_->ok->do_callback();
        continue;
      }
      if (LinkWidget* link = self->LinkOf(node)) {
        link->take_focus();
        link->Choose();
        self->Notice();
        continue;
      }
      TControl* control = self->ControlOf(node);
      if (control == nullptr) {
        continue;
      }
      if (control->Peer() != nullptr) {
        control->Peer()->Focus();
      }
      Application->HandleEvent([control] {
        if (auto* radio = dynamic_cast<TRadioButton*>(control)) {
          radio->SetChecked(true);
        } else if (auto* button = dynamic_cast<TButton*>(control)) {
          button->Click();
        }
      });
      self->Notice();
    }
  }

  // The window whose widget has the focus: the frame, an error box, or none of ours.
  int ActiveWindow() const {
    const Fl_Window* window = WindowOf(Fl::focus());
    if (window == nullptr) {
      return -2;
    }
    if (alert_ && window == alert_->window) {
      return alert_->id;
    }
    return window_ != nullptr && window == window_ ? 0 : -2;
  }

  Fl_Widget* WidgetOf(int node) const {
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

  int NodeOfWidget(const Fl_Widget* widget) const {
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
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
      if (WidgetOf(static_cast<int>(i)) == widget) {
        return static_cast<int>(i);
      }
    }
    return -2;
  }

  // Null for all but the form's controls.
  TControl* ControlOf(int node) const {
    return KindOf(node) == Kind::kControl ? nodes_[static_cast<std::size_t>(node)].control
                                          : nullptr;
  }

  // The label that names a control (its FocusControl), if one does.
  const TLabel* LabelOf(const TControl& control) const {
    for (const Node& n : nodes_) {
      if (auto* label = dynamic_cast<const TLabel*>(n.control);
          label != nullptr && !label->FocusControl.empty() && label->FocusControl == control.Name) {
        return label;
      }
    }
    return nullptr;
  }

  int IndexOf(const TControl* control) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].control == control) {
        return static_cast<int>(i);
      }
    }
    return -2;
  }

  std::string NameOf(int node) const {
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
    if (dynamic_cast<const TGroupBox*>(control) != nullptr ||
        dynamic_cast<const TEdit*>(control) != nullptr) {
      const TLabel* label = LabelOf(*control);
      return label != nullptr ? label->DisplayText() : WithoutAccelerators(control->Caption());
    }
    return WithoutAccelerators(control->Caption());
  }

  // Where the files go, the notice over the links, describes the links, and the window's first
  // focus until the focus moves on: a screen reader says an object's description after it as
  // the focus comes to it, so the notice is heard as the window comes up, and again on the link
  // the focus is on once a card is chosen.
  std::string Description(int node) const {
    if ((node != firstFocus_ && KindOf(node) != Kind::kLink) || window_ == nullptr ||
        window_->Links().empty()) {
      return {};
    }
    const Fl_Widget* link = window_->Links().front();
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
      const auto* label = dynamic_cast<const TLabel*>(nodes_[i].control);
      const Fl_Widget* widget = WidgetOf(static_cast<int>(i));
      if (label != nullptr && widget != nullptr && widget->y() + widget->h() == link->y()) {
        return label->DisplayText();
      }
    }
    return {};
  }

  std::uint32_t RoleOf(int node) const {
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

  static const char* RoleName(std::uint32_t role) {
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

  bool Focusable(int node) const {
    const Kind kind = KindOf(node);
    const TControl* control = ControlOf(node);
    return kind == Kind::kLink || kind == Kind::kAlertButton ||
           dynamic_cast<const TRadioButton*>(control) != nullptr ||
           dynamic_cast<const TButton*>(control) != nullptr ||
           dynamic_cast<const TEdit*>(control) != nullptr;
  }

  std::vector<unsigned> StatesOf(int node) const {
    std::vector<unsigned> states = {kEnabled, kSensitive, kVisible};
    const Kind kind = KindOf(node);
    const Fl_Widget* widget = WidgetOf(node);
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

  void Relations(Writer& w, int node) const {
    w.OpenArray("(ua(so))");
    const auto relation = [&](std::uint32_t type, const std::vector<int>& targets) {
      w.OpenStruct().Uint32(type).OpenArray("(so)");
      for (int target : targets) {
        w.Object(a11y_->Name(), PathOf(target));
      }
      w.Close().Close();
    };
    TControl* control = ControlOf(node);
    if (auto* label = dynamic_cast<TLabel*>(control);
        label != nullptr && !label->FocusControl.empty()) {
      if (const int target =
              IndexOf(dynamic_cast<TControl*>(form_->FindComponent(label->FocusControl)));
          target >= 0) {
        relation(kLabelFor, {target});
      }
    } else if (control != nullptr) {
      if (const TLabel* by = LabelOf(*control)) {
        relation(kLabelledBy, {IndexOf(by)});
      }
    }
    if (auto* radio = dynamic_cast<TRadioButton*>(control)) {
      std::vector<int> group;
      for (TRadioButton* member : radio->Group()) {
        group.push_back(IndexOf(member));
      }
      relation(kMemberOf, group);
    }
    w.Close();
  }

  struct Extents {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  };

  // Where an object is on the screen, or in its window, or in its parent.
  std::optional<Extents> ExtentsOf(int node, std::uint32_t coordinates) const {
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
      if (Fl_Widget* parent = WidgetOf(ParentOf(node));
          parent != nullptr && parent->as_window() == nullptr) {
        e.x -= parent->x();
        e.y -= parent->y();
      }
    }
    return e;
  }

  // The point in screen coordinates, asked in `coordinates` of the object's window.
  std::pair<int, int> OnScreen(int node, int x, int y, std::uint32_t coordinates) const {
    if (coordinates != kScreen) {
      const Fl_Window* window = WindowOf(WidgetOf(node));
      if (window != nullptr) {
        x += window->x_root();
        y += window->y_root();
      }
    }
    return {x, y};
  }

  // The deepest of the node's descendants on the screen at the point; -2 for none.
  int AtPoint(int node, int x, int y) const {
    const std::vector<int> children = ChildrenOf(node);
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      const auto e = ExtentsOf(*child, kScreen);
      const Fl_Widget* widget = WidgetOf(*child);
      if (e && widget->visible_r() && e->Contains(x, y)) {
        const int deeper = AtPoint(*child, x, y);
        return deeper >= 0 ? deeper : *child;
      }
    }
    return -2;
  }

  void Property(Writer& w, std::string_view interface, std::string_view name, int node) const {
    const auto variant = [&w](const char* signature) -> Writer& {
      return w.OpenVariant(signature);
    };
    if (interface == kAccessible && name == "Name") {
      variant("s").String(NameOf(node)).Close();
    } else if (interface == kAccessible && name == "Description") {
      variant("s").String(Description(node)).Close();
    } else if (interface == kAccessible && (name == "Locale" || name == "HelpText")) {
      variant("s").String("").Close();
    } else if (interface == kAccessible && name == "Parent") {
      variant("(so)");
      if (node < 0) {
        w.Object(registryBus_, registryPath_);
      } else {
        w.Object(a11y_->Name(), PathOf(ParentOf(node)));
      }
      w.Close();
    } else if (interface == kAccessible && name == "ChildCount") {
      variant("i").Int32(static_cast<std::int32_t>(ChildrenOf(node).size())).Close();
    } else if (interface == kAccessible && name == "AccessibleId") {
      const TControl* control = ControlOf(node);
      variant("s").String(control != nullptr ? control->Name : "").Close();
    } else if (interface == kText && name == "CharacterCount") {
      variant("i")
          .Int32(static_cast<std::int32_t>(CharacterStarts(TextOf(node)).size() - 1))
          .Close();
    } else if (interface == kText && name == "CaretOffset") {
      variant("i").Int32(0).Close();
    } else if (interface == kAction && name == "NActions") {
      variant("i").Int32(Clickable(node) ? 1 : 0).Close();
    } else if (interface == kApplication && name == "ToolkitName") {
      variant("s").String("FLTK").Close();
    } else if (interface == kApplication && (name == "Version" || name == "AtspiVersion")) {
      variant("s").String(name == "Version" ? "1.3" : "2.1").Close();
    } else if (interface == kApplication && name == "Id") {
      variant("i").Int32(id_).Close();
    } else {
      variant("s").String("").Close();
    }
  }

  // The answer to a call, from what `w` holds; or an error.
  static wire::Message ReplyTo(const wire::Message& call, const Writer& w) {
    wire::Message reply;
    reply.kind = wire::Kind::kMethodReturn;
    reply.replySerial = call.serial;
    reply.destination = call.sender;
    reply.signature = w.TopSignature();
    reply.body = w.Bytes();
    return reply;
  }
  static wire::Message ErrorTo(const wire::Message& call, const char* name, const char* text) {
    Writer w;
    w.String(text);
    wire::Message error = ReplyTo(call, w);
    error.kind = wire::Kind::kError;
    error.errorName = name;
    return error;
  }

  // Arguments of `signature`'s ints and uints, read as ints; empty when the call has others.
  static std::vector<std::int32_t> Numbers(const wire::Message& call, std::string_view signature) {
    std::vector<std::int32_t> numbers;
    if (call.signature != signature) {
      return numbers;
    }
    try {
      wire::Reader body(call.body);
      for (const char type : signature) {
        numbers.push_back(type == 'u' ? static_cast<std::int32_t>(body.Uint32()) : body.Int32());
      }
    } catch (const std::runtime_error&) {
      numbers.clear();
    }
    return numbers;
  }

  // The Component interface: where things are, what is at a point, the focus given.
  bool ServeComponent(Writer& w, std::string_view member, const wire::Message& call, int node) {
    if (member == "GetExtents" || member == "GetPosition") {
      const std::vector<std::int32_t> n = Numbers(call, "u");
      const Extents e = ExtentsOf(node, n.empty() ? kScreen : static_cast<std::uint32_t>(n[0]))
                            .value_or(Extents{});
      w.OpenStruct().Int32(e.x).Int32(e.y);
      if (member == "GetExtents") {
        w.Int32(e.w).Int32(e.h);
      }
      w.Close();
    } else if (member == "GetSize") {
      const Extents e = ExtentsOf(node, kWindow).value_or(Extents{});
      w.OpenStruct().Int32(e.w).Int32(e.h).Close();
    } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
      const std::vector<std::int32_t> n = Numbers(call, "iiu");
      if (n.empty()) {
        return false;
      }
      const auto [x, y] = OnScreen(node, n[0], n[1], static_cast<std::uint32_t>(n[2]));
      if (member == "Contains") {
        const auto e = ExtentsOf(node, kScreen);
        w.Bool(e && e->Contains(x, y));
      } else {
        const int found = AtPoint(node, x, y);
        w.Object(found >= 0 ? a11y_->Name() : "", found >= 0 ? PathOf(found) : kNullPath);
      }
    } else if (member == "GetLayer") {
      w.Uint32(KindOf(node) == Kind::kAlert || node == 0 ? kLayerWindow : kLayerWidget);
    } else if (member == "GrabFocus") {
      Fl_Widget* widget = WidgetOf(node);
      const bool taken =
          Focusable(node) && Workable(node) && widget != nullptr && widget->take_focus() != 0;
      w.Bool(taken);
      if (taken) {
        Notice();
      }
    } else {
      return false;
    }
    return true;
  }

  // A call from an assistive technology: answered at once, from the model as it is now.
  void Serve(const wire::Message& call) {
    constexpr std::uint8_t kNoReplyExpected = 1;
    const bool answer = (call.flags & kNoReplyExpected) == 0;
    const std::string_view path = call.path;
    if (path == "/org/a11y/atspi/cache") {
      // The registry's first question; the window keeps no cache of its objects to offer.
      Writer items;
      items.OpenArray("((so)(so)(so)iiassusau)").Close();
      if (answer) {
        a11y_->Send(ReplyTo(call, items));
      }
      return;
    }
    const int node = NodeOf(path);
    const std::string_view interface = call.interface;
    const std::string_view member = call.member;
    if (node == -2) {
      if (answer) {
        a11y_->Send(ErrorTo(call, "org.freedesktop.DBus.Error.UnknownObject", "no such object"));
      }
      return;
    }
    Writer w;
    const std::vector<int> children = ChildrenOf(node);
    if (interface == kProperties && member == "Get") {
      Property(w, StringArgument(call, 0), StringArgument(call, 1), node);
    } else if (interface == kProperties && member == "Set") {
      try {
        wire::Reader body(call.body);
        body.String();
        if (body.String() == "Id" && body.OpenVariant() == "i") {
          id_ = body.Int32();
        }
      } catch (const std::runtime_error&) {
        // Not a value to keep.
      }
    } else if (interface == kProperties && member == "GetAll") {
      const std::string of = StringArgument(call, 0);
      w.OpenArray("{sv}");
      const std::vector<const char*> names =
          of == kApplication
              ? std::vector<const char*>{"ToolkitName", "Version", "AtspiVersion", "Id"}
              : std::vector<const char*>{"Name",       "Description", "Parent",
                                         "ChildCount", "Locale",      "AccessibleId"};
      for (const char* name : names) {
        w.OpenStruct().String(name);
        Property(w, of == kApplication ? kApplication : kAccessible, name, node);
        w.Close();
      }
      w.Close();
    } else if (interface == kAccessible && member == "GetChildAtIndex") {
      const std::int32_t i = IntArgument(call);
      const bool in = i >= 0 && i < static_cast<std::int32_t>(children.size());
      w.Object(in ? a11y_->Name() : "",
               in ? PathOf(children[static_cast<std::size_t>(i)]) : kNullPath);
    } else if (interface == kAccessible && member == "GetChildren") {
      w.OpenArray("(so)");
      for (int child : children) {
        w.Object(a11y_->Name(), PathOf(child));
      }
      w.Close();
    } else if (interface == kAccessible && member == "GetIndexInParent") {
      std::int32_t index = -1;
      if (node >= 0) {
        const std::vector<int> siblings = ChildrenOf(ParentOf(node));
        const auto at = std::find(siblings.begin(), siblings.end(), node);
        index = at != siblings.end() ? static_cast<std::int32_t>(at - siblings.begin()) : -1;
      }
      w.Int32(index);
    } else if (interface == kAccessible && member == "GetRelationSet") {
      Relations(w, node);
    } else if (interface == kAccessible && member == "GetRole") {
      w.Uint32(RoleOf(node));
    } else if (interface == kAccessible &&
               (member == "GetRoleName" || member == "GetLocalizedRoleName")) {
      w.String(RoleName(RoleOf(node)));
    } else if (interface == kAccessible && member == "GetState") {
      std::uint32_t words[2] = {0, 0};
      for (unsigned state : StatesOf(node)) {
        words[state / 32] |= 1u << (state % 32);
      }
      w.OpenArray("u").Uint32(words[0]).Uint32(words[1]).Close();
    } else if (interface == kAccessible && member == "GetAttributes") {
      w.OpenArray("{ss}").Close();
    } else if (interface == kAccessible && member == "GetApplication") {
      w.Object(a11y_->Name(), kRootPath);
    } else if (interface == kAccessible && member == "GetInterfaces") {
      w.OpenArray("s").String(std::string(kAccessible));
      if (node < 0) {
        w.String(std::string(kApplication));
      } else {
        w.String(std::string(kComponent));
      }
      if (Clickable(node)) {
        w.String(std::string(kAction));
      }
      if (dynamic_cast<const TEdit*>(ControlOf(node)) != nullptr) {
        w.String(std::string(kText));
      }
      w.Close();
    } else if (interface == kComponent && node >= 0 && ServeComponent(w, member, call, node)) {
      // answered in `w`
    } else if (interface == kText && member == "GetText" &&
               dynamic_cast<const TEdit*>(ControlOf(node)) != nullptr) {
      // Offsets count characters; an end of -1 is the text's end.
      const std::vector<std::int32_t> n = Numbers(call, "ii");
      std::int32_t from = n.empty() ? 0 : n[0], to = n.empty() ? -1 : n[1];
      const std::string text = TextOf(node);
      const std::vector<std::size_t> starts = CharacterStarts(text);
      const auto count = static_cast<std::int32_t>(starts.size() - 1);
      from = std::clamp(from, 0, count);
      to = to < 0 ? count : std::clamp(to, from, count);
      w.String(text.substr(
          starts[static_cast<std::size_t>(from)],
          starts[static_cast<std::size_t>(to)] - starts[static_cast<std::size_t>(from)]));
    } else if (interface == kAction && Clickable(node) && member == "GetActions") {
      w.OpenArray("(sss)").OpenStruct().String("click").String("").String("").Close().Close();
    } else if (interface == kAction && Clickable(node) &&
               (member == "GetName" || member == "GetLocalizedName")) {
      w.String(IntArgument(call) == 0 ? "click" : "");
    } else if (interface == kAction && Clickable(node) &&
               (member == "GetDescription" || member == "GetKeyBinding")) {
      w.String("");
    } else if (interface == kAction && Clickable(node) && member == "DoAction") {
      const bool done = IntArgument(call) == 0 && Workable(node);
      w.Bool(done);
      if (done) {
        // Answered first, done from the loop: the handler may show a modal box, which the
        // caller must not wait on.
        clicks_.push_back(node);
        Fl::add_timeout(0.0, &Bridge::Clicks, this);
      }
    } else if (interface == kApplication && member == "GetLocale") {
      w.String("");
    } else {
      if (answer) {
        a11y_->Send(ErrorTo(call, "org.freedesktop.DBus.Error.UnknownMethod", "not supported"));
      }
      return;
    }
    if (answer) {
      a11y_->Send(ReplyTo(call, w));
    }
  }

  TForm* form_ = nullptr;
  FormWindow* window_ = nullptr;
  std::vector<Node> nodes_;  // the frame first, then every control, each after its parent
  std::unique_ptr<BusConnection> session_, a11y_;
  bool asked_ = false;
  std::string registryBus_;
  std::string registryPath_ = kNullPath;
  std::int32_t id_ = 0;
  std::vector<int> clicks_;
  std::vector<std::pair<int, LinkWidget*>> links_;  // shown now, with their numbers
  int nextLink_ = 0;
  std::optional<Alert> alert_;
  int nextAlert_ = 0;
  int active_ = -2;  // the window told active last
  const Fl_Widget* focus_ = nullptr;
  std::vector<bool> checked_;
  std::map<int, std::string> texts_;  // each text as last told
  int firstFocus_ = -2;               // the window's first focus, until the focus moves on
  bool focusTold_ = false;            // whether any focus of the window's has been told
};

Accessibility::Accessibility() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    return;
  }
  bridge_ = std::make_unique<Bridge>();
  bridge_->Start(address);
}

Accessibility::~Accessibility() = default;

void Accessibility::Attach(TForm& form, FormWindow& window) {
  if (bridge_) {
    bridge_->Attach(form, window);
  }
}

void Accessibility::Detach() {
  if (bridge_) {
    bridge_->Detach();
  }
}

void Accessibility::Notice() {
  if (bridge_) {
    bridge_->Notice();
  }
}

void Accessibility::ErrorBoxShown(const ErrorBoxView& box) {
  if (bridge_) {
    bridge_->AlertShown(box);
  }
}

void Accessibility::ErrorBoxHidden() {
  if (bridge_) {
    bridge_->AlertHidden();
  }
}

}  // namespace platform::fltk
