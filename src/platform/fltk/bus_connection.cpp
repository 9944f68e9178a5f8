/*
 * Ties the bus client to FLTK's event loop. Once Open has connected, the loop calls Ready for the
 * socket, and Ready hands over to Pump, which lets the client work. Call and Send give their
 * messages to the client and, like Open and a successful Pump, end in Watch, which fits the write
 * watch to what the client still has to send.
 */
#include "platform/fltk/bus_connection.h"

#include <FL/Fl.H>

#include <utility>

namespace platform::fltk {

BusConnection::BusConnection(Handler calls, Handler signals) {
  client_.OnCall(std::move(calls));
  client_.OnSignal(std::move(signals));
}

BusConnection::~BusConnection() {
  if (watched_) {
    Fl::remove_fd(fd_);
  }
}

bool BusConnection::Open(const std::string& address, std::function<void()> ready) {
  if (!client_.Connect(address, std::move(ready))) {
    gone_ = true;
    return false;
  }
  fd_ = client_.fd();
  Fl::add_fd(fd_, FL_READ, &BusConnection::Ready, this);
  watched_ = true;
  Watch();
  return true;
}

void BusConnection::Call(posix::wire::Message call, Handler reply) {
  client_.Call(std::move(call), std::move(reply));
  Watch();
}

void BusConnection::Send(posix::wire::Message message) {
  client_.Send(std::move(message));
  Watch();
}

void BusConnection::AddMatch(const std::string& rule) {
  posix::wire::Writer argument;
  argument.String(rule);
  Call(posix::wire::MethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "AddMatch", &argument),
       nullptr);
}

void BusConnection::Ready(int /*fd*/, void* data) {
  static_cast<BusConnection*>(data)->Pump();
}

void BusConnection::Pump() {
  if (!client_.Pump()) {
    client_.Close();
    Fl::remove_fd(fd_);
    // Cleared before the callback runs, so neither Watch nor the destructor touches the descriptor
    // again.
    watched_ = writing_ = false;
    gone_ = true;
    if (onGone_) {
      std::exchange(onGone_, nullptr)();
    }
    return;
  }
  Watch();
}

// Ready for writing only while there is something to write.
void BusConnection::Watch() {
  if (!watched_) {
    return;
  }
  if (client_.WantsWrite() && !writing_) {
    Fl::add_fd(fd_, FL_WRITE, &BusConnection::Ready, this);
    writing_ = true;
  } else if (!client_.WantsWrite() && writing_) {
    // Takes off writing alone; reading stays watched. An idle socket is nearly always writable and
    // would keep waking the loop.
    Fl::remove_fd(fd_, FL_WRITE);
    writing_ = false;
  }
}

}  // namespace platform::fltk
