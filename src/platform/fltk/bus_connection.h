// A D-Bus connection driven by FLTK's loop: read and written as its socket is ready, so a call's
// answer comes to its handler later and nothing ever waits for one.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/posix/dbus_client.h"
#include "platform/posix/dbus_wire.h"

namespace platform::fltk {

class BusConnection {
 public:
  using Handler = posix::BusClient::Handler;
  // `calls` takes the calls made to this connection, `signals` the signals it hears.
  BusConnection(Handler calls, Handler signals);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // `ready` runs once the bus has named the connection.
  bool Open(const std::string& address, std::function<void()> ready);
  void Call(posix::wire::Message call, Handler reply);
  void Send(posix::wire::Message message);
  // Asks the bus for the signals `rule` matches, without waiting for it to take the rule.
  void AddMatch(const std::string& rule);
  const std::string& Name() const { return client_.Name(); }
  // The bus went away, never answered the socket, or sent what no bus may.
  bool Gone() const { return gone_; }
  // `then` runs once, as the connection goes, from within its own read: it must not destroy the
  // connection, which its owner lets go later, from a callback of its own.
  void OnGone(std::function<void()> then) { onGone_ = std::move(then); }

 private:
  static void Ready(int fd, void* data);
  void Pump();
  void Watch();

  posix::BusClient client_;
  int fd_ = -1;  // the socket the loop watches
  bool watched_ = false, writing_ = false, gone_ = false;
  std::function<void()> onGone_;
};

}  // namespace platform::fltk
