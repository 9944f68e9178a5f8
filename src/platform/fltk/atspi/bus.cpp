// Whether assistive technologies want the windows, the connection to the accessibility bus once
// they do, and the program's registration there.
#include <FL/Fl.H>

#include <stdexcept>

#include "platform/fltk/atspi/bridge.h"

namespace platform::fltk::atspi {

void Bridge::Start(const std::string& sessionAddress) {
  session_ =
      std::make_unique<BusConnection>(nullptr, [this](const wire::Message& m) { Signal(m); });
  if (!session_->Open(sessionAddress, [this] { AskStatus(); })) {
    session_.reset();
  }
}

// Whether assistive technologies are wanted, as GTK asks it; and told again when it changes,
// or when the accessibility bus's launcher starts after the program.
void Bridge::AskStatus() {
  session_->AddMatch(
      "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
      "path='/org/a11y/bus'");
  session_->AddMatch(
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='org.a11y.Bus'");
  QueryStatus();
}

void Bridge::QueryStatus() {
  Writer argument;
  argument.String("org.a11y.Status");
  session_->Call(wire::MethodCall("org.a11y.Bus", "/org/a11y/bus",
                                  "org.freedesktop.DBus.Properties", "GetAll", &argument),
                 [this](const wire::Message& reply) { Status(reply); });
}

// IsEnabled or ScreenReaderEnabled, in an a{sv} (GetAll's, or PropertiesChanged's).
bool Bridge::Enabled(wire::Reader& body) {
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

void Bridge::Status(const wire::Message& reply) {
  try {
    wire::Reader body(reply.body);
    if (reply.kind == wire::Kind::kMethodReturn && reply.signature == "a{sv}" && Enabled(body)) {
      Connect();
    }
  } catch (const std::runtime_error&) {
    // An answer that is none: nothing is wanted.
  }
}

void Bridge::Signal(const wire::Message& message) {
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

void Bridge::Connect() {
  if (asked_) {
    return;
  }
  asked_ = true;
  session_->Call(wire::MethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
                 [this](const wire::Message& reply) {
                   const std::string address = StringArgument(reply, 0);
                   auto next = std::make_unique<BusConnection>(
                       [this](const wire::Message& m) { Serve(m); }, nullptr);
                   next->OnGone([this] { Fl::add_timeout(0.0, &Bridge::Lost, this); });
                   if (address.empty() || !next->Open(address, [this] { Embed(); })) {
                     asked_ = false;
                     return;
                   }
                   Replace(std::move(next));
                 });
}

// The one place the accessibility connection changes. The keys stop going to the one that goes
// before it goes, and those waiting for its answer act in their turn; what it was told of the
// window is told afresh to the next, and what it said of the registry is forgotten.
void Bridge::Replace(std::unique_ptr<BusConnection> next) {
  keys_.Stop();
  Fl::remove_timeout(&Bridge::Lost, this);
  a11y_ = std::move(next);
  registryBus_.clear();
  registryPath_ = kNullPath;
  id_ = 0;
  active_ = -2;
  focus_ = nullptr;
}

// The accessibility bus went away, or sent what no bus may, and its connection closed: let go
// from the loop, asked again a moment later, and connected again while assistive technologies
// are still wanted. The window goes on without it meanwhile.
void Bridge::Lost(void* data) {
  auto* self = static_cast<Bridge*>(data);
  self->Replace(nullptr);
  self->asked_ = false;
  Fl::add_timeout(kAgain, &Bridge::Again, self);
}

void Bridge::Again(void* data) {
  auto* self = static_cast<Bridge*>(data);
  if (self->session_ && !self->session_->Gone()) {
    self->QueryStatus();
  }
}

// Once the registry knows the program, what is active and focused now is told, as a window
// coming up tells it: a screen reader then speaks an error box that was up before it listened.
// From now on, the screen reader sees each key first.
void Bridge::Embed() {
  keys_.Start(*a11y_);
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

}  // namespace platform::fltk::atspi
