#include "platform/posix/dbus_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace platform::posix {

namespace {

constexpr std::size_t kShare = 1 << 20;         // bytes read in one go
constexpr std::size_t kUsualBuffer = 64 << 10;  // what a buffer shrinks back to
// A bus this far behind in reading what was sent to it has stopped reading: the program's memory
// would grow without end for it.
constexpr std::size_t kMaxUnread = std::size_t{64} << 20;
constexpr std::size_t kTrimAfter = 1 << 20;  // a message after which memory goes back

int Hex(char c) {
  const std::string_view digits = "0123456789abcdef";
  const std::size_t at = digits.find(static_cast<char>(c | 0x20));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// A value of an address, its %XX escapes undone.
std::string Unescaped(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && Hex(value[i + 1]) >= 0 &&
        Hex(value[i + 2]) >= 0) {
      text += static_cast<char>(Hex(value[i + 1]) * 16 + Hex(value[i + 2]));
      i += 2;
    } else {
      text += value[i];
    }
  }
  return text;
}

}  // namespace

std::string SocketOf(std::string_view address) {
  // Addresses to try in turn, separated by ';'.
  while (!address.empty()) {
    const std::size_t end = address.find(';');
    std::string_view one = address.substr(0, end);
    address = end == std::string_view::npos ? std::string_view() : address.substr(end + 1);
    if (!one.starts_with("unix:")) {
      continue;
    }
    one.remove_prefix(5);
    while (!one.empty()) {
      const std::size_t comma = one.find(',');
      const std::string_view pair = one.substr(0, comma);
      one = comma == std::string_view::npos ? std::string_view() : one.substr(comma + 1);
      if (pair.starts_with("path=")) {
        return Unescaped(pair.substr(5));
      }
      if (pair.starts_with("abstract=")) {
        return std::string(1, '\0') + Unescaped(pair.substr(9));
      }
    }
  }
  return {};
}

BusClient::~BusClient() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool BusClient::Connect(std::string_view address, std::function<void()> ready) {
  const std::string path = SocketOf(address);
  sockaddr_un where{};
  if (path.empty() || path.size() >= sizeof where.sun_path) {
    return false;
  }
  where.sun_family = AF_UNIX;
  std::memcpy(where.sun_path, path.data(), path.size());
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                             (path[0] == '\0' ? 0 : 1));
  // A local socket connects at once, or says why not.
  if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
    return false;
  }
  // EXTERNAL: the kernel vouches for the user; the number goes in hex of its decimal digits.
  std::string uid = std::to_string(geteuid()), hex;
  for (const char c : uid) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[(c >> 4) & 0xF];
    hex += digits[c & 0xF];
  }
  out_ = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
  wire::Message hello = wire::MethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "Hello");
  Call(std::move(hello), [this, ready = std::move(ready)](const wire::Message& reply) {
    if (reply.kind != wire::Kind::kMethodReturn) {
      return;
    }
    wire::Reader body(reply.body);
    name_ = body.String();
    if (ready) {
      ready();
    }
  });
  return true;
}

void BusClient::Queue(wire::Message& message) {
  message.serial = ++serial_;
  if (fd_ < 0) {
    return;  // closed: nobody to tell
  }
  const std::string bytes = wire::Marshal(message);
  bigSent_ = bigSent_ || bytes.size() > kTrimAfter;
  (authenticated_ ? out_ : pending_) += bytes;
}

void BusClient::Send(wire::Message message) {
  Queue(message);
}

void BusClient::Call(wire::Message message, Handler reply) {
  Queue(message);
  if (fd_ >= 0) {
    replies_[message.serial] = std::move(reply);  // else none comes, and what it holds goes now
  }
}

// The server's lines until it says OK; false when it refuses.
bool BusClient::Authenticating() {
  const std::size_t end = in_.find("\r\n");
  if (end == std::string::npos) {
    return true;
  }
  const std::string line = in_.substr(0, end);
  in_.erase(0, end + 2);
  if (!line.starts_with("OK ")) {
    return false;
  }
  authenticated_ = true;
  out_ += "BEGIN\r\n" + std::exchange(pending_, {});
  return true;
}

