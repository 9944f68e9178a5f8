#include "platform/fltk/folder_chooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/dbus.h"
#include "platform/sysutils.h"

namespace platform::fltk {

namespace {

using Bus = posix::DBus;

// The path of a file: URI, its escapes undone; empty for any other URI.
std::string PathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) {
    return {};
  }
  uri.remove_prefix(kScheme.size());
  if (uri.starts_with("localhost/")) {
    uri.remove_prefix(9);
  }
  if (!uri.starts_with('/')) {
    return {};  // another host's
  }
  const auto hex = [](char c) {
    const std::string_view digits = "0123456789abcdef";
    const std::size_t at = digits.find(static_cast<char>(c | 0x20));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
  };
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

// What the portal answered.
struct Answer {
  bool available = false;  // false: no portal here, another chooser is asked
  std::optional<std::string> folder;
};

// The desktop portal's FileChooser, asked over the session bus, with the window kept drawn
// (not answering input) meanwhile: the bus is read from the window's own loop when it has
// something to say.
class PortalRequest {
 public:
  explicit PortalRequest(const Bus& bus) : bus_(bus) {}
  ~PortalRequest() {
    if (watched_) {
      Fl::remove_fd(fd_);
    }
    if (connection_ != nullptr) {
      bus_.connection_close(connection_);
      bus_.connection_unref(connection_);
    }
  }

  Answer Ask(const std::string& title, const std::string& start, Fl_Window* parent) {
    DBusError error;
    bus_.error_init(&error);
    connection_ = bus_.bus_get_private(DBUS_BUS_SESSION, &error);
    bus_.error_free(&error);
    if (connection_ == nullptr) {
      return {};
    }
    bus_.set_exit_on_disconnect(connection_, FALSE);
    // The request's path is known before asking, so its answer cannot come before it is awaited.
    std::string sender = bus_.bus_get_unique_name(connection_);
    sender.erase(0, 1);
    for (char& c : sender) {
      c = c == '.' ? '_' : c;
    }
    const std::string token = "dvrsetup" + std::to_string(getpid());
    path_ = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    WatchResponse();

    DBusMessage* call =
        bus_.new_method_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                             "org.freedesktop.portal.FileChooser", "OpenFile");
    if (call == nullptr) {
      return {};
    }
    Append(call, title, start, token, parent);
    dbus_uint32_t serial = 0;
    const bool sent = bus_.send(connection_, call, &serial) != 0;
    bus_.message_unref(call);
    if (!sent || !Watch()) {
      return {};
    }
    bus_.flush(connection_);
    // The portal starts on the first call: its reply may take a moment, never long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!replied_ && std::chrono::steady_clock::now() < deadline) {
      Pump(serial);
      if (!replied_) {
        Fl::wait(0.1);
      }
    }
    if (!replied_ || !replyOk_) {
      return {};
    }
    // Then the user's answer, however long it takes.
    while (!responded_) {
      Pump(serial);
      if (!responded_ && Fl::wait(1e20) < 0) {
        break;
      }
    }
    return {true, folder_};
  }

 private:
  void Append(DBusMessage* call, const std::string& title, const std::string& start,
              const std::string& token, Fl_Window* parent) {
    char window[32] = "";
    if (parent != nullptr && parent->shown()) {
      std::snprintf(window, sizeof window, "x11:%lx", static_cast<unsigned long>(fl_xid(parent)));
    }
    DBusMessageIter args, options;
    bus_.iter_init_append(call, &args);
    String(&args, window);
    String(&args, title.c_str());
    bus_.iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    Option(&options, "handle_token", DBUS_TYPE_STRING,
           [&](DBusMessageIter* v) { String(v, token.c_str()); });
    const dbus_bool_t yes = TRUE;
    Option(&options, "directory", DBUS_TYPE_BOOLEAN,
           [&](DBusMessageIter* v) { bus_.iter_append_basic(v, DBUS_TYPE_BOOLEAN, &yes); });
    Option(&options, "modal", DBUS_TYPE_BOOLEAN,
           [&](DBusMessageIter* v) { bus_.iter_append_basic(v, DBUS_TYPE_BOOLEAN, &yes); });
    // The folder's bytes as they are, ended by a NUL, as the portal takes a path.
    DBusMessageIter entry, variant, bytes;
    bus_.iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    String(&entry, "current_folder");
    bus_.iter_open_container(&entry, DBUS_TYPE_VARIANT, "ay", &variant);
    bus_.iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes);
    for (std::size_t i = 0; i <= start.size(); ++i) {
      const unsigned char byte = i < start.size() ? static_cast<unsigned char>(start[i]) : 0;
      bus_.iter_append_basic(&bytes, DBUS_TYPE_BYTE, &byte);
    }
    bus_.iter_close_container(&variant, &bytes);
    bus_.iter_close_container(&entry, &variant);
    bus_.iter_close_container(&options, &entry);
    bus_.iter_close_container(&args, &options);
  }

  void String(DBusMessageIter* iter, const char* text) {
    bus_.iter_append_basic(iter, DBUS_TYPE_STRING, &text);
  }

  void Option(DBusMessageIter* options, const char* key, int type,
              const std::function<void(DBusMessageIter*)>& value) {
    const char signature[2] = {static_cast<char>(type), '\0'};
    DBusMessageIter entry, variant;
    bus_.iter_open_container(options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    String(&entry, key);
    bus_.iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    value(&variant);
    bus_.iter_close_container(&entry, &variant);
    bus_.iter_close_container(options, &entry);
  }

  // The answer comes as a signal on the request's path.
  void WatchResponse() {
    const std::string rule =
        "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" +
        path_ + "'";
    bus_.bus_add_match(connection_, rule.c_str(), nullptr);
  }

  // Waking the loop is all it takes: the pump reads what came.
  static void Wake(int /*fd*/, void* /*data*/) {}

  bool Watch() {
    int fd = -1;
    if (bus_.get_unix_fd(connection_, &fd) == 0 || fd < 0) {
      return false;
    }
    fd_ = fd;
    Fl::add_fd(fd_, FL_READ, &PortalRequest::Wake, nullptr);
    watched_ = true;
    return true;
  }

  // Reads what the bus has, without waiting, and takes the reply and the answer from it.
  void Pump(dbus_uint32_t serial) {
    if (bus_.read_write(connection_, 0) == 0) {
      replied_ = responded_ = true;  // the bus went away: as if cancelled
      return;
    }
    while (DBusMessage* message = bus_.pop_message(connection_)) {
      const int type = bus_.get_type(message);
      if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
          bus_.get_reply_serial(message) == serial) {
        replied_ = true;
        replyOk_ = type == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        DBusMessageIter iter;
        const char* handle = nullptr;
        if (replyOk_ && bus_.iter_init(message, &iter) != 0 &&
            bus_.iter_get_arg_type(&iter) == DBUS_TYPE_OBJECT_PATH) {
          bus_.iter_get_basic(&iter, &handle);
          if (handle != nullptr && path_ != handle) {
            // An older portal names the request its own way.
            path_ = handle;
            WatchResponse();
          }
        }
      } else if (bus_.is_signal(message, "org.freedesktop.portal.Request", "Response") != 0 &&
                 bus_.get_path(message) != nullptr && path_ == bus_.get_path(message)) {
        responded_ = true;
        folder_ = ResponseFolder(message);
      }
      bus_.message_unref(message);
    }
  }

  // Response(u response, a{sv} results): 0 with results["uris"], or the user cancelled.
  std::optional<std::string> ResponseFolder(DBusMessage* message) {
    DBusMessageIter iter;
    dbus_uint32_t response = 2;
    if (bus_.iter_init(message, &iter) == 0 || bus_.iter_get_arg_type(&iter) != DBUS_TYPE_UINT32) {
      return std::nullopt;
    }
    bus_.iter_get_basic(&iter, &response);
    if (response != 0 || bus_.iter_next(&iter) == 0 ||
        bus_.iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
      return std::nullopt;
    }
    DBusMessageIter entries;
    bus_.iter_recurse(&iter, &entries);
    for (; bus_.iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; bus_.iter_next(&entries)) {
      DBusMessageIter entry, variant, uris;
      bus_.iter_recurse(&entries, &entry);
      const char* key = nullptr;
      bus_.iter_get_basic(&entry, &key);
      if (key == nullptr || std::string_view(key) != "uris" || bus_.iter_next(&entry) == 0) {
        continue;
      }
      bus_.iter_recurse(&entry, &variant);
      if (bus_.iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) {
        continue;
      }
      bus_.iter_recurse(&variant, &uris);
      if (bus_.iter_get_arg_type(&uris) == DBUS_TYPE_STRING) {
        const char* uri = nullptr;
        bus_.iter_get_basic(&uris, &uri);
        std::string path = uri != nullptr ? PathOfUri(uri) : std::string();
        if (!path.empty()) {
          return path;
        }
      }
    }
    return std::nullopt;
  }

  const Bus& bus_;
  DBusConnection* connection_ = nullptr;
  std::string path_;
  int fd_ = -1;
  bool watched_ = false;
  bool replied_ = false, replyOk_ = false, responded_ = false;
  std::optional<std::string> folder_;
};

