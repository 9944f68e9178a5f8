/*
 * Watches a D-Bus bus for connections of one process that close. The constructor connects and asks
 * for NameOwnerChanged signals, then starts a thread in Run, which asks the bus through Own whose
 * each new connection is. Follow picks the process, and the function Closed returns reads the
 * outcome; these share the followed pid, the names and the count with the thread under the mutex.
 */
#include "bus_watch.h"

#include <dbus/dbus.h>

#include <utility>

namespace testing_support {

struct BusWatch::Connection {
  DBusConnection* bus = nullptr;
};

BusWatch::BusWatch(std::string address, std::string what)
    : address_(std::move(address)), what_(std::move(what)), connection_(new Connection) {
  DBusError error;
  dbus_error_init(&error);
  // A private connection is shared with no other user of libdbus in the process, so the destructor
  // may close it.
  DBusConnection* bus = dbus_connection_open_private(address_.c_str(), &error);
  if (bus == nullptr || !dbus_bus_register(bus, &error)) {
    failed_ = "no connection to " + what_ + ": " + (error.message ? error.message : "?");
  } else {
    // Every connection that comes or goes.
    dbus_bus_add_match(bus,
                       "type='signal',sender='org.freedesktop.DBus',"
                       "interface='org.freedesktop.DBus',member='NameOwnerChanged'",
                       &error);
    if (dbus_error_is_set(&error)) {
      failed_ = "no watch on " + what_ + ": " + error.message;
    }
  }
  dbus_error_free(&error);
  // Kept even after a failure, for the destructor to release, and set before the thread starts,
  // since Run reads it at once.
  connection_->bus = bus;
  if (failed_.empty()) {
    thread_ = std::thread([this] { Run(); });
  }
}

BusWatch::~BusWatch() {
  // Set before the join: Run tests it between reads that wait at most 50 ms.
  stop_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
  if (connection_->bus != nullptr) {
    dbus_connection_close(connection_->bus);
    dbus_connection_unref(connection_->bus);
  }
}

void BusWatch::Follow(pid_t pid) {
  const std::lock_guard lock(mutex_);
  followed_ = pid;
  names_.clear();
  closed_ = 0;
}

e2e::Cause BusWatch::Closed() {
  // The returned function holds `this`, so it must not be called after the BusWatch is gone.
  return [this]() -> std::string {
    if (ended_) {
      return what_ + " ended";
    }
    const std::lock_guard lock(mutex_);
    if (closed_ == 0) {
      return {};
    }
    return "the program's connection to " + what_ + " closed" +
           (closed_ > 1 ? " " + std::to_string(closed_) + " times" : "") +
           " while the bus ran: a bus closes a connection that sends what no bus may";
  };
}

// Whether `name`, a connection just come, is the followed process's. Asked at once, from this
// thread alone: a connection that sends what no bus may lasts only a moment.
bool BusWatch::Own(const std::string& name) {
  pid_t followed = -1;
  {
    // Held only for the copy: the call below can block for ten seconds, and Follow and Closed need
    // the mutex meanwhile.
    const std::lock_guard lock(mutex_);
    followed = followed_;
  }
  if (followed <= 0) {
    return false;
  }
  DBusMessage* call =
      dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetConnectionUnixProcessID");
  const char* asked = name.c_str();
  dbus_message_append_args(call, DBUS_TYPE_STRING, &asked, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(connection_->bus, call, 10000, &error);
  dbus_message_unref(call);
  dbus_uint32_t pid = 0;
  const bool got = reply != nullptr &&
                   dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
  if (reply != nullptr) {
    dbus_message_unref(reply);
  }
  dbus_error_free(&error);
  // A connection already gone gets an error instead of a pid, and so counts as not the followed
  // process's.
  return got && static_cast<pid_t>(pid) == followed;
}

void BusWatch::Run() {
  DBusConnection* bus = connection_->bus;
  while (!stop_ && dbus_connection_read_write(bus, 50)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      const char *name = nullptr, *before = nullptr, *after = nullptr;
      if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged") &&
          dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                &before, DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) &&
          name[0] == ':') {
        const std::string unique = name;
        // A new owner means the name came, an empty one that it went: ":1.7", "", ":1.7" is a
        // connection opening.
        if (*after != '\0') {
          if (Own(unique)) {
            const std::lock_guard lock(mutex_);
            names_.insert(unique);
          }
        } else {
          const std::lock_guard lock(mutex_);
          // erase returns 0 for a name never recorded, so other processes' connections add
          // nothing.
          closed_ += static_cast<int>(names_.erase(unique));
        }
      }
      dbus_message_unref(message);
    }
  }
  // Leaving the loop because the destructor asked is not the bus ending.
  ended_ = !stop_;
}

}  // namespace testing_support
