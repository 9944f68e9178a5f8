#include "platform/fltk/accessibility.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/fltk/widgets.h"
#include "platform/forms.h"
#include "platform/posix/dbus_client.h"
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

// AT-SPI2's numbers for roles, states and relations.
enum Role : std::uint32_t {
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
  kSensitive = 24,
  kShowing = 25,
  kSingleLine = 26,
  kVisible = 30,
  kSelectableText = 38,
  kReadOnly = 43,
};
enum Relation : std::uint32_t { kLabelFor = 1, kLabelledBy = 2, kMemberOf = 5 };
constexpr std::uint32_t kRoleLink = 88;
// The links under the notice come and go: each shown gets a number of its own from here on.
constexpr int kLinkBase = 1 << 20;

using wire::Writer;

wire::Message CallOf(const char* destination, const char* path, const char* interface,
                     const char* member, const Writer* arguments = nullptr) {
  wire::Message call;
  call.destination = destination;
  call.path = path;
  call.interface = interface;
  call.member = member;
  if (arguments != nullptr) {
    call.signature = arguments->TopSignature();
    call.body = arguments->Bytes();
  }
  return call;
}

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

// One connection to a bus, read and written from the window's loop as its socket is ready: a
// call's answer comes to its handler later, and nothing waits for one.
class Connection {
 public:
  using Handler = posix::BusClient::Handler;
  Connection(Handler calls, Handler signals) {
    client_.OnCall(std::move(calls));
    client_.OnSignal(std::move(signals));
  }
  ~Connection() {
    if (watched_) {
      Fl::remove_fd(client_.fd());
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // `ready` runs once the bus has named the connection.
  bool Open(const std::string& address, std::function<void()> ready) {
    if (!client_.Connect(address, std::move(ready))) {
      return false;
    }
    Fl::add_fd(client_.fd(), FL_READ, &Connection::Ready, this);
    watched_ = true;
    Watch();
    return true;
  }

  void Call(wire::Message call, Handler reply) {
    client_.Call(std::move(call), std::move(reply));
    Watch();
  }
  void Send(wire::Message message) {
    client_.Send(std::move(message));
    Watch();
  }
  // Without waiting for the bus to take it.
  void AddMatch(const std::string& rule) {
    Writer argument;
    argument.String(rule);
    Call(CallOf("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                &argument),
         nullptr);
  }
  const std::string& Name() const { return client_.Name(); }

 private:
  static void Ready(int /*fd*/, void* data) { static_cast<Connection*>(data)->Pump(); }

  void Pump() {
    if (!client_.Pump()) {
      Fl::remove_fd(client_.fd());  // the bus went away
      watched_ = writing_ = false;
      return;
    }
    Watch();
  }

  // Ready for writing only while there is something to write.
  void Watch() {
    if (!watched_) {
      return;
    }
    if (client_.WantsWrite() && !writing_) {
      Fl::add_fd(client_.fd(), FL_WRITE, &Connection::Ready, this);
      writing_ = true;
    } else if (!client_.WantsWrite() && writing_) {
      Fl::remove_fd(client_.fd(), FL_WRITE);
      writing_ = false;
    }
  }

  posix::BusClient client_;
  bool watched_ = false, writing_ = false;
};

}  // namespace

class Accessibility::Bridge {
 public:
  Bridge(TForm& form, FormWindow& window) : form_(form), window_(window) {
    nodes_.push_back({&form, -1, {}});
    Collect(form, 0);
    checked_.resize(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      auto* radio = dynamic_cast<const TRadioButton*>(nodes_[i].control);
      checked_[i] = radio != nullptr && radio->Checked();
    }
    focus_ = Fl::focus();
    SyncLinks();
  }
  ~Bridge() { Fl::remove_timeout(&Bridge::Clicks, this); }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void Start(const std::string& sessionAddress) {
    session_ = std::make_unique<Connection>(nullptr, [this](const wire::Message& m) { Signal(m); });
    if (!session_->Open(sessionAddress, [this] { AskStatus(); })) {
      session_.reset();
    }
  }

 private:
  struct Node {
    TControl* control;
    int parent;  // -1: the application
    std::vector<int> children;
  };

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

  // Whether assistive technologies are wanted, as GTK asks it; and told again when it changes.
  void AskStatus() {
    session_->AddMatch(
        "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
        "path='/org/a11y/bus'");
    Writer argument;
    argument.String("org.a11y.Status");
    session_->Call(CallOf("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                          "GetAll", &argument),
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
    session_->Call(CallOf("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
                   [this](const wire::Message& reply) {
                     const std::string address = StringArgument(reply, 0);
                     a11y_ = std::make_unique<Connection>(
                         [this](const wire::Message& m) { Serve(m); }, nullptr);
                     if (address.empty() || !a11y_->Open(address, [this] { Embed(); })) {
                       a11y_.reset();
                     }
                   });
  }

  void Embed() {
    Writer plug;
    plug.Object(a11y_->Name(), kRootPath);
    a11y_->Call(
        CallOf("org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket", "Embed", &plug),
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
        });
  }

  static std::string PathOf(int node) {
    return node < 0 ? kRootPath : kNodePath + std::to_string(node);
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
    if (number.empty() || *end != '\0' || n < 0) {
      return -2;
    }
    if (n >= kLinkBase) {
      return LinkOf(static_cast<int>(n)) != nullptr ? static_cast<int>(n) : -2;
    }
    return n < static_cast<long>(nodes_.size()) ? static_cast<int>(n) : -2;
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
    if (node < 0) {
      return {0};
    }
    if (node >= kLinkBase) {
      return {};
    }
    std::vector<int> children = nodes_[static_cast<std::size_t>(node)].children;
    if (node == 0) {
      for (const auto& link : links_) {
        children.push_back(link.first);
      }
    }
    return children;
  }

  int ParentOf(int node) const {
    return node < 0 ? -2 : node >= kLinkBase ? 0 : nodes_[static_cast<std::size_t>(node)].parent;
  }

  // The window's links as they are now; each change told as the frame's children changing.
  void SyncLinks() {
    const std::vector<LinkWidget*>& now = window_.Links();
    for (std::size_t i = links_.size(); i-- > 0;) {
      if (std::find(now.begin(), now.end(), links_[i].second) == now.end()) {
        const int gone = links_[i].first;
        links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
        ChildrenChanged("remove", static_cast<int>(nodes_[0].children.size() + i), gone);
      }
    }
    for (LinkWidget* widget : now) {
      const bool known = std::any_of(links_.begin(), links_.end(),
                                     [widget](const auto& link) { return link.second == widget; });
      if (!known) {
        links_.push_back({kLinkBase + nextLink_++, widget});
        ChildrenChanged("add", static_cast<int>(nodes_[0].children.size() + links_.size() - 1),
                        links_.back().first);
      }
    }
  }

  // An event of an object's, as AT-SPI2 sends them.
  static wire::Message SignalOf(const std::string& path, const char* member, const Writer& w) {
    wire::Message signal;
    signal.kind = wire::Kind::kSignal;
    signal.path = path;
    signal.interface = "org.a11y.atspi.Event.Object";
    signal.member = member;
    signal.signature = w.TopSignature();
    signal.body = w.Bytes();
    return signal;
  }

  void ChildrenChanged(const char* how, int index, int child) {
    if (!a11y_ || a11y_->Name().empty()) {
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
    a11y_->Send(SignalOf(PathOf(0), "ChildrenChanged", w));
  }

  std::string TextOf(int node) const {
    const auto* edit = dynamic_cast<const TEdit*>(ControlOf(node));
    return edit != nullptr ? edit->Text() : std::string();
  }

  bool Clickable(int node) const {
    if (node >= kLinkBase) {
      return true;
    }
    const TControl* control = ControlOf(node);
    return dynamic_cast<const TRadioButton*>(control) != nullptr ||
           dynamic_cast<const TButton*>(control) != nullptr;
  }

  // What a click does: the focus, then the radio checked or the button pressed.
  static void Clicks(void* data) {
    auto* self = static_cast<Bridge*>(data);
    for (const int node : std::exchange(self->clicks_, {})) {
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

 public:
  // Tells assistive technologies what changed since the last time: the focus, the checks.
  void Notice() {
    SyncLinks();  // at once, connected or not: a link's widget goes soon after
    if (!a11y_ || a11y_->Name().empty()) {
      return;
    }
    const Fl_Widget* focus = Fl::focus();
    if (focus != focus_) {
      if (const int old = NodeOfWidget(focus_); old >= 0) {
        StateChanged(old, "focused", false);
      }
      focus_ = focus;
      if (const int now = NodeOfWidget(focus_); now >= 0) {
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
  }

 private:
  int NodeOfWidget(const Fl_Widget* widget) const {
    for (const auto& [id, link] : links_) {
      if (link == widget) {
        return id;
      }
    }
    for (std::size_t i = 0; widget != nullptr && i < nodes_.size(); ++i) {
      if (nodes_[i].control->Peer() != nullptr &&
          dynamic_cast<const Fl_Widget*>(nodes_[i].control->Peer()) == widget) {
        return static_cast<int>(i);
      }
    }
    return -2;
  }

  void StateChanged(int node, const char* state, bool on) {
    Writer w;
    w.String(state)
        .Int32(on ? 1 : 0)
        .Int32(0)
        .OpenVariant("i")
        .Int32(0)
        .Close()
        .OpenArray("{sv}")
        .Close();
    a11y_->Send(SignalOf(PathOf(node), "StateChanged", w));
  }

  // Null for the application and for a link.
  TControl* ControlOf(int node) const {
    return node < 0 || node >= kLinkBase ? nullptr : nodes_[static_cast<std::size_t>(node)].control;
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
    if (const LinkWidget* link = LinkOf(node)) {
      return link->Text();
    }
    const TControl* control = ControlOf(node);
    if (control == nullptr) {
      return Application->Title();
    }
    if (control == &form_) {
      return form_.Caption();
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

  std::uint32_t RoleOf(int node) const {
    if (node >= kLinkBase) {
      return kRoleLink;
    }
    const TControl* control = ControlOf(node);
    if (control == nullptr) {
      return kRoleApplication;
    }
    if (control == &form_) {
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

  std::vector<unsigned> StatesOf(int node) const {
    std::vector<unsigned> states = {kEnabled, kSensitive, kVisible};
    if (window_.shown()) {
      states.push_back(kShowing);
    }
    TControl* control = ControlOf(node);
    if (control == &form_ && Fl::focus() != nullptr && Fl::focus()->window() == &window_) {
      states.push_back(kActive);
    }
    if (const LinkWidget* link = LinkOf(node)) {
      states.push_back(kFocusable);
      if (Fl::focus() == link) {
        states.push_back(kFocused);
      }
    }
    if (dynamic_cast<TRadioButton*>(control) != nullptr ||
        dynamic_cast<TButton*>(control) != nullptr || dynamic_cast<TEdit*>(control) != nullptr) {
      states.push_back(kFocusable);
      auto* widget =
          control->Peer() != nullptr ? dynamic_cast<Fl_Widget*>(control->Peer()) : nullptr;
      if (widget != nullptr && Fl::focus() == widget) {
        states.push_back(kFocused);
      }
    }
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
              IndexOf(dynamic_cast<TControl*>(form_.FindComponent(label->FocusControl)));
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

  void Property(Writer& w, std::string_view interface, std::string_view name, int node) const {
    const auto variant = [&w](const char* signature) -> Writer& {
      return w.OpenVariant(signature);
    };
    if (interface == kAccessible && name == "Name") {
      variant("s").String(NameOf(node)).Close();
    } else if (interface == kAccessible &&
               (name == "Description" || name == "Locale" || name == "HelpText")) {
      variant("s").String("").Close();
    } else if (interface == kAccessible && name == "Parent") {
      const int parent = ParentOf(node);
      variant("(so)");
      if (node < 0) {
        w.Object(registryBus_, registryPath_);
      } else {
        w.Object(a11y_->Name(), PathOf(parent));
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
      w.Object(i >= 0 && i < static_cast<std::int32_t>(children.size()) ? a11y_->Name() : "",
               i >= 0 && i < static_cast<std::int32_t>(children.size())
                   ? PathOf(children[static_cast<std::size_t>(i)])
                   : kNullPath);
    } else if (interface == kAccessible && member == "GetChildren") {
      w.OpenArray("(so)");
      for (int child : children) {
        w.Object(a11y_->Name(), PathOf(child));
      }
      w.Close();
    } else if (interface == kAccessible && member == "GetIndexInParent") {
      std::int32_t index = -1;
      if (node == 0) {
        index = 0;
      } else if (node > 0) {
        const std::vector<int> siblings = ChildrenOf(ParentOf(node));
        for (std::size_t i = 0; i < siblings.size(); ++i) {
          if (siblings[i] == node) {
            index = static_cast<std::int32_t>(i);
          }
        }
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
      }
      if (Clickable(node)) {
        w.String(std::string(kAction));
      }
      if (dynamic_cast<const TEdit*>(ControlOf(node)) != nullptr) {
        w.String(std::string(kText));
      }
      w.Close();
    } else if (interface == kText && member == "GetText" &&
               dynamic_cast<const TEdit*>(ControlOf(node)) != nullptr) {
      // Offsets count characters; an end of -1 is the text's end.
      std::int32_t from = 0, to = -1;
      try {
        wire::Reader body(call.body);
        if (call.signature == "ii") {
          from = body.Int32();
          to = body.Int32();
        }
      } catch (const std::runtime_error&) {
        from = 0;
        to = -1;
      }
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
      const bool known = IntArgument(call) == 0;
      w.Bool(known);
      if (known) {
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

  TForm& form_;
  FormWindow& window_;
  std::vector<Node> nodes_;  // the frame first, then every control, each after its parent
  std::unique_ptr<Connection> session_, a11y_;
  bool asked_ = false;
  std::string registryBus_;
  std::string registryPath_ = kNullPath;
  std::int32_t id_ = 0;
  std::vector<int> clicks_;
  std::vector<std::pair<int, LinkWidget*>> links_;  // shown now, with their numbers
  int nextLink_ = 0;
  const Fl_Widget* focus_ = nullptr;
  std::vector<bool> checked_;
};

Accessibility::Accessibility(TForm& form, FormWindow& window) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    return;
  }
  bridge_ = std::make_unique<Bridge>(form, window);
  bridge_->Start(address);
}

Accessibility::~Accessibility() = default;

void Accessibility::Notice() {
  if (bridge_) {
    bridge_->Notice();
  }
}

}  // namespace platform::fltk
