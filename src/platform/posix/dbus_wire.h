// The D-Bus wire format, the little of it this program speaks: messages written and read in
// little-endian order, each value aligned to its size from the message's start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix::wire {

enum class Kind : std::uint8_t { kMethodCall = 1, kMethodReturn = 2, kError = 3, kSignal = 4 };

// A message's body as it is written; the signature of what is at its top level follows along.
class Writer {
 public:
  Writer& Byte(std::uint8_t value);
  Writer& Bool(bool value);
  Writer& Int16(std::int16_t value);
  Writer& Int32(std::int32_t value);
  Writer& Uint32(std::uint32_t value);
  Writer& String(std::string_view text);
  Writer& Path(std::string_view path);
  Writer& Signature(std::string_view signature);
  // An array of elements of one signature ("(so)", "{sv}", "s"...); its length is known once
  // it is closed.
  Writer& OpenArray(std::string_view element);
  Writer& OpenStruct();  // a struct, or a dictionary entry in an array
  Writer& OpenVariant(std::string_view signature);
  Writer& Close();
  // An object on a bus, (so): its connection's name and its path.
  Writer& Object(std::string_view bus, std::string_view path) {
    return OpenStruct().String(bus).Path(path).Close();
  }

  const std::string& Bytes() const { return bytes_; }
  const std::string& TopSignature() const { return signature_; }

 private:
  struct Open {
    char type;
    std::size_t lengthAt = 0, start = 0;
  };
  void Align(std::size_t to);
  void Put(std::uint32_t value);
  void Note(std::string_view type);  // the signature at the top level
  std::string bytes_;
  std::string signature_;
  std::vector<Open> open_;
};

struct Message {
  Kind kind = Kind::kMethodCall;
  std::uint8_t flags = 0;
  std::uint32_t serial = 0;
  std::uint32_t replySerial = 0;
  std::string path, interface, member, errorName, destination, sender, signature;
  std::string body;
};

// A call of `member` on an object, its arguments what `arguments` holds.
Message MethodCall(std::string_view destination, std::string_view path, std::string_view interface,
                   std::string_view member, const Writer* arguments = nullptr);

// The whole message, header and body, ready to send.
std::string Marshal(const Message& message);

// The first message in `bytes`, and how many bytes it took; nothing while it has not all come.
// Throws std::runtime_error for bytes that are no message.
std::optional<Message> Unmarshal(std::string_view bytes, std::size_t& used);

// Reads a body, value by value, in the order its signature gives.
class Reader {
 public:
  explicit Reader(std::string_view body) : bytes_(body) {}
  std::uint8_t Byte();
  bool Bool();
  std::int32_t Int32();
  std::uint32_t Uint32();
  std::string String();  // a string or an object path
  std::string Signature();
  // An array's end: read elements while Before(end).
  std::size_t OpenArray(char firstOfElement);
  bool Before(std::size_t end) const { return at_ < end; }
  void OpenStruct() { Align(8); }
  // A variant's signature; its value follows.
  std::string OpenVariant() { return Signature(); }
  // Skips one complete value of `signature`'s first type.
  void Skip(std::string_view signature);

 private:
  void Align(std::size_t to);
  void Need(std::size_t bytes) const;
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace platform::posix::wire
