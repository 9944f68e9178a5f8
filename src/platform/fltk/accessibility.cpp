#include "platform/fltk/accessibility.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/fltk/widgets.h"
#include "platform/forms.h"
#include "platform/posix/dbus.h"

namespace platform::fltk {

namespace {

using posix::DBus;

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNodePath = "/org/a11y/atspi/accessible/";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr std::string_view kAccessible = "org.a11y.atspi.Accessible";
constexpr std::string_view kApplication = "org.a11y.atspi.Application";
constexpr std::string_view kProperties = "org.freedesktop.DBus.Properties";
constexpr std::string_view kAction = "org.a11y.atspi.Action";
constexpr std::string_view kText = "org.a11y.atspi.Text";

// AT-SPI2's numbers for roles, states and relations.
enum Role : dbus_uint32_t {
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
enum Relation : dbus_uint32_t { kLabelFor = 1, kLabelledBy = 2, kMemberOf = 5 };
constexpr dbus_uint32_t kRoleLink = 88;
// The links under the notice come and go: each shown gets a number of its own from here on.
constexpr int kLinkBase = 1 << 20;

// A message's arguments as they are written, containers opened and closed in turn.
class Writer {
 public:
  Writer(const DBus& d, DBusMessage* message) : d_(d) {
    d_.iter_init_append(message, &iters_.emplace_back());
  }
  Writer& String(const std::string& text) {
    const char* c = text.c_str();
    d_.iter_append_basic(&iters_.back(), DBUS_TYPE_STRING, &c);
    return *this;
  }
  Writer& Path(const std::string& path) {
    const char* c = path.c_str();
    d_.iter_append_basic(&iters_.back(), DBUS_TYPE_OBJECT_PATH, &c);
    return *this;
  }
  Writer& Int(dbus_int32_t value) {
    d_.iter_append_basic(&iters_.back(), DBUS_TYPE_INT32, &value);
    return *this;
  }
  Writer& Uint(dbus_uint32_t value) {
    d_.iter_append_basic(&iters_.back(), DBUS_TYPE_UINT32, &value);
    return *this;
  }
  Writer& Open(int type, const char* signature) {
    DBusMessageIter& parent = iters_.back();
    d_.iter_open_container(&parent, type, signature, &iters_.emplace_back());
    return *this;
  }
  Writer& Close() {
    d_.iter_close_container(&iters_[iters_.size() - 2], &iters_.back());
    iters_.pop_back();
    return *this;
  }
  DBusMessageIter& Top() { return iters_.back(); }
  // An object on a bus: (so).
  Writer& Ref(const std::string& bus, const std::string& path) {
    return Open(DBUS_TYPE_STRUCT, nullptr).String(bus).Path(path).Close();
  }

