// The windows on the accessibility bus: the bus's status and the registration (bus.cpp), the
// objects (object.h), the events told of them (events.cpp) and the calls of each interface, one
// file each, answered by Serve (bridge.cpp).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fltk/atspi/keys.h"
#include "platform/fltk/atspi/object.h"
#include "platform/fltk/atspi/protocol.h"
#include "platform/fltk/bus_connection.h"

namespace platform::fltk::atspi {

class Bridge {
 public:
  Bridge() = default;
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void Start(const std::string& sessionAddress);
  void Attach(TForm& form, FormWindow& window);
  void Detach();
  void AlertShown(const ErrorBoxView& box);
  void AlertHidden();
  // Tells assistive technologies, in a moment, what changed since the last time: which window
  // is active, the focus, the checks, the texts. The moment lets what the window manager does
  // in one go settle: it takes the focus from one window before it gives it to the next, and a
  // screen reader told of each step would speak an error box twice.
  void Notice();

 private:
  static constexpr double kSettle = 0.03;  // seconds
  static constexpr double kAgain = 1.0;    // seconds after the accessibility connection closed

  // bus.cpp
  bool Connected() const { return a11y_ && !a11y_->Name().empty(); }
  void AskStatus();
  void QueryStatus();
  static bool Enabled(wire::Reader& body);
  void Status(const wire::Message& reply);
  void Signal(const wire::Message& message);
  void Connect();
  void Replace(std::unique_ptr<BusConnection> next);
  static void Lost(void* data);
  static void Again(void* data);
  void Embed();

  // events.cpp
  static void Tell(void* data);
  void TellChanges();
  void SyncLinks();
  void Emit(int node, const char* interface, const char* member, const Writer& w);
  void ObjectEvent(int node, const char* member, const char* detail, std::int32_t one,
                   std::int32_t two, const std::string* text = nullptr);
  void StateChanged(int node, const char* state, bool on);
  void WindowEvent(int node, const char* member);
  void Activation(int node, bool active);
  void ChildrenChanged(int parent, const char* how, int index, int child);
  void TextChanged(int node, std::string& told);

  // bridge.cpp: a call answered at once, from the model as it is now.
  void Serve(const wire::Message& call);
  Served ServeCall(Writer& w, const wire::Message& call, int node);
  Served ServeProperties(Writer& w, std::string_view member, const wire::Message& call, int node);
  void Property(Writer& w, std::string_view interface, std::string_view name, int node) const;

  // One file an interface: each answers its calls in `w`; its properties, false for one it has
  // not.
  Served ServeAccessible(Writer& w, std::string_view member, const wire::Message& call, int node);
  bool AccessibleProperty(Writer& w, std::string_view name, int node) const;
  void Relations(Writer& w, int node) const;
  Served ServeAction(Writer& w, std::string_view member, const wire::Message& call, int node);
  bool ActionProperty(Writer& w, std::string_view name, int node) const;
  static void Clicks(void* data);
  Served ServeApplication(Writer& w, std::string_view member, const wire::Message& call);
  bool ApplicationProperty(Writer& w, std::string_view name) const;
  Served ServeComponent(Writer& w, std::string_view member, const wire::Message& call, int node);
  Served ServeText(Writer& w, std::string_view member, const wire::Message& call, int node);
  bool TextProperty(Writer& w, std::string_view name, int node) const;

  Objects objects_;
  std::unique_ptr<BusConnection> session_, a11y_;  // a11y_ changes only in Replace()
  Keys keys_;
  bool asked_ = false;
  std::string registryBus_;
  std::string registryPath_ = kNullPath;
  std::int32_t id_ = 0;
  std::vector<int> clicks_;
  int active_ = -2;  // the window told active last
  const Fl_Widget* focus_ = nullptr;
  int firstFocus_ = -2;     // the window's first focus, until the focus moves on
  bool focusTold_ = false;  // whether any focus of the window's has been told
  std::vector<bool> checked_;
  std::map<int, std::string> texts_;  // each text as last told
};

}  // namespace platform::fltk::atspi
