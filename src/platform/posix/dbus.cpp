/*
 * Opens libdbus at run time and fills a table of its functions, so the program needs no link to
 * the library. The first call of Loaded() runs Load(), which opens the library and has Get() look
 * up one symbol per pointer. The table is handed out only when every lookup succeeded, so callers
 * test one pointer instead of each function.
 */
#include "platform/posix/dbus.h"

#include <dlfcn.h>

#include <memory>

namespace platform::posix {

namespace {

// Function is deduced from the table's field, so the cast takes the type the D-Bus header
// declares.
template <class Function>
bool Get(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

bool Load(DBus& d) {
  // RTLD_NOW settles the library's own undefined symbols here, so a broken dependency fails this
  // call rather than a later one. RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
  void* l = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  // The chain stops at the first missing symbol and leaves the later fields null; Loaded() then
  // drops the whole table.
  return l != nullptr && Get(l, "dbus_error_init", d.error_init) &&
         Get(l, "dbus_error_free", d.error_free) &&
         Get(l, "dbus_bus_get_private", d.bus_get_private) &&
         Get(l, "dbus_bus_get_unique_name", d.bus_get_unique_name) &&
         Get(l, "dbus_bus_set_unique_name", d.bus_set_unique_name) &&
         Get(l, "dbus_bus_add_match", d.bus_add_match) &&
         Get(l, "dbus_connection_open_private", d.open_private) &&
         Get(l, "dbus_connection_close", d.connection_close) &&
         Get(l, "dbus_connection_unref", d.connection_unref) &&
         Get(l, "dbus_connection_set_exit_on_disconnect", d.set_exit_on_disconnect) &&
         Get(l, "dbus_connection_get_unix_fd", d.get_unix_fd) &&
         Get(l, "dbus_connection_get_is_connected", d.get_is_connected) &&
         Get(l, "dbus_connection_has_messages_to_send", d.has_messages_to_send) &&
         Get(l, "dbus_connection_send", d.send) && Get(l, "dbus_connection_flush", d.flush) &&
         Get(l, "dbus_connection_read_write", d.read_write) &&
         Get(l, "dbus_connection_pop_message", d.pop_message) &&
         Get(l, "dbus_message_new_method_call", d.new_method_call) &&
         Get(l, "dbus_message_new_method_return", d.new_method_return) &&
         Get(l, "dbus_message_new_error", d.new_error) &&
         Get(l, "dbus_message_new_signal", d.new_signal) &&
         Get(l, "dbus_message_unref", d.message_unref) &&
         Get(l, "dbus_message_get_type", d.get_type) &&
         Get(l, "dbus_message_get_reply_serial", d.get_reply_serial) &&
         Get(l, "dbus_message_is_signal", d.is_signal) &&
         Get(l, "dbus_message_get_path", d.get_path) &&
         Get(l, "dbus_message_get_interface", d.get_interface) &&
         Get(l, "dbus_message_get_member", d.get_member) &&
         Get(l, "dbus_message_iter_init", d.iter_init) &&
         Get(l, "dbus_message_iter_next", d.iter_next) &&
         Get(l, "dbus_message_iter_get_arg_type", d.iter_get_arg_type) &&
         Get(l, "dbus_message_iter_get_basic", d.iter_get_basic) &&
         Get(l, "dbus_message_iter_recurse", d.iter_recurse) &&
         Get(l, "dbus_message_iter_init_append", d.iter_init_append) &&
         Get(l, "dbus_message_iter_append_basic", d.iter_append_basic) &&
         Get(l, "dbus_message_iter_open_container", d.iter_open_container) &&
         Get(l, "dbus_message_iter_close_container", d.iter_close_container);
}

}  // namespace

const DBus* DBus::Loaded() {
  // The library stays once loaded, as libraries do.
  static const std::unique_ptr<DBus> bus = [] {
    // A static's initializer runs once, even when threads race to it. A failure is kept too: later
    // calls return null without trying again.
    auto loaded = std::make_unique<DBus>();
    return Load(*loaded) ? std::move(loaded) : nullptr;
  }();
  return bus.get();
}

}  // namespace platform::posix
