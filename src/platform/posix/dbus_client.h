// A client of a D-Bus bus in the program's own few lines: a Unix socket, the EXTERNAL
// authentication, and messages in the wire format. It never waits: the caller's loop watches
// fd() (and for writing while WantsWrite()) and calls Pump() when it is ready.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/posix/dbus_wire.h"

namespace platform::posix {

class BusClient {
 public:
  using Handler = std::function<void(const wire::Message&)>;
  BusClient() = default;
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  // Connects to the first Unix socket of a bus address ("unix:path=...", "unix:abstract=...")
  // and starts saying who this is; `ready` runs once the bus has named the connection.
  bool Connect(std::string_view address, std::function<void()> ready);
  int fd() const { return fd_; }
  bool WantsWrite() const { return !out_.empty(); }
  // Writes and reads what the socket takes and has now, and hands each message on; false once
  // the bus has gone.
  bool Pump();

  // Each sends in turn, once authenticated; a call's answer (or error) goes to its handler.
  void Send(wire::Message message);
  void Call(wire::Message message, Handler reply);
  void OnCall(Handler handler) { calls_ = std::move(handler); }
  void OnSignal(Handler handler) { signals_ = std::move(handler); }
  const std::string& Name() const { return name_; }

 private:
  void Queue(wire::Message& message);
  bool Authenticating();
  int fd_ = -1;
  bool authenticated_ = false;
  std::uint32_t serial_ = 0;
  std::string out_, in_;
  std::string pending_;  // messages written before authentication ended
  std::map<std::uint32_t, Handler> replies_;
  Handler calls_, signals_;
  std::string name_;
};

// The Unix socket a bus address names: its path, or "\0" and the abstract name; empty when the
// address names none.
std::string SocketOf(std::string_view address);

}  // namespace platform::posix
