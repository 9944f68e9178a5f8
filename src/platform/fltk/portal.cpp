#include "platform/fltk/portal.h"

#include <FL/Fl.H>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/fltk/bus_connection.h"
#include "platform/posix/file_uri.h"

namespace platform::fltk {

namespace {

namespace wire = posix::wire;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";

// The desktop portal's FileChooser, asked over the session bus, with the window kept drawn
// (not answering input) meanwhile: the bus is read from the window's own loop when it has
// something to say.
class PortalRequest {
 public:
  PortalRequest() : bus_(nullptr, [this](const wire::Message& m) { Signal(m); }) {}

  PortalAnswer Ask(const std::string& address, const std::string& title, const std::string& start,
                   const std::string& parent) {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    if (!bus_.Open(address, [&] { Start(title, start, parent); })) {
      return {};
    }
    // The bus starts the portal and says when it runs, or why it does not; on a busy machine a
    // portal and its desktop's back end take their time, which the bus itself bounds. Once it
    // runs, its answer to the call comes at once.
    while (!replied_ && !bus_.Gone() && std::chrono::steady_clock::now() < deadline_) {
      Fl::wait(0.1);
    }
    if (!replied_ || !replyOk_) {
      return {};
    }
    // Then the user's answer, however long it takes; a bus gone meanwhile is a cancel.
    while (!responded_ && !bus_.Gone() && Fl::wait(1e20) >= 0) {
    }
    return {true, folder_};
  }

 private:
  // Once the bus has named the connection: a portal that runs is asked at once; else the bus
  // starts it, or says why it cannot (no portal here, or one that fails to start).
  void Start(const std::string& title, const std::string& start, const std::string& parent) {
    const auto ask = [this, title, start, parent] { Send(title, start, parent); };
    wire::Writer name;
    name.String(kPortal);
    const auto owned = [this, ask](const wire::Message& answer) {
      try {
        if (answer.kind == wire::Kind::kMethodReturn && answer.signature == "b" &&
            wire::Reader(answer.body).Bool()) {
          ask();
          return;
        }
      } catch (const std::runtime_error&) {
        // No answer to read: the bus is asked to start the portal.
      }
      wire::Writer args;
      args.String(kPortal).Uint32(0);
      const auto started = [this, ask](const wire::Message& reply) {
        if (reply.kind == wire::Kind::kMethodReturn) {
          ask();
        } else {
          Replied(reply);
        }
      };
      bus_.Call(BusCall("StartServiceByName", &args), started);
    };
    bus_.Call(BusCall("NameHasOwner", &name), owned);
  }

  static wire::Message BusCall(std::string_view member, const wire::Writer* args) {
    return wire::MethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            member, args);
  }

  // Once the portal runs: the request's path is known before asking, so its answer cannot come
  // before it is awaited.
  void Send(const std::string& title, const std::string& start, const std::string& parent) {
    std::string sender = bus_.Name();
    sender.erase(0, 1);
    for (char& c : sender) {
      c = c == '.' ? '_' : c;
    }
    const std::string token = "dvrsetup" + std::to_string(getpid());
    path_ = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    WatchResponse();

    wire::Writer args;
    args.String(parent).String(title).OpenArray("{sv}");
    args.OpenStruct().String("handle_token").OpenVariant("s").String(token).Close().Close();
    for (const char* option : {"directory", "modal"}) {
      args.OpenStruct().String(option).OpenVariant("b").Bool(true).Close().Close();
    }
    // The folder's bytes as they are, ended by a NUL, as the portal takes a path.
    args.OpenStruct().String("current_folder").OpenVariant("ay").OpenArray("y");
    for (const char byte : start) {
      args.Byte(static_cast<std::uint8_t>(byte));
    }
    args.Byte(0).Close().Close().Close();
    args.Close();
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bus_.Call(wire::MethodCall(kPortal, "/org/freedesktop/portal/desktop",
                               "org.freedesktop.portal.FileChooser", "OpenFile", &args),
              [this](const wire::Message& reply) { Replied(reply); });
  }

  // The answer comes as a signal on the request's path.
  void WatchResponse() {
    bus_.AddMatch(
        "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" +
        path_ + "'");
  }

  void Replied(const wire::Message& reply) {
    replied_ = true;
    replyOk_ = reply.kind == wire::Kind::kMethodReturn;
    try {
      if (replyOk_ && reply.signature == "o") {
        const std::string handle = wire::Reader(reply.body).String();
        if (handle != path_) {
          // An older portal names the request its own way.
          path_ = handle;
          WatchResponse();
        }
      }
    } catch (const std::runtime_error&) {
      // No handle given: the request's own path stands.
    }
  }

  void Signal(const wire::Message& message) {
    if (message.interface == "org.freedesktop.portal.Request" && message.member == "Response" &&
        message.path == path_) {
      responded_ = true;
      folder_ = ResponseFolder(message);
    }
  }

  // Response(u response, a{sv} results): 0 with results["uris"], or the user cancelled.
  static std::optional<std::string> ResponseFolder(const wire::Message& message) {
    if (message.signature != "ua{sv}") {
      return std::nullopt;
    }
    try {
      wire::Reader body(message.body);
      if (body.Uint32() != 0) {
        return std::nullopt;
      }
      for (const std::size_t end = body.OpenArray('{'); body.Before(end);) {
        body.OpenStruct();
        const std::string key = body.String();
        const std::string signature = body.OpenVariant();
        if (key != "uris" || signature != "as") {
          body.Skip(signature);
          continue;
        }
        const std::size_t uris = body.OpenArray('s');
        return body.Before(uris) ? posix::PathOfFileUri(body.String()) : std::nullopt;
      }
    } catch (const std::runtime_error&) {
      // An answer that is none: as if cancelled.
    }
    return std::nullopt;
  }

  BusConnection bus_;
  std::string path_;
  std::chrono::steady_clock::time_point deadline_;
  bool replied_ = false, replyOk_ = false, responded_ = false;
  std::optional<std::string> folder_;
};

}  // namespace

PortalAnswer AskPortal(const std::string& address, const std::string& title,
                       const std::string& start, const std::string& parent) {
  return PortalRequest().Ask(address, title, start, parent);
}

}  // namespace platform::fltk
