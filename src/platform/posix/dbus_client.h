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
  // Writes and reads what the socket takes and has now, a share at a time so that the loop
  // around goes on meanwhile, and hands each message on; false once the bus has gone. A bus
  // that sends what no bus may send is closed at once: its peers' calls then fail instead of
  // waiting on this connection.
  bool Pump();
  // Closes the connection; what was waiting for an answer hears none.
  void Close();

  // Each sends in turn, once authenticated; a call's answer (or error) goes to its handler.
  void Send(wire::Message message);
  void Call(wire::Message message, Handler reply);
  void OnCall(Handler handler) { calls_ = std::move(handler); }
  void OnSignal(Handler handler) { signals_ = std::move(handler); }
  const std::string& Name() const { return name_; }

 private:
  void Queue(wire::Message& message);
  bool Authenticating();
  bool Write();
  void Dispatch(const wire::Message& message);
  void Shrink();
  int fd_ = -1;
  bool authenticated_ = false;
  std::uint32_t serial_ = 0;
  std::string out_, in_;
  std::size_t read_ = 0;  // of in_, what messages have been taken from
  bool bigRead_ = false;  // a large message read since memory last went back
  bool bigSent_ = false;  // a large message queued since the outgoing buffer last drained
  std::string pending_;   // messages written before authentication ended
  std::map<std::uint32_t, Handler> replies_;
  Handler calls_, signals_;
  std::string name_;
};

// The Unix socket a bus address names: its path, or "\0" and the abstract name; empty when the
// address names none.
std::string SocketOf(std::string_view address);

}  // namespace platform::posix
