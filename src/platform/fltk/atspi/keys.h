// Keys shown to the screen reader before the windows act on them, as the registry asks of every
// program on the accessibility bus: a screen reader may take a key for itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>

#include "platform/fltk/bus_connection.h"
#include "platform/posix/dbus_wire.h"

namespace platform::fltk::atspi {

class Keys {
 public:
  // How long a key waits for the registry's answer before the windows act on it anyway: a
  // registry or a screen reader that has stopped answering must not take the keyboard with it.
  static constexpr std::chrono::milliseconds kLimit{400};

  Keys();
  ~Keys();
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  // Each key press and release on the program's windows goes to the registry over `bus` first,
  // until Stop() or the bus goes. What the pointer does while keys wait acts after them.
  void Start(BusConnection& bus);
  // Before `bus` goes: no key goes to it from now on, and those still waiting for its answer act,
  // in their turn, from the loop, as keys no listener took.
  void Stop();

 private:
  struct Waiting;  // an event held back: X's, which this header keeps its macros out of
  static int Filter(void* event, void* data);
  static void Expired(void* data);
  void Answered(std::uint64_t number, const posix::wire::Message& reply);
  // Advance() from the loop, soon: never from within the bus's read, whose connection a key's
  // action (an error box, the folder chooser and their loops) may outlast.
  void Soon();
  // Acts, in order, on the events at the front that are answered or have waited long enough.
  void Advance();
  bool Forwarding() const { return bus_ != nullptr && !bus_->Gone(); }

  BusConnection* bus_ = nullptr;  // while forwarding; Stop() comes before it goes
  bool filtering_ = false;        // until the last key forwarded has acted
  std::list<Waiting> waiting_;
  std::uint64_t next_ = 0;
};

}  // namespace platform::fltk::atspi