 private:
  const DBus& d_;
  std::deque<DBusMessageIter> iters_;  // each keeps its place while its children are written
};

// The n-th argument, when it is a string or an int.
std::string StringArgument(const DBus& d, DBusMessage* message, int n) {
  DBusMessageIter iter;
  if (d.iter_init(message, &iter) == 0) {
    return {};
  }
  for (int i = 0; i < n; ++i) {
    if (d.iter_next(&iter) == 0) {
      return {};
    }
  }
  const int type = d.iter_get_arg_type(&iter);
  if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) {
    return {};
  }
  const char* text = nullptr;
  d.iter_get_basic(&iter, &text);
  return text != nullptr ? text : "";
}

dbus_int32_t IntArgument(const DBus& d, DBusMessage* message) {
  DBusMessageIter iter;
  dbus_int32_t value = -1;
  if (d.iter_init(message, &iter) != 0 && d.iter_get_arg_type(&iter) == DBUS_TYPE_INT32) {
    d.iter_get_basic(&iter, &value);
  }
  return value;
}

// One connection to a bus, read and written from the window's loop as its socket is ready: a
// call's answer comes to its handler later, and nothing waits for one.
class Connection {
 public:
  using Handler = std::function<void(DBusMessage*)>;
  Connection(const DBus& library, Handler calls, Handler signals)
      : d(library), calls_(std::move(calls)), signals_(std::move(signals)) {}
  ~Connection() {
    if (fd_ >= 0) {
      Fl::remove_fd(fd_);
    }
    if (c_ != nullptr) {
      d.connection_close(c_);
      d.connection_unref(c_);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects (to a local socket: at once) and says hello; `ready` runs once the bus has named
  // the connection.
  bool Open(const std::string& address, std::function<void()> ready) {
    DBusError error;
    d.error_init(&error);
    c_ = d.open_private(address.c_str(), &error);
    d.error_free(&error);
    int fd = -1;
    if (c_ == nullptr || d.get_unix_fd(c_, &fd) == 0) {
      return false;
    }
    d.set_exit_on_disconnect(c_, FALSE);
    fd_ = fd;
    Fl::add_fd(fd_, FL_READ, &Connection::Ready, this);
    Call(d.new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "Hello"),
         [this, ready = std::move(ready)](DBusMessage* reply) {
           name_ = StringArgument(d, reply, 0);
           if (!name_.empty()) {
             d.bus_set_unique_name(c_, name_.c_str());
             ready();
           }
         });
    return true;
  }

  void Call(DBusMessage* call, Handler reply) {
    if (call == nullptr) {
      return;
    }
    dbus_uint32_t serial = 0;
    if (d.send(c_, call, &serial) != 0) {
      pending_[serial] = std::move(reply);
    }
    d.message_unref(call);
    WantWrite();
  }

  void Send(DBusMessage* message) {
    if (message == nullptr) {
      return;
    }
    d.send(c_, message, nullptr);
    d.message_unref(message);
    WantWrite();
  }

  // Without waiting for the bus to take it.
  void AddMatch(const std::string& rule) {
    d.bus_add_match(c_, rule.c_str(), nullptr);
    WantWrite();
  }

  const std::string& Name() const { return name_; }
  const DBus& d;

 private:
  static void Ready(int /*fd*/, void* data) { static_cast<Connection*>(data)->Pump(); }

  void WantWrite() {
    if (!writing_ && fd_ >= 0) {
      Fl::add_fd(fd_, FL_WRITE, &Connection::Ready, this);
      writing_ = true;
    }
  }

  void Pump() {
    if (d.read_write(c_, 0) == 0) {
      Fl::remove_fd(fd_);  // the bus went away
      fd_ = -1;
      return;
    }
    while (DBusMessage* message = d.pop_message(c_)) {
      const int type = d.get_type(message);
      if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
        const auto pending = pending_.find(d.get_reply_serial(message));
        if (pending != pending_.end()) {
          Handler handler = std::move(pending->second);
          pending_.erase(pending);
          if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN && handler) {
            handler(message);
          }
        }
      } else if (type == DBUS_MESSAGE_TYPE_METHOD_CALL && calls_) {
        calls_(message);
      } else if (type == DBUS_MESSAGE_TYPE_SIGNAL && signals_) {
        signals_(message);
      }
      d.message_unref(message);
    }
    if (writing_ && d.has_messages_to_send(c_) == 0) {
      Fl::remove_fd(fd_, FL_WRITE);
      writing_ = false;
    }
  }

  Handler calls_, signals_;
  DBusConnection* c_ = nullptr;
  int fd_ = -1;
  bool writing_ = false;
  std::map<dbus_uint32_t, Handler> pending_;
  std::string name_;
};

// A label's text or a control's caption as it reads: an accelerator's "&" is no part of it.
std::string Readable(const std::string& caption) {
  std::string text;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
    }
    text += caption[i];
  }
  return text;
}

}  // namespace

