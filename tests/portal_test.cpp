// The desktop portal's chooser asked on a bus of the test's own: an error for an answer is no
// portal, and another chooser is asked; the window never waits on a request that was refused.
#include <FL/Fl.H>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

// A bus that starts no services: a name nobody owns gets the bus's own error.
class Bus {
 public:
  Bus() {
    std::string pattern = (fs::temp_directory_path() / "dvrsetup-portal-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    address_ = "unix:path=" + folder_ + "/bus";
    std::ofstream(folder_ + "/bus.conf")
        << "<busconfig><type>session</type><listen>" << address_
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
           "</policy></busconfig>";
    daemon_ = fork();
    if (daemon_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string option = "--config-file=" + folder_ + "/bus.conf";
      execlp("dbus-daemon", "dbus-daemon", "--nofork", option.c_str(), nullptr);
      _exit(127);
    }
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
      kill(daemon_, SIGKILL);
      waitpid(daemon_, nullptr, 0);
      daemon_ = -1;
    }
  }
  const std::string& address() const { return address_; }

 private:
  std::string folder_, address_;
  pid_t daemon_ = -1;
};

// The portal's name on the bus, answering every OpenFile with `error`.
class RefusingPortal {
 public:
  RefusingPortal(const std::string& address, std::string error) : error_(std::move(error)) {
    thread_ = std::thread([this, address] { Serve(address); });
  }
  ~RefusingPortal() {
    stop_ = true;
    thread_.join();
  }
  RefusingPortal(const RefusingPortal&) = delete;
  RefusingPortal& operator=(const RefusingPortal&) = delete;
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
          ++asked_;  // before the refusal, which may be read at once
          DBusMessage* refusal = dbus_message_new_error(call, error_.c_str(), "refused");
          dbus_connection_send(bus, refusal, nullptr);
          dbus_message_unref(refusal);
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

  std::string error_;
  std::atomic<bool> owned_ = false, failed_ = false, stop_ = false;
  std::atomic<int> asked_ = 0;
  std::thread thread_;
};

TEST(Portal, AnErrorForAnAnswerIsNoPortal) {
  ASSERT_EQ(std::system("command -v dbus-daemon >/dev/null"), 0)
      << "tools/setup.sh test installs dbus-daemon";
  const struct {
    const char* what;
    const char* error;  // the portal's, or none there: the bus's
  } cases[] = {
      {"no portal on the bus", nullptr},
      {"the portal refuses", "org.freedesktop.portal.Error.Failed"},
      {"the portal has no chooser", "org.freedesktop.DBus.Error.UnknownMethod"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bus bus;
    std::optional<RefusingPortal> portal;
    if (c.error != nullptr) {
      portal.emplace(bus.address(), c.error);
      ASSERT_TRUE(portal->WaitForName());
    }
    // A request taken as made would wait for the user's answer for good: the bus ends it, well
    // after any refusal has come, and the answer then says it was waited on.
    const auto stop = [](void* data) { static_cast<Bus*>(data)->Stop(); };
    Fl::add_timeout(30, stop, &bus);
    const platform::fltk::PortalAnswer answer =
        platform::fltk::AskPortal(bus.address(), "Choose", "/", "");
    Fl::remove_timeout(stop, &bus);
    EXPECT_FALSE(answer.available);
    EXPECT_FALSE(answer.folder.has_value());
    if (portal) {
      EXPECT_EQ(portal->asked(), 1);
    }
  }
}

}  // namespace
