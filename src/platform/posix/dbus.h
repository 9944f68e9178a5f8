// The D-Bus library, loaded when first asked for: nothing of it is in the way of the first
// frame, and a system without it still runs the program, without what needs the bus.
#pragma once

#include <dbus/dbus.h>

namespace platform::posix {

// Holds the libdbus entry points as plain function pointers, which callers use through the table
// that Loaded() returns. Each decltype takes its signature from the D-Bus header without using the
// function itself, so nothing here has to be linked, and a call with wrong arguments fails to
// compile. A new field also needs its Get() line in Load(); without one it stays null although
// Loaded() returns a table.
struct DBus {
  decltype(&dbus_error_init) error_init = nullptr;
  decltype(&dbus_error_free) error_free = nullptr;
  // A private connection belongs to its caller, who must close it with connection_close before
  // dropping the last reference with connection_unref.
  decltype(&dbus_bus_get_private) bus_get_private = nullptr;
  decltype(&dbus_bus_get_unique_name) bus_get_unique_name = nullptr;
  decltype(&dbus_bus_set_unique_name) bus_set_unique_name = nullptr;
  decltype(&dbus_bus_add_match) bus_add_match = nullptr;
  decltype(&dbus_connection_open_private) open_private = nullptr;
  decltype(&dbus_connection_close) connection_close = nullptr;
  decltype(&dbus_connection_unref) connection_unref = nullptr;
  // libdbus makes connections from bus_get_private end the process when the bus goes away, unless
  // this turns it off.
  decltype(&dbus_connection_set_exit_on_disconnect) set_exit_on_disconnect = nullptr;
  decltype(&dbus_connection_get_unix_fd) get_unix_fd = nullptr;
  decltype(&dbus_connection_get_is_connected) get_is_connected = nullptr;
  decltype(&dbus_connection_has_messages_to_send) has_messages_to_send = nullptr;
  decltype(&dbus_connection_send) send = nullptr;
  decltype(&dbus_connection_flush) flush = nullptr;
  decltype(&dbus_connection_read_write) read_write = nullptr;
  // Null when the queue is empty; otherwise the caller owns the message and releases it with
  // message_unref.
  decltype(&dbus_connection_pop_message) pop_message = nullptr;
  decltype(&dbus_message_new_method_call) new_method_call = nullptr;
  decltype(&dbus_message_new_method_return) new_method_return = nullptr;
  decltype(&dbus_message_new_error) new_error = nullptr;
  decltype(&dbus_message_new_signal) new_signal = nullptr;
  decltype(&dbus_message_unref) message_unref = nullptr;
  decltype(&dbus_message_get_type) get_type = nullptr;
  decltype(&dbus_message_get_reply_serial) get_reply_serial = nullptr;
  decltype(&dbus_message_is_signal) is_signal = nullptr;
  decltype(&dbus_message_get_path) get_path = nullptr;
  decltype(&dbus_message_get_interface) get_interface = nullptr;
  decltype(&dbus_message_get_member) get_member = nullptr;
  decltype(&dbus_message_iter_init) iter_init = nullptr;
  decltype(&dbus_message_iter_next) iter_next = nullptr;
  decltype(&dbus_message_iter_get_arg_type) iter_get_arg_type = nullptr;
  // A string read this way still belongs to the message, so copy it before message_unref.
  decltype(&dbus_message_iter_get_basic) iter_get_basic = nullptr;
  decltype(&dbus_message_iter_recurse) iter_recurse = nullptr;
  decltype(&dbus_message_iter_init_append) iter_init_append = nullptr;
  decltype(&dbus_message_iter_append_basic) iter_append_basic = nullptr;
  // Until iter_close_container ends the container, values are appended through the inner iterator,
  // not the outer one.
  decltype(&dbus_message_iter_open_container) iter_open_container = nullptr;
  decltype(&dbus_message_iter_close_container) iter_close_container = nullptr;

  // Once a process; null where the library or one of these is missing.
  static const DBus* Loaded();
};

}  // namespace platform::posix
