// The program's own bus client against a real dbus-daemon: it says who it is, calls the bus,
// hears an error as an error, and knows when the bus has gone; and against a bus of the test's
// own, which sends what a real one would not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "dbus_raw.h"
#include "fake_backend.h"
#include "listening.h"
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
    while (!testing_support::Listening(folder_.path() + "/bus") &&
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

// A bus of the test's own on a socket: it takes the client's EXTERNAL, names it, and then sends
// what the test gives it, well formed or not, and keeps what the client writes.
class FakeBus {
 public:
  explicit FakeBus(const std::string& path) : path_(path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
    EXPECT_EQ(bind(listener_, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
  }
  ~FakeBus() {
    for (const int fd : {peer_, listener_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  // Connects `client`, and runs it until the bus has named it.
  bool Greet(BusClient& client) {
    bool ready = false;
    if (!client.Connect("unix:path=" + path_, [&ready] { ready = true; })) {
      return false;
    }
    peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    const bool named = Run(client, [&] {
      if (!authenticated_ && got_.find("\r\n") != std::string::npos) {
        Send("OK 0123456789abcdef0123456789abcdef\r\n");
        authenticated_ = true;
      }
      const std::size_t begin = got_.find("BEGIN\r\n");
      if (begin != std::string::npos && read_ == 0) {
        read_ = begin + 7;
      }
      if (read_ != 0 && !hello_) {
        const std::vector<wire::Message> said = Messages();
        if (!said.empty()) {
          hello_ = true;
          testing_support::RawBytes name;
          name.Str(":1.9");
          Send(testing_support::RawMessage('l', 2, 1, {{5, 'u', "", said[0].serial}, {8, 'g', "s"}},
                                           name.bytes));
        }
      }
      return ready;
    });
    return named;
  }
  // Runs the client as a loop would, and reads what it writes, until `done`; false when the
  // client closed the connection.
  bool Run(BusClient& client, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      pollfd watched[2] = {
          {client.fd(), static_cast<short>(POLLIN | (client.WantsWrite() ? POLLOUT : 0)), 0},
          {peer_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0}};
      poll(watched, 2, 50);
      Exchange();
      if (!client.Pump()) {
        Exchange();
        return false;
      }
    }
    return done();
  }
  void Send(std::string_view bytes) { out_ += bytes; }
  bool Sent() const { return out_.empty(); }
  // The messages the client has written since its greeting.
  std::vector<wire::Message> Messages() {
    std::vector<wire::Message> messages;
    std::size_t at = read_, used = 0;
    while (auto message = wire::Unmarshal(std::string_view(got_).substr(at), used)) {
      messages.push_back(std::move(*message));
      at += used;
    }
    if (hello_) {
      messages.erase(messages.begin());
    }
    return messages;
  }
  // Whether the client has closed its end.
  bool Closed() const { return closed_; }

 private:
  void Exchange() {
    while (!out_.empty()) {
      const ssize_t sent = send(peer_, out_.data(), out_.size(), MSG_NOSIGNAL);
      if (sent <= 0) {
        break;
      }
      out_.erase(0, static_cast<std::size_t>(sent));
    }
    char buffer[4096];
    for (ssize_t n; (n = recv(peer_, buffer, sizeof buffer, 0)) != 0;) {
      if (n < 0) {
        return;
      }
      got_.append(buffer, static_cast<std::size_t>(n));
    }
    closed_ = true;
  }

  std::string path_;
  int listener_ = -1, peer_ = -1;
  std::string got_, out_;
  std::size_t read_ = 0;
  bool authenticated_ = false, hello_ = false, closed_ = false;
};

wire::Message Ask(const char* member) {
  return wire::MethodCall("org.example.Peer", "/a", "org.example.Peer", member);
}

// Several calls wait at once; each answer goes to the call whose serial it names, in whatever
// order the answers come.
TEST(BusClient, AnAnswerGoesToTheCallItAnswers) {
  testing_support::ScopedWorkingFolder folder;
  FakeBus bus(folder.path() + "/bus");
  BusClient client;
  ASSERT_TRUE(bus.Greet(client));
  std::map<std::string, std::string> answered;
  for (const char* member : {"First", "Second", "Third"}) {
    client.Call(Ask(member), [&answered, member](const wire::Message& reply) {
      answered[member] = wire::Reader(reply.body).String();
    });
  }
  std::vector<wire::Message> calls;
  ASSERT_TRUE(bus.Run(client, [&] { return (calls = bus.Messages()).size() == 3; }));
  for (const std::size_t i : {2, 0, 1}) {
    testing_support::RawBytes body(i == 0 ? 'B' : 'l');
    body.Str("for " + calls[i].member);
    bus.Send(testing_support::RawMessage(i == 0 ? 'B' : 'l', 2, 10 + static_cast<std::uint32_t>(i),
                                         {{5, 'u', "", calls[i].serial}, {8, 'g', "s"}},
                                         body.bytes));
  }
  ASSERT_TRUE(bus.Run(client, [&] { return answered.size() == 3; }));
  EXPECT_EQ(answered,
            (std::map<std::string, std::string>{
                {"First", "for First"}, {"Second", "for Second"}, {"Third", "for Third"}}));
}

// What a bus sends: a call in either byte order is taken, a message is taken once it has all
// come, and one that breaks the rules closes the connection, so that its peers hear at once
// that this one is gone; a call that waited then hears nothing.
TEST(BusClient, ClosesABusThatBreaksTheRules) {
  namespace raw = testing_support;
  raw::RawBytes little('l'), big('B'), wrong('l');
  little.Str("hello").U32(1);
  big.Str("hello").U32(1);
  wrong.Str("hello").U32(2);
  const std::string call = raw::RawCall('l', "sb", little.bytes);
  raw::RawBytes huge('l');
  huge.Byte('l').Byte(1).Byte(0).Byte(1).U32((1u << 27) + 1).U32(3).U32(0);
  const struct {
    const char* what;
    std::string first, then;
    bool closed;
  } cases[] = {
      {"a little-endian call", call, "", false},
      {"a big-endian call", raw::RawCall('B', "sb", big.bytes), "", false},
      {"half a call, then the rest", call.substr(0, 30), call.substr(30), false},
      {"a call over the limit", huge.bytes, "", true},
      {"a boolean of 2", raw::RawCall('l', "sb", wrong.bytes), "", true},
      {"a body longer than it says", raw::RawCall('l', "s", little.bytes), "", true},
      {"no message at all", std::string(16, 'x'), "", true},
  };
  for (const auto& c : cases) {
    testing_support::ScopedWorkingFolder folder;
    FakeBus bus(folder.path() + "/bus");
    BusClient client;
    std::vector<std::string> heard;
    client.OnCall([&heard](const wire::Message& m) {
      wire::Reader body(m.body);
      const std::string text = body.String();
      heard.push_back(m.member + " " + text + (body.Bool() ? " true" : " false"));
    });
    ASSERT_TRUE(bus.Greet(client)) << c.what;
    bool answered = false;
    client.Call(Ask("Waiting"), [&answered](const wire::Message&) { answered = true; });
    bus.Send(c.first);
    if (c.closed) {
      EXPECT_FALSE(bus.Run(client, [] { return false; })) << c.what;
      EXPECT_TRUE(bus.Closed()) << c.what;
      EXPECT_LT(client.fd(), 0) << c.what;
      EXPECT_TRUE(heard.empty()) << c.what;
      // A call made on the closed connection keeps nothing of its handler's: no answer comes.
      const auto held = std::make_shared<int>(0);
      client.Call(Ask("Later"), [held](const wire::Message&) {});
      EXPECT_EQ(held.use_count(), 1) << c.what;
      continue;
    }
    if (!c.then.empty()) {
      // The first half has come, and nothing is taken of it.
      ASSERT_TRUE(bus.Run(client, [&bus] { return bus.Sent(); })) << c.what;
      ASSERT_TRUE(client.Pump()) << c.what;
      EXPECT_TRUE(heard.empty()) << c.what;
      bus.Send(c.then);
    }
    EXPECT_TRUE(bus.Run(client, [&heard] { return !heard.empty(); })) << c.what;
    EXPECT_EQ(heard, std::vector<std::string>{"Poke hello true"}) << c.what;
    EXPECT_FALSE(bus.Closed()) << c.what;
    EXPECT_FALSE(answered) << c.what;
  }
}

// A bus that stops reading what the program sends it is let go once it is 64 MiB behind, before
// the program's memory grows without end; until then the program waits for it.
TEST(BusClient, LetsGoOfABusThatStopsReading) {
  testing_support::ScopedWorkingFolder folder;
  FakeBus bus(folder.path() + "/bus");
  BusClient client;
  ASSERT_TRUE(bus.Greet(client));
  wire::Writer megabyte;
  megabyte.String(std::string(1 << 20, 'x'));
  int sent = 0;
  bool open = true;
  for (; sent < 80 && open; ++sent) {
    client.Send(wire::MethodCall("org.example.Peer", "/a", "org.example.Peer", "Take", &megabyte));
    open = client.Pump();
  }
  EXPECT_FALSE(open);
  // What the socket took, and the 64 MiB that waited.
  EXPECT_GT(sent, 64);
}

}  // namespace
