// Each key goes to the registry, which shows it to the screen readers' listeners and says
// whether one took it; the windows act on it only when none did. Nothing waits: a key is held
// back, the loop draws and ticks on, and the key is handed to FLTK once the answer comes. The
// pointer's events that come meanwhile are held behind it: the window acts on all in order.
#include "platform/fltk/atspi/keys.h"

#include <FL/Fl.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>
#include <X11/XKBlib.h>

#include <stdexcept>

// Xlib's name for its own truth values would rename the bus writer's and reader's.
#undef Bool

namespace platform::fltk::atspi {

struct Keys::Waiting {
  XEvent event;
  std::uint64_t number;
  std::chrono::steady_clock::time_point deadline;
  bool answered = false, consumed = false;
};

namespace {

constexpr std::uint32_t kPressed = 0, kReleased = 1;

// The key's character as UTF-8, or nothing when it is none that shows.
std::string Character(KeySym symbol) {
  unsigned code = 0;
  if ((symbol >= 0x21 && symbol <= 0x7e) || (symbol >= 0xa1 && symbol <= 0xff)) {
    code = static_cast<unsigned>(symbol);  // Latin-1 symbols are their characters
  } else if ((symbol & 0xff000000UL) == 0x01000000UL) {
    code = static_cast<unsigned>(symbol & 0x00ffffffUL);
  }
  if (code <= 0x20 || (code >= 0x7f && code <= 0xa0) || code > 0x10ffff) {
    return {};
  }
  char bytes[8];
  return std::string(bytes, fl_utf8encode(code, bytes));
}

// The key as the registry's NotifyListenersSync takes it, (uinnisb): pressed or released, the
// key symbol, the hardware code, the modifiers, the time, its text or name, whether it is text.
posix::wire::Writer Describe(const XKeyEvent& key) {
  XKeyEvent copy = key;
  char looked[16];
  KeySym symbol = NoSymbol;
  XLookupString(&copy, looked, sizeof looked, &symbol, nullptr);
  // As GTK tells it: the character, or the key's name ("Return", "space") when it shows none.
  std::string text = Character(symbol);
  if (text.empty() && symbol != NoSymbol) {
    const char* name = XKeysymToString(symbol);
    text = name != nullptr ? name : "";
  }
  const bool isText = !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 &&
                      static_cast<unsigned char>(text[0]) != 0x7f;
  posix::wire::Writer w;
  w.OpenStruct()
      .Uint32(key.type == KeyPress ? kPressed : kReleased)
      .Int32(static_cast<std::int32_t>(symbol))
      .Int16(static_cast<std::int16_t>(key.keycode))
      .Int16(static_cast<std::int16_t>(key.state & 0xffff))
      .Int32(static_cast<std::int32_t>(key.time))
      .String(text)
      .Bool(isText)
      .Close();
  return w;
}

// What the pointer does on a window: the buttons, the wheel's (as buttons 4 to 7), and the moves
// and crossings between them, which FLTK takes for drags and hovering.
bool Pointer(const XEvent& x) {
  switch (x.type) {
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
      return true;
    default:
      return false;
  }
}

}  // namespace

Keys::Keys() = default;

// The program is ending: what still waits goes with it.
Keys::~Keys() {
  if (filtering_) {
    Fl::remove_system_handler(&Keys::Filter);
  }
  Fl::remove_timeout(&Keys::Expired, this);
}

void Keys::Start(BusConnection& bus) {
  if (!filtering_) {
    Fl::add_system_handler(&Keys::Filter, this);
    filtering_ = true;
    // A key held down repeats as presses alone, with no made-up release between them that the
    // window would otherwise tell from a real one by peeking at the events behind it: those are
    // held back here.
    XkbSetDetectableAutoRepeat(fl_display, True, nullptr);
  }
  bus_ = &bus;
}

void Keys::Stop() {
  bus_ = nullptr;
  for (Waiting& key : waiting_) {
    key.answered = true;  // and left to the window, unless taken already
  }
  if (filtering_) {
    Soon();  // the waiting keys act; then the filter goes
  }
}

int Keys::Filter(void* event, void* data) {
  auto* self = static_cast<Keys*>(data);
  const XEvent& x = *static_cast<const XEvent*>(event);
  const bool isKey = x.type == KeyPress || x.type == KeyRelease;
  if ((!isKey && !Pointer(x)) || fl_find(x.xany.window) == nullptr) {
    return 0;
  }
  if (!isKey || !self->Forwarding()) {
    if (self->waiting_.empty()) {
      return 0;
    }
    // Behind keys that still wait, in their turn: a click acted on before a key typed ahead of
    // it would, say, check an option the key then moves away from.
    self->waiting_.push_back({x, self->next_++, {}, true, false});
    self->Advance();
    return 1;
  }
  const std::uint64_t number = self->next_++;
  self->waiting_.push_back({x, number, std::chrono::steady_clock::now() + kLimit});
  const posix::wire::Writer key = Describe(x.xkey);
  self->bus_->Call(
      posix::wire::MethodCall("org.a11y.atspi.Registry",
                              "/org/a11y/atspi/registry/deviceeventcontroller",
                              "org.a11y.atspi.DeviceEventController", "NotifyListenersSync", &key),
      [self, number](const posix::wire::Message& reply) { self->Answered(number, reply); });
  if (self->waiting_.size() == 1) {
    self->Advance();  // arms the limit
  }
  return 1;
}

void Keys::Answered(std::uint64_t number, const posix::wire::Message& reply) {
  for (Waiting& key : waiting_) {
    if (key.number == number) {
      key.answered = true;
      try {
        posix::wire::Reader body(reply.body);
        key.consumed =
            reply.kind == posix::wire::Kind::kMethodReturn && reply.signature == "b" && body.Bool();
      } catch (const std::runtime_error&) {
        key.consumed = false;  // an answer that is none
      }
      Soon();
      return;
    }
  }
  // Acted on already, once it had waited long enough: the answer is that key's, and no other's.
}

void Keys::Soon() {
  Fl::remove_timeout(&Keys::Expired, this);
  Fl::add_timeout(0.0, &Keys::Expired, this);
}

void Keys::Expired(void* data) {
  static_cast<Keys*>(data)->Advance();
}

void Keys::Advance() {
  Fl::remove_timeout(&Keys::Expired, this);
  while (!waiting_.empty()) {
    const auto now = std::chrono::steady_clock::now();
    const Waiting& front = waiting_.front();
    if (!front.answered && Forwarding() && now < front.deadline) {
      const std::chrono::duration<double> left = front.deadline - now;
      Fl::add_timeout(left.count(), &Keys::Expired, this);
      return;
    }
    const XEvent event = front.event;
    const bool consumed = front.consumed;
    waiting_.pop_front();
    if (!consumed) {
      // May open an error box whose own loop hands on the keys behind this one meanwhile.
      fl_handle(event);
    }
  }
  if (bus_ == nullptr && filtering_) {
    Fl::remove_system_handler(&Keys::Filter);
    filtering_ = false;
  }
}

}  // namespace platform::fltk::atspi
