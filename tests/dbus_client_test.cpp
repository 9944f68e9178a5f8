// The program's own bus client against a real dbus-daemon: it says who it is, calls the bus,
// hears an error as an error, and knows when the bus has gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "fake_backend.h"
#include "platform/posix/dbus_client.h"

namespace {

using platform::posix::BusClient;
namespace wire = platform::posix::wire;

TEST(BusClient, FindsTheSocketOfAnAddress) {
  const struct {
    const char* address;
    std::string socket;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", "/run/user/1000/bus"},
      {"unix:abstract=/tmp/dbus-Xy,guid=0123456789abcdef", std::string(1, '\0') + "/tmp/dbus-Xy"},
      {"tcp:host=localhost,port=1;unix:path=/tmp/a%2cb%20c", "/tmp/a,b c"},
      {"unix:guid=1,path=/tmp/bus", "/tmp/bus"},
      {"unix:tmpdir=/tmp", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::posix::SocketOf(c.address), c.socket) << c.address;
  }
}

class RealBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v dbus-daemon >/dev/null"), 0)
        << "tools/setup.sh test installs dbus-daemon";
    address_ = "unix:path=" + folder_.path() + "/bus";
    daemon_ = fork();
    if (daemon_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string option = "--address=" + address_;
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", option.c_str(), nullptr);
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(folder_.path() + "/bus") &&
           std::chrono::steady_clock::now() < deadline) {
      usleep(10000);
    }
  }
  void TearDown() override { Stop(); }
  void Stop() {
    if (daemon_ > 0) {
      kill(daemon_, SIGKILL);
      waitpid(daemon_, nullptr, 0);
      daemon_ = -1;
    }
  }
  // Runs the client as a loop would, until `done` or the bus goes; false when the bus went.
  static bool Run(BusClient& client, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      pollfd watched = {client.fd(),
                        static_cast<short>(POLLIN | (client.WantsWrite() ? POLLOUT : 0)), 0};
      poll(&watched, 1, 100);
      if (!client.Pump()) {
        return false;
      }
    }
    return true;
  }

  testing_support::ScopedWorkingFolder folder_;
  std::string address_;
  pid_t daemon_ = -1;
};

TEST_F(RealBus, SaysHelloCallsTheBusAndHearsItsErrors) {
  BusClient client;
  bool ready = false;
  ASSERT_TRUE(client.Connect(address_, [&ready] { ready = true; }));
  ASSERT_TRUE(Run(client, [&ready] { return ready; }));
  ASSERT_TRUE(ready);
  EXPECT_EQ(client.Name().rfind(":1.", 0), 0u) << client.Name();

  const wire::Message list = wire::MethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ListNames");
  std::vector<std::string> names;
  bool listed = false;
  client.Call(list, [&](const wire::Message& reply) {
    listed = true;
    ASSERT_EQ(reply.signature, "as");
    wire::Reader body(reply.body);
    for (const std::size_t end = body.OpenArray('s'); body.Before(end);) {
      names.push_back(body.String());
    }
  });
  // A call with an argument, to a method the bus does not have.
  wire::Writer argument;
  argument.String("x");
  const wire::Message wrong = wire::MethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "NoSuchMethod", &argument);
  std::string error;
  client.Call(wrong, [&error](const wire::Message& reply) { error = reply.errorName; });
  ASSERT_TRUE(Run(client, [&] { return listed && !error.empty(); }));
  EXPECT_NE(std::find(names.begin(), names.end(), "org.freedesktop.DBus"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), client.Name()), names.end());
  EXPECT_EQ(error, "org.freedesktop.DBus.Error.UnknownMethod");

  Stop();
  EXPECT_FALSE(Run(client, [] { return false; })) << "the bus is gone";
}

TEST(BusClient, NoSocketNoConnection) {
  BusClient client;
  EXPECT_FALSE(client.Connect("unix:path=/nonexistent/bus", nullptr));
  EXPECT_FALSE(client.Connect("tcp:host=localhost,port=1", nullptr));
}

}  // namespace
