// The bus client's memory around one large message it sends: a bus of the bench's own in this
// process (a thread on a Unix socket) reads it as it comes; the message is sent, drained to the
// last byte, and the memory measured again.
//   bench_bus_send [MEGABYTES...]   each size in turn, in one process (8 unless told)
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/dbus_client.h"
#include "platform/posix/dbus_wire.h"

namespace {

namespace wire = platform::posix::wire;

// A field of /proc/self/status, in MiB.
double Status(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::atof(line.c_str() + field.size() + 1) / 1024;
    }
  }
  return -1;
}

struct Memory {
  double resident, held;  // MiB: resident, and what the allocator holds, in use or not
};

Memory Now() {
  const struct mallinfo2 info = mallinfo2();
  constexpr double kMiB = 1 << 20;
  return {Status("VmRSS"), static_cast<double>(info.arena + info.hblkhd) / kMiB};
}

// Answers the client's authentication and Hello, then reads and counts what it sends.
class Peer {
 public:
  explicit Peer(const std::string& path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener_, 1) != 0) {
      std::perror("bench bus");
      std::exit(1);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~Peer() {
    thread_.join();
    close(listener_);
  }
  std::atomic<std::size_t> read{0};  // bytes of messages after Hello

 private:
  void Serve() {
    const int fd = accept(listener_, nullptr, nullptr);
    std::string in;
    char chunk[1 << 16];
    const auto fill = [&] {
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        in.append(chunk, static_cast<std::size_t>(n));
      }
      return n > 0;
    };
    while (in.find("\r\n") == std::string::npos && fill()) {
    }
    const std::string ok = "OK 0123456789abcdef0123456789abcdef\r\n";
    send(fd, ok.data(), ok.size(), MSG_NOSIGNAL);
    while ((in.find("BEGIN\r\n") == std::string::npos || in.size() < in.find("BEGIN\r\n") + 23) &&
           fill()) {
    }
    in.erase(0, in.find("BEGIN\r\n") + 7);
    while ((in.size() < 16 || in.size() < wire::MessageLength(in)) && fill()) {
    }
    std::size_t used = 0;
    const auto hello = wire::Unmarshal(in, used);
    in.erase(0, used);
    wire::Writer name;
    name.String(":1.1");
    wire::Message reply;
    reply.kind = wire::Kind::kMethodReturn;
    reply.serial = 1;
    reply.replySerial = hello->serial;
    reply.signature = name.TopSignature();
    reply.body = name.Bytes();
    const std::string bytes = wire::Marshal(reply);
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    read += in.size();
    for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) {
      read += static_cast<std::size_t>(n);
    }
    close(fd);
  }
  int listener_ = -1;
  std::thread thread_;
};

// Pumps the client as a loop would, until `done`.
template <typename Done>
void PumpUntil(platform::posix::BusClient& client, Done done) {
  while (!done()) {
    pollfd watch{client.fd(), static_cast<short>(POLLIN | (client.WantsWrite() ? POLLOUT : 0)), 0};
    poll(&watch, 1, 100);
    if (!client.Pump()) {
      std::fprintf(stderr, "the bench's bus went away\n");
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) {
    sizes.push_back(8);
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("dvrsetup-send-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "bus").string();
  {
    Peer peer(path);
    platform::posix::BusClient client;
    bool ready = false;
    if (!client.Connect("unix:path=" + path, [&ready] { ready = true; })) {
      std::fprintf(stderr, "no bench bus\n");
      return 1;
    }
    PumpUntil(client, [&ready] { return ready; });
    std::printf("MiB sent     resident: before  peak  after    allocator holds: before  after\n");
    std::size_t sent = 0;
    for (const int megabytes : sizes) {
      const Memory before = Now();
      std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here
      {
        wire::Writer body;
        body.String(std::string(static_cast<std::size_t>(megabytes) << 20, 'x'));
        wire::Message signal;
        signal.kind = wire::Kind::kSignal;
        signal.path = "/a";
        signal.interface = "org.example.Bench";
        signal.member = "Big";
        signal.signature = body.TopSignature();
        sent += wire::Marshal(signal).size() + body.Bytes().size();  // the header, then the body
        signal.body = body.Bytes();
        client.Send(std::move(signal));
      }
      PumpUntil(client, [&] { return !client.WantsWrite() && peer.read == sent; });
      const double peak = Status("VmHWM");
      const Memory after = Now();
      std::printf("%8d %17.1f %5.1f %6.1f %24.1f %6.1f\n", megabytes, before.resident, peak,
                  after.resident, before.held, after.held);
    }
    client.Close();
  }
  std::filesystem::remove_all(folder);
  return 0;
}