// Keeps the program's windows drawn but deaf while a chooser of another process is open.
class InputHeld {
 public:
  explicit InputHeld(Fl_Window* window) : window_(window) {
    if (window_ != nullptr) {
      window_->deactivate();
    }
  }
  ~InputHeld() {
    if (window_ != nullptr) {
      window_->activate();
    }
  }
  InputHeld(const InputHeld&) = delete;
  InputHeld& operator=(const InputHeld&) = delete;

 private:
  Fl_Window* window_;
};

}  // namespace

std::optional<std::string> ChooseFolder(const std::string& title, const std::string& start) {
  Fl_Window* parent = Fl::first_window();
  // The desktop's own chooser through its portal, where a session bus runs and a portal answers.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (const Bus* bus = address != nullptr && *address != '\0' ? Bus::Loaded() : nullptr) {
    InputHeld held(parent);
    Answer answer = PortalRequest(*bus).Ask(title, start, parent);
    if (answer.available) {
      return answer.folder;
    }
  }
  // GTK's chooser where the desktop has GTK (FLTK loads it on the first call), else FLTK's own.
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
  chooser.title(title.c_str());
  chooser.directory(start.c_str());
  switch (chooser.show()) {
    case 0:
      return std::string(chooser.filename());
    case 1:
      return std::nullopt;
    default:
      throw Exception(std::string("Cannot show the folder chooser: ") +
                      (chooser.errmsg() != nullptr ? chooser.errmsg() : "no reason given"));
  }
}

}  // namespace platform::fltk
