// The desktop portal's chooser asked on a bus of the test's own: an error for an answer is no
// portal, and another chooser is asked; the window never waits on a request that was refused,
// and a portal slow to start is waited for.
#include <FL/Fl.H>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "listening.h"
#include "platform/fltk/portal.h"

namespace {

namespace fs = std::filesystem;

// Waits for `done`, up to `seconds`: a limit for a loaded machine, not a measure.
template <class Done>
bool WaitUntil(double seconds, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A bus that starts no services but the portal's `starter`, a shell script, where one is given:
// a name nobody owns, or a start that fails, gets the bus's own error. A starter that stays is
// a portal that has not yet taken its name.
class Bus {
 public:
  explicit Bus(const std::string& starter = "") {
    std::string pattern = (fs::temp_directory_path() / "dvrsetup-portal-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    address_ = "unix:path=" + folder_ + "/bus";
    std::string services;
    if (!starter.empty()) {
      fs::create_directory(folder_ + "/services");
      std::ofstream(folder_ + "/starter") << "#!/bin/sh\n" << starter << "\n";
      fs::permissions(folder_ + "/starter", fs::perms::owner_all);
      std::ofstream(folder_ + "/services/portal.service")
          << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" << folder_
          << "/starter\n";
      services = "<servicedir>" + folder_ + "/services</servicedir>";
    }
    std::ofstream(folder_ + "/bus.conf")
        << "<busconfig><type>session</type><listen>" << address_ << "</listen><auth>EXTERNAL</auth>"
        << services
        << "<policy context=\"default\">"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
           "</policy></busconfig>";
    daemon_ = fork();
    if (daemon_ == 0) {
      setpgid(0, 0);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string option = "--config-file=" + folder_ + "/bus.conf";
      execlp("dbus-daemon", "dbus-daemon", "--nofork", option.c_str(), nullptr);
      _exit(127);
    }
    setpgid(daemon_, daemon_);  // a group of its own either way, before it can be stopped
    WaitUntil(10, [this] { return testing_support::Listening(folder_ + "/bus"); });
  }
  ~Bus() {
    Stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  void Stop() {
    if (daemon_ > 0) {
      kill(-daemon_, SIGKILL);  // and what it started
      waitpid(daemon_, nullptr, 0);
      daemon_ = -1;
    }
  }
  const std::string& address() const { return address_; }

 private:
  std::string folder_, address_;
  pid_t daemon_ = -1;
};

// The portal's name on the bus, taken once `after` has passed, as a portal slow to start takes
// it. Each OpenFile is refused with `error`, or with none given answered with kFolder.
class FakePortal {
 public:
  static constexpr const char* kFolder = "/a chosen folder";
  explicit FakePortal(const std::string& address, std::string error = "",
                      std::chrono::seconds after = {})
      : error_(std::move(error)) {
    thread_ = std::thread([this, address, after] {
      const auto start = std::chrono::steady_clock::now() + after;
      while (!stop_ && std::chrono::steady_clock::now() < start) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!stop_) {
        Serve(address);
      }
    });
  }
  ~FakePortal() {
    stop_ = true;
    thread_.join();
  }
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;
  bool WaitForName() {
    return WaitUntil(10, [this] { return owned_ || failed_; }) && owned_;
  }
  int asked() const { return asked_; }

 private:
  void Serve(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (bus == nullptr || !dbus_bus_register(bus, &error) ||
        dbus_bus_request_name(bus, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                              &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
      failed_ = true;
    } else {
      owned_ = true;
    }
    while (owned_ && !stop_ && dbus_connection_read_write(bus, 50)) {
      while (DBusMessage* call = dbus_connection_pop_message(bus)) {
        if (dbus_message_is_method_call(call, "org.freedesktop.portal.FileChooser", "OpenFile")) {
          ++asked_;  // before the answer, which may be read at once
          Answer(bus, call);
        }
        dbus_message_unref(call);
      }
    }
    dbus_error_free(&error);
    if (bus != nullptr) {
      dbus_connection_close(bus);
      dbus_connection_unref(bus);
    }
  }

  // The request's handle, then its Response with the folder, to the caller alone.
  void Answer(DBusConnection* bus, DBusMessage* call) {
    if (!error_.empty()) {
      DBusMessage* refusal = dbus_message_new_error(call, error_.c_str(), "refused");
      dbus_connection_send(bus, refusal, nullptr);
      dbus_message_unref(refusal);
      return;
    }
    const char* handle = "/org/freedesktop/portal/desktop/request/fake/1";
    DBusMessage* reply = dbus_message_new_method_return(call);
    dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
    DBusMessage* response =
        dbus_message_new_signal(handle, "org.freedesktop.portal.Request", "Response");
    dbus_message_set_destination(response, dbus_message_get_sender(call));
    DBusMessageIter body, results, entry, value, uris;
    dbus_message_iter_init_append(response, &body);
    const dbus_uint32_t chosen = 0;
    dbus_message_iter_append_basic(&body, DBUS_TYPE_UINT32, &chosen);
    dbus_message_iter_open_container(&body, DBUS_TYPE_ARRAY, "{sv}", &results);
    dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    const char* key = "uris";
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &value);
    dbus_message_iter_open_container(&value, DBUS_TYPE_ARRAY, "s", &uris);
    const char* uri = "file:///a%20chosen%20folder";
    dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &uri);
    dbus_message_iter_close_container(&value, &uris);
    dbus_message_iter_close_container(&entry, &value);
    dbus_message_iter_close_container(&results, &entry);
    dbus_message_iter_close_container(&body, &results);
    dbus_connection_send(bus, response, nullptr);
    dbus_message_unref(response);
    dbus_connection_flush(bus);
  }

  std::string error_;
  std::atomic<bool> owned_ = false, failed_ = false, stop_ = false;
  std::atomic<int> asked_ = 0;
  std::thread thread_;
};

// The asker's connection to the bus, passed on through the test: it sees each error the bus
// sends the asker, and whether the asker has read all that was sent. An error ends the call it
// answers; once the asker has read one, what ends its request has come, or never will.
class Relay {
 public:
  explicit Relay(const std::string& busAddress) {
    std::string pattern = (fs::temp_directory_path() / "dvrsetup-relay-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    address_ = "unix:path=" + folder_ + "/relay";
    listener_ = Socket();
    const sockaddr_un at = Address(folder_ + "/relay");
    bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    listen(listener_, 1);
    const std::string bus = busAddress.substr(busAddress.find('=') + 1);
    thread_ = std::thread([this, bus] { Run(bus); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
    for (const int fd : {listener_, asker_, bus_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  const std::string& address() const { return address_; }
  // Whether the asker has read an error the bus sent it.
  bool ErrorRead() const { return errorRead_; }
  // Closes the asker's connection, as a bus that goes away does.
  void Close() { close_ = true; }

 private:
  static int Socket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }
  static sockaddr_un Address(const std::string& path) {
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path, path.c_str(), std::min(path.size() + 1, sizeof at.sun_path - 1));
    return at;
  }

  // Whether all of it was sent; a side gone raises no signal.
  static bool SendAll(int fd, const char* data, ssize_t n) {
    return send(fd, data, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
  }

  void Run(const std::string& bus) {
    pollfd waiting{listener_, POLLIN, 0};
    while (!stop_ && poll(&waiting, 1, 20) == 0) {
    }
    if (stop_ || (asker_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
      return;
    }
    bus_ = Socket();
    const sockaddr_un at = Address(bus);
    if (connect(bus_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) {
      Pass();
    }
    // Either side gone: the other too, as a bus closes a connection.
    shutdown(asker_, SHUT_RDWR);
    shutdown(bus_, SHUT_RDWR);
  }

  void Pass() {
    std::string toAsker;  // what the bus has sent and is not yet framed
    std::uint64_t sent = 0, errorEnd = 0;
    while (!stop_ && !close_) {
      pollfd both[] = {{asker_, POLLIN, 0}, {bus_, POLLIN, 0}};
      poll(both, 2, 20);
      char buffer[65536];
      if (both[0].revents != 0) {
        const ssize_t n = read(asker_, buffer, sizeof buffer);
        if (n <= 0 || !SendAll(bus_, buffer, n)) {
          break;
        }
      }
      if (both[1].revents != 0) {
        const ssize_t n = read(bus_, buffer, sizeof buffer);
        if (n <= 0 || !SendAll(asker_, buffer, n)) {
          break;
        }
        toAsker.append(buffer, static_cast<std::size_t>(n));
        sent += static_cast<std::uint64_t>(n);
        errorEnd = std::max(errorEnd, Frame(toAsker, sent));
      }
      // All that was sent, the error with it, has left the asker's socket: the asker has read it.
      int unread = 0;
      if (errorEnd > 0 && ioctl(asker_, SIOCOUTQ, &unread) == 0 && unread == 0) {
        errorRead_ = true;
      }
    }
  }

  // Takes the whole lines of the authentication and the whole messages from the front of
  // `stream`, whose end lies at `sent` in all that was sent; where the last error taken ends, or 0.
  static std::uint64_t Frame(std::string& stream, std::uint64_t sent) {
    std::uint64_t errorEnd = 0;
    for (;;) {
      std::size_t length = 0;
      if (!stream.empty() && stream[0] != 'l' && stream[0] != 'B') {
        const std::size_t line = stream.find("\r\n");
        if (line == std::string::npos) {
          break;
        }
        length = line + 2;
      } else if (stream.size() >= 16) {
        const auto number = [&stream](std::size_t at) {
          std::uint32_t n = 0;
          std::memcpy(&n, stream.data() + at, 4);
          return stream[0] == 'l' ? n : __builtin_bswap32(n);
        };
        const std::size_t fields = (number(12) + 7) / 8 * 8;
        length = 16 + fields + number(4);
        if (stream.size() < length) {
          break;
        }
        if (stream[1] == 3) {  // an error
          errorEnd = sent - stream.size() + length;
        }
      } else {
        break;
      }
      stream.erase(0, length);
    }
    return errorEnd;
  }

  std::string folder_, address_;
  int listener_ = -1, asker_ = -1, bus_ = -1;
  std::atomic<bool> stop_ = false, close_ = false, errorRead_ = false;
  std::thread thread_;
};

// A request taken as made would wait for the user's answer for good: the bus ends it after
// `seconds`, well after any answer has come, and the answer then says it was waited on. A refused
// request ends sooner: once the asker has read the refusal, its connection is closed, and an
// asker that still waits then answers as one whose user cancelled. `why` says which ended it.
class Limit {
 public:
  Limit(Bus& bus, double seconds)
      : bus_(bus),
        relay_(bus.address()),
        deadline_(std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(seconds))) {
    Fl::add_timeout(0.05, &Limit::Check, this);
  }
  ~Limit() { Fl::remove_timeout(&Limit::Check, this); }
  Limit(const Limit&) = delete;
  Limit& operator=(const Limit&) = delete;
  const std::string& address() const { return relay_.address(); }
  const std::string& why() const { return why_; }

 private:
  static void Check(void* data) {
    auto& limit = *static_cast<Limit*>(data);
    if (limit.relay_.ErrorRead()) {
      limit.why_ = "the asker had read the bus's error, which ends its request, and still waited";
      limit.relay_.Close();
    } else if (std::chrono::steady_clock::now() > limit.deadline_) {
      limit.why_ = "the bus was stopped at the limit";
      limit.bus_.Stop();
    } else {
      Fl::repeat_timeout(0.05, &Limit::Check, data);
    }
  }
  Bus& bus_;
  Relay relay_;
  std::chrono::steady_clock::time_point deadline_;
  std::string why_;
};

platform::fltk::PortalAnswer AskWithin(Bus& bus, double seconds, std::string* why = nullptr) {
  const Limit limit(bus, seconds);
  platform::fltk::PortalAnswer answer =
      platform::fltk::AskPortal(limit.address(), "Choose", "/", "");
  if (why != nullptr) {
    *why = limit.why();
  }
  return answer;
}

TEST(Portal, AnErrorForAnAnswerIsNoPortal) {
  ASSERT_EQ(std::system("command -v dbus-daemon >/dev/null"), 0)
      << "tools/setup.sh test installs dbus-daemon";
  const struct {
    const char* what;
    const char* starter;  // the portal's start on the bus, or none to start
    const char* error;    // the portal's, or none there: the bus's
  } cases[] = {
      {"no portal on the bus", "", nullptr},
      {"the portal fails to start", "exit 1", nullptr},
      {"the portal refuses", "", "org.freedesktop.portal.Error.Failed"},
      {"the portal has no chooser", "", "org.freedesktop.DBus.Error.UnknownMethod"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bus bus(c.starter);
    std::optional<FakePortal> portal;
    if (c.error != nullptr) {
      portal.emplace(bus.address(), c.error);
      ASSERT_TRUE(portal->WaitForName());
    }
    std::string why;
    const platform::fltk::PortalAnswer answer = AskWithin(bus, 30, &why);
    EXPECT_FALSE(answer.available) << why;
    EXPECT_FALSE(answer.folder.has_value());
    if (portal) {
      EXPECT_EQ(portal->asked(), 1);
    }
  }
}

// A portal takes its name only once its desktop's back end runs, which on a busy machine takes
// longer than a moment: the bus is starting it meanwhile, and its chooser is the one asked.
TEST(Portal, APortalSlowToStartIsWaitedFor) {
  Bus bus("exec sleep 120");
  const FakePortal portal(bus.address(), "", std::chrono::seconds(12));
  const platform::fltk::PortalAnswer answer = AskWithin(bus, 60);
  EXPECT_TRUE(answer.available);
  EXPECT_EQ(answer.folder, std::optional<std::string>(FakePortal::kFolder));
  EXPECT_EQ(portal.asked(), 1);
}

}  // namespace