class Accessibility::Bridge {
 public:
  Bridge(TForm& form, FormWindow& window, const DBus& d) : form_(form), window_(window), d_(d) {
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
    session_ = std::make_unique<Connection>(d_, nullptr, [this](DBusMessage* m) { Signal(m); });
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
    DBusMessage* get = d_.new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                          "org.freedesktop.DBus.Properties", "GetAll");
    Writer(d_, get).String("org.a11y.Status");
    session_->Call(get, [this](DBusMessage* reply) { Status(reply); });
  }

  // IsEnabled or ScreenReaderEnabled, in a{sv} (GetAll) or in PropertiesChanged's.
  bool Enabled(DBusMessageIter* dictionary) {
    bool enabled = false;
    DBusMessageIter entries;
    d_.iter_recurse(dictionary, &entries);
    for (; d_.iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; d_.iter_next(&entries)) {
      DBusMessageIter entry, variant;
      d_.iter_recurse(&entries, &entry);
      const char* key = nullptr;
      d_.iter_get_basic(&entry, &key);
      d_.iter_next(&entry);
      d_.iter_recurse(&entry, &variant);
      dbus_bool_t value = FALSE;
      if (key != nullptr && d_.iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN &&
          (std::string_view(key) == "IsEnabled" ||
           std::string_view(key) == "ScreenReaderEnabled")) {
        d_.iter_get_basic(&variant, &value);
        enabled = enabled || value != 0;
      }
    }
    return enabled;
  }

  void Status(DBusMessage* reply) {
    DBusMessageIter iter;
    if (d_.iter_init(reply, &iter) != 0 && d_.iter_get_arg_type(&iter) == DBUS_TYPE_ARRAY &&
        Enabled(&iter)) {
      Connect();
    }
  }

  void Signal(DBusMessage* message) {
    DBusMessageIter iter;
    if (d_.is_signal(message, "org.freedesktop.DBus.Properties", "PropertiesChanged") != 0 &&
        StringArgument(d_, message, 0) == "org.a11y.Status" && d_.iter_init(message, &iter) != 0 &&
        d_.iter_next(&iter) != 0 && Enabled(&iter)) {
      Connect();
    }
  }

  void Connect() {
    if (asked_) {
      return;
    }
    asked_ = true;
    session_->Call(
        d_.new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
        [this](DBusMessage* reply) {
          const std::string address = StringArgument(d_, reply, 0);
          a11y_ = std::make_unique<Connection>(
              d_, [this](DBusMessage* m) { Serve(m); }, nullptr);
          if (address.empty() || !a11y_->Open(address, [this] { Embed(); })) {
            a11y_.reset();
          }
        });
  }

  void Embed() {
    DBusMessage* embed =
        d_.new_method_call("org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket", "Embed");
    Writer(d_, embed).Ref(a11y_->Name(), kRootPath);
    a11y_->Call(embed, [this](DBusMessage* reply) {
      DBusMessageIter iter, ref;
      if (d_.iter_init(reply, &iter) != 0 && d_.iter_get_arg_type(&iter) == DBUS_TYPE_STRUCT) {
        d_.iter_recurse(&iter, &ref);
        const char* bus = nullptr;
        const char* path = nullptr;
        d_.iter_get_basic(&ref, &bus);
        d_.iter_next(&ref);
        d_.iter_get_basic(&ref, &path);
        registryBus_ = bus != nullptr ? bus : "";
        registryPath_ = path != nullptr ? path : kNullPath;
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

  void ChildrenChanged(const char* how, int index, int child) {
    if (!a11y_ || a11y_->Name().empty()) {
      return;
    }
    DBusMessage* event =
        d_.new_signal(PathOf(0).c_str(), "org.a11y.atspi.Event.Object", "ChildrenChanged");
    Writer(d_, event)
        .String(how)
        .Int(index)
        .Int(0)
        .Open(DBUS_TYPE_VARIANT, "(so)")
        .Ref(a11y_->Name(), PathOf(child))
        .Close()
        .Open(DBUS_TYPE_ARRAY, "{sv}")
        .Close();
    a11y_->Send(event);
  }

  std::string TextOf(int node) const {
    const auto* edit = dynamic_cast<const TEdit*>(ControlOf(node));
    return edit != nullptr ? edit->Text() : std::string();
  }

  // Where each UTF-8 character starts, and the end.
  static std::vector<std::size_t> Characters(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        starts.push_back(i);
      }
    }
    starts.push_back(text.size());
    return starts;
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
    DBusMessage* event =
        d_.new_signal(PathOf(node).c_str(), "org.a11y.atspi.Event.Object", "StateChanged");
    Writer(d_, event)
        .String(state)
        .Int(on ? 1 : 0)
        .Int(0)
        .Open(DBUS_TYPE_VARIANT, "i")
        .Int(0)
        .Close()
        .Open(DBUS_TYPE_ARRAY, "{sv}")
        .Close();
    a11y_->Send(event);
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
      return label != nullptr ? label->DisplayText() : Readable(control->Caption());
    }
    return Readable(control->Caption());
  }

  dbus_uint32_t RoleOf(int node) const {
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

  static const char* RoleName(dbus_uint32_t role) {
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
    w.Open(DBUS_TYPE_ARRAY, "(ua(so))");
    const auto relation = [&](dbus_uint32_t type, const std::vector<int>& targets) {
      w.Open(DBUS_TYPE_STRUCT, nullptr).Uint(type).Open(DBUS_TYPE_ARRAY, "(so)");
      for (int target : targets) {
        w.Ref(a11y_->Name(), PathOf(target));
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
      return w.Open(DBUS_TYPE_VARIANT, signature);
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
        w.Ref(registryBus_, registryPath_);
      } else {
        w.Ref(a11y_->Name(), PathOf(parent));
      }
      w.Close();
    } else if (interface == kAccessible && name == "ChildCount") {
      variant("i").Int(static_cast<dbus_int32_t>(ChildrenOf(node).size())).Close();
    } else if (interface == kAccessible && name == "AccessibleId") {
      const TControl* control = ControlOf(node);
      variant("s").String(control != nullptr ? control->Name : "").Close();
    } else if (interface == kText && name == "CharacterCount") {
      variant("i").Int(static_cast<dbus_int32_t>(Characters(TextOf(node)).size() - 1)).Close();
    } else if (interface == kText && name == "CaretOffset") {
      variant("i").Int(0).Close();
    } else if (interface == kAction && name == "NActions") {
      variant("i").Int(Clickable(node) ? 1 : 0).Close();
    } else if (interface == kApplication && name == "ToolkitName") {
      variant("s").String("FLTK").Close();
    } else if (interface == kApplication && (name == "Version" || name == "AtspiVersion")) {
      variant("s").String(name == "Version" ? "1.3" : "2.1").Close();
    } else if (interface == kApplication && name == "Id") {
      variant("i").Int(id_).Close();
    } else {
      variant("s").String("").Close();
    }
  }

  // A call from an assistive technology: answered at once, from the model as it is now.
  void Serve(DBusMessage* call) {
    const std::string_view path = d_.get_path(call) != nullptr ? d_.get_path(call) : "";
    if (path == "/org/a11y/atspi/cache") {
      // The registry's first question; the window keeps no cache of its objects to offer.
      DBusMessage* items = d_.new_method_return(call);
      Writer(d_, items).Open(DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)").Close();
      a11y_->Send(items);
      return;
    }
    const int node = NodeOf(path);
    const std::string_view interface =
        d_.get_interface(call) != nullptr ? d_.get_interface(call) : "";
    const std::string_view member = d_.get_member(call) != nullptr ? d_.get_member(call) : "";
    if (node == -2) {
      a11y_->Send(d_.new_error(call, "org.freedesktop.DBus.Error.UnknownObject", "no such object"));
      return;
    }
    DBusMessage* reply = d_.new_method_return(call);
    Writer w(d_, reply);
    const std::vector<int> children = ChildrenOf(node);
    if (interface == kProperties && member == "Get") {
      Property(w, StringArgument(d_, call, 0), StringArgument(d_, call, 1), node);
    } else if (interface == kProperties && member == "Set") {
      if (StringArgument(d_, call, 1) == "Id") {
        DBusMessageIter iter, variant;
        d_.iter_init(call, &iter);
        d_.iter_next(&iter);
        d_.iter_next(&iter);
        d_.iter_recurse(&iter, &variant);
        if (d_.iter_get_arg_type(&variant) == DBUS_TYPE_INT32) {
          d_.iter_get_basic(&variant, &id_);
        }
      }
    } else if (interface == kProperties && member == "GetAll") {
      const std::string of = StringArgument(d_, call, 0);
      w.Open(DBUS_TYPE_ARRAY, "{sv}");
      const std::vector<const char*> names =
          of == kApplication
              ? std::vector<const char*>{"ToolkitName", "Version", "AtspiVersion", "Id"}
              : std::vector<const char*>{"Name",       "Description", "Parent",
                                         "ChildCount", "Locale",      "AccessibleId"};
      for (const char* name : names) {
        w.Open(DBUS_TYPE_DICT_ENTRY, nullptr).String(name);
        Property(w, of == kApplication ? kApplication : kAccessible, name, node);
        w.Close();
      }
      w.Close();
    } else if (interface == kAccessible && member == "GetChildAtIndex") {
      const dbus_int32_t i = IntArgument(d_, call);
      w.Ref(i >= 0 && i < static_cast<dbus_int32_t>(children.size()) ? a11y_->Name() : "",
            i >= 0 && i < static_cast<dbus_int32_t>(children.size())
                ? PathOf(children[static_cast<std::size_t>(i)])
                : kNullPath);
    } else if (interface == kAccessible && member == "GetChildren") {
      w.Open(DBUS_TYPE_ARRAY, "(so)");
      for (int child : children) {
        w.Ref(a11y_->Name(), PathOf(child));
      }
      w.Close();
    } else if (interface == kAccessible && member == "GetIndexInParent") {
      dbus_int32_t index = -1;
      if (node == 0) {
        index = 0;
      } else if (node > 0) {
        const std::vector<int> siblings = ChildrenOf(ParentOf(node));
        for (std::size_t i = 0; i < siblings.size(); ++i) {
          if (siblings[i] == node) {
            index = static_cast<dbus_int32_t>(i);
          }
        }
      }
      w.Int(index);
    } else if (interface == kAccessible && member == "GetRelationSet") {
      Relations(w, node);
    } else if (interface == kAccessible && member == "GetRole") {
      w.Uint(RoleOf(node));
    } else if (interface == kAccessible &&
               (member == "GetRoleName" || member == "GetLocalizedRoleName")) {
      w.String(RoleName(RoleOf(node)));
    } else if (interface == kAccessible && member == "GetState") {
      dbus_uint32_t words[2] = {0, 0};
      for (unsigned state : StatesOf(node)) {
        words[state / 32] |= 1u << (state % 32);
      }
      w.Open(DBUS_TYPE_ARRAY, "u").Uint(words[0]).Uint(words[1]).Close();
    } else if (interface == kAccessible && member == "GetAttributes") {
      w.Open(DBUS_TYPE_ARRAY, "{ss}").Close();
    } else if (interface == kAccessible && member == "GetApplication") {
      w.Ref(a11y_->Name(), kRootPath);
    } else if (interface == kAccessible && member == "GetInterfaces") {
      w.Open(DBUS_TYPE_ARRAY, "s").String(std::string(kAccessible));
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
      DBusMessageIter iter;
      dbus_int32_t from = 0, to = -1;
      if (d_.iter_init(call, &iter) != 0 && d_.iter_get_arg_type(&iter) == DBUS_TYPE_INT32) {
        d_.iter_get_basic(&iter, &from);
        if (d_.iter_next(&iter) != 0 && d_.iter_get_arg_type(&iter) == DBUS_TYPE_INT32) {
          d_.iter_get_basic(&iter, &to);
        }
      }
      const std::string text = TextOf(node);
      const std::vector<std::size_t> starts = Characters(text);
      const auto count = static_cast<dbus_int32_t>(starts.size() - 1);
      from = std::clamp(from, 0, count);
      to = to < 0 ? count : std::clamp(to, from, count);
      w.String(text.substr(
          starts[static_cast<std::size_t>(from)],
          starts[static_cast<std::size_t>(to)] - starts[static_cast<std::size_t>(from)]));
    } else if (interface == kAction && Clickable(node) && member == "GetActions") {
      w.Open(DBUS_TYPE_ARRAY, "(sss)")
          .Open(DBUS_TYPE_STRUCT, nullptr)
          .String("click")
          .String("")
          .String("")
          .Close()
          .Close();
    } else if (interface == kAction && Clickable(node) &&
               (member == "GetName" || member == "GetLocalizedName")) {
      w.String(IntArgument(d_, call) == 0 ? "click" : "");
    } else if (interface == kAction && Clickable(node) &&
               (member == "GetDescription" || member == "GetKeyBinding")) {
      w.String("");
    } else if (interface == kAction && Clickable(node) && member == "DoAction") {
      const bool known = IntArgument(d_, call) == 0;
      const dbus_bool_t done = known ? TRUE : FALSE;
      d_.iter_append_basic(&w.Top(), DBUS_TYPE_BOOLEAN, &done);
      if (known) {
        // Answered first, done from the loop: the handler may show a modal box, which the
        // caller must not wait on.
        clicks_.push_back(node);
        Fl::add_timeout(0.0, &Bridge::Clicks, this);
      }
    } else if (interface == kApplication && member == "GetLocale") {
      w.String("");
    } else {
      d_.message_unref(reply);
      a11y_->Send(d_.new_error(call, "org.freedesktop.DBus.Error.UnknownMethod", "not supported"));
      return;
    }
    a11y_->Send(reply);
  }

  TForm& form_;
  FormWindow& window_;
  const DBus& d_;
  std::vector<Node> nodes_;  // the frame first, then every control, each after its parent
  std::unique_ptr<Connection> session_, a11y_;
  bool asked_ = false;
  std::string registryBus_;
  std::string registryPath_ = kNullPath;
  dbus_int32_t id_ = 0;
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
  if (const DBus* d = DBus::Loaded()) {
    bridge_ = std::make_unique<Bridge>(form, window, *d);
    bridge_->Start(address);
  }
}

Accessibility::~Accessibility() = default;

void Accessibility::Notice() {
  if (bridge_) {
    bridge_->Notice();
  }
}

}  // namespace platform::fltk