// What the socket takes of out_ now; false when it is broken, or its reader has stopped.
bool BusClient::Write() {
  while (!out_.empty()) {
    const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      const bool later = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      return later && out_.size() <= kMaxUnread;
    }
    out_.erase(0, static_cast<std::size_t>(sent));
  }
  return true;
}

void BusClient::Dispatch(const wire::Message& message) {
  if (message.kind == wire::Kind::kMethodReturn || message.kind == wire::Kind::kError) {
    const auto waiting = replies_.find(message.replySerial);
    if (waiting != replies_.end()) {
      Handler handler = std::move(waiting->second);
      replies_.erase(waiting);
      if (handler) {
        handler(message);
      }
    }
  } else if (message.kind == wire::Kind::kMethodCall && calls_) {
    calls_(message);
  } else if (message.kind == wire::Kind::kSignal && signals_) {
    signals_(message);
  }
}

// A big message's buffers go back to their usual size, and what the allocator holds of them to
// the system: one read at once, one sent once the socket has taken it all.
void BusClient::Shrink() {
  for (std::string* buffer : {&in_, &out_}) {
    if (buffer->capacity() > 2 * kUsualBuffer && buffer->size() <= kUsualBuffer) {
      buffer->shrink_to_fit();
    }
  }
  const bool sent = bigSent_ && out_.size() <= kUsualBuffer && pending_.empty();
#ifdef __GLIBC__
  if (bigRead_ || sent) {
    malloc_trim(0);
  }
#endif
  bigRead_ = false;
  bigSent_ = bigSent_ && !sent;
}

bool BusClient::Pump() {
  if (fd_ < 0) {
    return false;
  }
  if (!Write()) {
    Close();
    return false;
  }
  // A share of what has come: a bus sending without end does not keep the loop from the rest.
  for (std::size_t got = 0; got < kShare;) {
    // A chunk at a time, or the rest of a large message that has said how large it is, into
    // in_ itself, made as large as that message once.
    std::size_t want = kUsualBuffer;
    if (in_.size() - read_ >= 16 && authenticated_) {
      try {
        const std::size_t whole = wire::MessageLength(std::string_view(in_).substr(read_));
        if (read_ == 0 && whole > in_.capacity()) {
          in_.reserve(whole);
        }
        const std::size_t have = in_.size() - read_;
        want = std::max(want, std::min(whole > have ? whole - have : 0, kShare - got));
      } catch (const std::runtime_error&) {
        Close();
        return false;
      }
    }
    const std::size_t before = in_.size();
    in_.resize(before + want);
    const ssize_t n = recv(fd_, in_.data() + before, in_.size() - before, 0);
    in_.resize(before + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Close();
      return false;  // the bus went away
    }
    if (n < 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (!authenticated_) {
    if (!Authenticating()) {
      Close();
      return false;  // refused
    }
    if (!authenticated_) {
      return true;  // no answer yet
    }
  }
  try {
    while (in_.size() - read_ >= 16) {
      const std::size_t length = wire::MessageLength(std::string_view(in_).substr(read_));
      if (in_.size() - read_ < length) {
        break;
      }
      bigRead_ = bigRead_ || length > kTrimAfter;
      wire::Message message;
      if (read_ == 0 && length == in_.size()) {
        message = wire::Decode(std::exchange(in_, {}));  // the buffer becomes the body
      } else {
        message = wire::Decode(in_.substr(read_, length));
        read_ += length;
      }
      Dispatch(message);
      if (fd_ < 0) {
        return false;  // closed by a handler
      }
    }
  } catch (const std::runtime_error&) {
    Close();
    return false;  // no bus speaks like that: let it go
  }
  in_.erase(0, read_);
  read_ = 0;
  // What handlers sent meanwhile goes out now, as far as the socket takes it.
  if (!Write()) {
    Close();
    return false;
  }
  Shrink();
  return true;
}

void BusClient::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  authenticated_ = false;
  name_.clear();
  replies_.clear();
  in_ = {};
  out_ = {};
  pending_ = {};
  read_ = 0;
  // A bus that stopped reading may leave a large message behind.
  [[maybe_unused]] const bool big = bigRead_ || bigSent_;
  bigRead_ = bigSent_ = false;
#ifdef __GLIBC__
  if (big) {
    malloc_trim(0);
  }
#endif
}

}  // namespace platform::posix
