// libFuzzer target: any bytes, and a well-formed header around any signature and body in either
// byte order, must be read or refused, never more; what is read, the reader walks exactly as
// the checks did, and it reads back the same once written again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dbus_raw.h"
#include "platform/posix/dbus_wire.h"

namespace {

namespace wire = platform::posix::wire;

void Check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

// The length of the complete type at `at` of a signature known to be valid.
std::size_t TypeLength(std::string_view signature, std::size_t at) {
  const char c = signature[at];
  if (c == 'a') {
    return 1 + TypeLength(signature, at + 1);
  }
  if (c == '(' || c == '{') {
    std::size_t length = 1;
    while (signature[at + length] != ')' && signature[at + length] != '}') {
      length += TypeLength(signature, at + length);
    }
    return length + 1;
  }
  return 1;
}

bool Same(const wire::Message& a, const wire::Message& b) {
  return a.kind == b.kind && a.flags == b.flags && a.serial == b.serial &&
         a.replySerial == b.replySerial && a.path == b.path && a.interface == b.interface &&
         a.member == b.member && a.errorName == b.errorName && a.destination == b.destination &&
         a.sender == b.sender && a.signature == b.signature && a.body == b.body;
}

void Read(std::string_view bytes) {
  std::optional<wire::Message> message;
  std::size_t used = 0;
  try {
    message = wire::Unmarshal(bytes, used);
  } catch (const std::runtime_error&) {
    return;
  }
  if (!message) {
    return;
  }
  Check(used >= 16 && used <= bytes.size());
  // Less of it is a message still coming, not a broken one.
  try {
    std::size_t less = 0;
    Check(!wire::Unmarshal(bytes.substr(0, used - 1), less));
  } catch (const std::runtime_error&) {
    Check(false);
  }
  // The reader steps over each value where the checks did, and ends at the body's end.
  try {
    wire::Reader body(message->body);
    for (std::size_t at = 0; at < message->signature.size();) {
      const std::size_t length = TypeLength(message->signature, at);
      body.Skip(std::string_view(message->signature).substr(at, length));
      at += length;
    }
    Check(!body.Before(message->body.size()));
  } catch (const std::runtime_error&) {
    Check(false);
  }
  // Written again in this program's order, it reads the same.
  try {
    const std::string again = wire::Marshal(*message);
    std::size_t length = 0;
    const auto reread = wire::Unmarshal(again, length);
    Check(reread && length == again.size() && Same(*reread, *message));
  } catch (const std::runtime_error&) {
    Check(false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Read(input);
  if (size > 0) {
    // The first byte: the byte order, and how long the signature is that follows it; the rest
    // is the body, whatever it claims.
    const char order = (data[0] & 1) != 0 ? 'B' : 'l';
    const std::size_t signature = std::min<std::size_t>(data[0] >> 1, size - 1);
    Read(testing_support::RawCall(order, std::string(input.substr(1, signature)),
                                  std::string(input.substr(1 + signature))));
  }
  return 0;
}
