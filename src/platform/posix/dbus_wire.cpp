/*
 * Writes and reads D-Bus messages as little-endian bytes. Writer appends values with their
 * padding, keeps a stack of open containers and gathers the top level's signature, so a finished
 * body and its signature can go into a Message together. Marshal builds the header with a Writer
 * of its own and sets the body behind it; Unmarshal takes that layout apart with a Reader once the
 * whole message is there. A Reader holds one offset that moves forward with every value read. Both
 * count alignment from their own first byte, which must therefore lie on a multiple of 8 in the
 * message.
 */
#include "platform/posix/dbus_wire.h"

#include <stdexcept>

namespace platform::posix::wire {

namespace {

// Strings, paths and arrays fall to 4 because they begin with a 32-bit length; a signature or a
// variant begins with a one-byte length and needs no padding. Structs and dictionary entries take
// 8 whatever they hold.
std::size_t AlignmentOf(char type) {
  switch (type) {
    case 'y':
    case 'g':
    case 'v':
      return 1;
    case 'n':
    case 'q':
      return 2;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
      return 8;
    default:
      return 4;  // b i u s o a h
  }
}

// How long the complete type at `at` of a signature is: "a{sv}" is 5, "(so)" 4, "s" 1.
std::size_t CompleteType(std::string_view signature, std::size_t at) {
  if (at >= signature.size()) {
    throw std::runtime_error("a signature ends inside a type");
  }
  const char c = signature[at];
  if (c == 'a') {
    return 1 + CompleteType(signature, at + 1);
  }
  if (c == '(' || c == '{') {
    const char close = c == '(' ? ')' : '}';
    std::size_t length = 1;
    // `length` counts the opening bracket and the members passed so far: in "(so)" it goes 1, 2, 3
    // and stops at the bracket, which the return adds to make 4.
    while (at + length < signature.size() && signature[at + length] != close) {
      length += CompleteType(signature, at + length);
    }
    if (at + length >= signature.size()) {
      throw std::runtime_error("a signature's container is not closed");
    }
    return length + 1;
  }
  return 1;
}

constexpr std::uint8_t kPath = 1, kInterface = 2, kMember = 3, kErrorName = 4, kReplySerial = 5,
                       kDestination = 6, kSender = 7, kSignature = 8;

}  // namespace

// Counts from the writer's first byte. That holds for a body too, since Marshal pads the header to
// a multiple of 8 before it.
void Writer::Align(std::size_t to) {
  while (bytes_.size() % to != 0) {
    bytes_.push_back('\0');
  }
}

// Shifting gives the same order on any host: 0x01020304 goes out as 04 03 02 01. The caller aligns
// first.
void Writer::Put(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// Structs let their members through, so a struct of a string and a path adds "(", "s", "o" and ")"
// in turn. Containers must be noted before they are pushed on open_, or an array would silence its
// own "a(so)".
void Writer::Note(std::string_view type) {
  for (const Open& open : open_) {
    if (open.type != '(') {
      return;  // inside an array or a variant, whose signature says it already
    }
  }
  signature_ += type;
}

Writer& Writer::Byte(std::uint8_t value) {
  Note("y");
  bytes_.push_back(static_cast<char>(value));
  return *this;
}

Writer& Writer::Bool(bool value) {
  Note("b");
  Align(4);
  Put(value ? 1 : 0);
  return *this;
}

Writer& Writer::Int16(std::int16_t value) {
  Note("n");
  Align(2);
  // Unsigned, so that the shift below brings down plain bits: -2 becomes 0xFFFE and is written FE
  // FF.
  const auto bits = static_cast<std::uint16_t>(value);
  bytes_.push_back(static_cast<char>(bits & 0xFF));
  bytes_.push_back(static_cast<char>(bits >> 8));
  return *this;
}

Writer& Writer::Int32(std::int32_t value) {
  Note("i");
  Align(4);
  Put(static_cast<std::uint32_t>(value));
  return *this;
}

Writer& Writer::Uint32(std::uint32_t value) {
  Note("u");
  Align(4);
  Put(value);
  return *this;
}

Writer& Writer::String(std::string_view text) {
  Note("s");
  Align(4);
  Put(static_cast<std::uint32_t>(text.size()));
  bytes_.append(text).push_back('\0');
  return *this;
}

Writer& Writer::Path(std::string_view path) {
  Note("o");
  Align(4);
  Put(static_cast<std::uint32_t>(path.size()));
  bytes_.append(path).push_back('\0');
  return *this;
}

Writer& Writer::Signature(std::string_view signature) {
  Note("g");
  bytes_.push_back(static_cast<char>(signature.size()));
  bytes_.append(signature).push_back('\0');
  return *this;
}

Writer& Writer::OpenArray(std::string_view element) {
  Note(std::string("a") + std::string(element));
  Align(4);
  Open open{'a'};
  // An offset, not a pointer, since bytes_ may move as it grows. Close() writes the real length
  // over the zero put here.
  open.lengthAt = bytes_.size();
  Put(0);
  // The padding to the first element is no part of the array's length.
  Align(element.empty() ? 1 : AlignmentOf(element[0]));
  open.start = bytes_.size();
  open_.push_back(open);
  return *this;
}

Writer& Writer::OpenStruct() {
  Note("(");
  Align(8);
  open_.push_back({'('});
  return *this;
}

Writer& Writer::OpenVariant(std::string_view signature) {
  Note("v");
  bytes_.push_back(static_cast<char>(signature.size()));
  bytes_.append(signature).push_back('\0');
  open_.push_back({'v'});
  return *this;
}

// Closes the innermost container, so calls nest like brackets. Only an array has bytes to mend:
// its length runs from the first element to here, with the padding between elements but not that
// before the first.
Writer& Writer::Close() {
  if (open_.empty()) {
    throw std::logic_error("nothing to close");
  }
  const Open open = open_.back();
  open_.pop_back();
  if (open.type == 'a') {
    const auto length = static_cast<std::uint32_t>(bytes_.size() - open.start);
    for (int i = 0; i < 4; ++i) {
      bytes_[open.lengthAt + static_cast<std::size_t>(i)] =
          static_cast<char>((length >> (8 * i)) & 0xFF);
    }
  } else if (open.type == '(') {
    Note(")");
  }
  return *this;
}

// Without arguments the signature and body stay empty, and Marshal then writes no signature field
// and a body length of 0. The serial is left at 0, which D-Bus does not allow in a message, so the
// caller has to set one.
Message MethodCall(std::string_view destination, std::string_view path, std::string_view interface,
                   std::string_view member, const Writer* arguments) {
  Message call;
  call.destination = destination;
  call.path = path;
  call.interface = interface;
  call.member = member;
  if (arguments != nullptr) {
    call.signature = arguments->TopSignature();
    call.body = arguments->Bytes();
  }
  return call;
}

std::string Marshal(const Message& message) {
  Writer header;
  header.Byte('l')
      .Byte(static_cast<std::uint8_t>(message.kind))
      .Byte(message.flags)
      .Byte(1)
      .Uint32(static_cast<std::uint32_t>(message.body.size()))
      .Uint32(message.serial)
      .OpenArray("(yv)");
  // Writes one header field, a struct of a code and a variant, and leaves an empty one out
  // altogether. The signature's first letter picks the writing method, so the variant's value
  // matches what it announces.
  const auto field = [&header](std::uint8_t code, const char* signature, const std::string& text) {
    if (text.empty()) {
      return;
    }
    header.OpenStruct().Byte(code).OpenVariant(signature);
    if (signature[0] == 'o') {
      header.Path(text);
    } else if (signature[0] == 'g') {
      header.Signature(text);
    } else {
      header.String(text);
    }
    header.Close().Close();
  };
  field(kPath, "o", message.path);
  field(kInterface, "s", message.interface);
  field(kMember, "s", message.member);
  field(kErrorName, "s", message.errorName);
  if (message.replySerial != 0) {
    header.OpenStruct()
        .Byte(kReplySerial)
        .OpenVariant("u")
        .Uint32(message.replySerial)
        .Close()
        .Close();
  }
  field(kDestination, "s", message.destination);
  field(kSender, "s", message.sender);
  field(kSignature, "g", message.signature);
  // Closed before the padding below, which is no part of the fields' length. With a path of "/"
  // alone the fields take bytes 16 to 25, the length is 10, and six zeros bring the body to 32.
  header.Close();
  std::string bytes = header.Bytes();
  while (bytes.size() % 8 != 0) {
    bytes.push_back('\0');
  }
  return bytes + message.body;
}

std::optional<Message> Unmarshal(std::string_view bytes, std::size_t& used) {
  // The fixed part is 16 bytes: four single bytes, the body's length, the serial and the fields'
  // length. Until these have come the total cannot be known; `used` is left untouched whenever
  // nothing is returned.
  if (bytes.size() < 16) {
    return std::nullopt;
  }
  if (bytes[0] != 'l' || bytes[3] != 1) {
    throw std::runtime_error("not a little-endian D-Bus message of version 1");
  }
  Reader fixed(bytes.substr(0, 16));
  fixed.Uint32();  // the first four bytes
  const std::uint32_t bodyLength = fixed.Uint32();
  Message message;
  message.kind = static_cast<Kind>(bytes[1]);
  message.flags = static_cast<std::uint8_t>(bytes[2]);
  message.serial = fixed.Uint32();
  const std::uint32_t fieldsLength = fixed.Uint32();
  // Rounds the end of the fields up to a multiple of 8: for 10 bytes of fields, (16 + 10 + 7) / 8
  // * 8 is 32.
  const std::size_t bodyStart = (16 + static_cast<std::size_t>(fieldsLength) + 7) / 8 * 8;
  const std::size_t total = bodyStart + bodyLength;
  // Tested before the wait for more bytes, so that an absurd length throws at once instead of
  // having the caller gather up to it.
  if (fieldsLength > (1u << 26) || bodyLength > (1u << 27)) {
    throw std::runtime_error("a message too long");
  }
  if (bytes.size() < total) {
    return std::nullopt;
  }
  // Starts at the message's first byte to keep the alignment right, and ends with the fields, so
  // that no field can be read out of the body.
  Reader fields(bytes.substr(0, 16 + fieldsLength));
  for (int i = 0; i < 3; ++i) {
    fields.Uint32();  // to the fields' array
  }
  const std::size_t end = fields.OpenArray('(');
  while (fields.Before(end)) {
    fields.OpenStruct();
    const std::uint8_t code = fields.Byte();
    const std::string signature = fields.OpenVariant();
    // Code and type are both looked at, since the type decides how many bytes to take. A field
    // with an unknown code or an unexpected type is still read past, which leaves the offset at
    // the next one.
    if (code == kReplySerial && signature == "u") {
      message.replySerial = fields.Uint32();
    } else if (signature == "s" || signature == "o") {
      std::string text = fields.String();
      switch (code) {
        case kPath:
          message.path = std::move(text);
          break;
        case kInterface:
          message.interface = std::move(text);
          break;
        case kMember:
          message.member = std::move(text);
          break;
        case kErrorName:
          message.errorName = std::move(text);
          break;
        case kDestination:
          message.destination = std::move(text);
          break;
        case kSender:
          message.sender = std::move(text);
          break;
        default:
          break;
      }
    } else if (code == kSignature && signature == "g") {
      message.signature = fields.Signature();
    } else {
      fields.Skip(signature);
    }
  }
  message.body = std::string(bytes.substr(bodyStart, bodyLength));
  // `bytes` may go on with the next message; the caller drops this many to reach it.
  used = total;
  return message;
}

void Reader::Align(std::size_t to) {
  // Rounds up: from 5 to a multiple of 8 gives (5 + 7) / 8 * 8 = 8. Need(0) then throws if the
  // padding led past the end; standing exactly at the end is allowed.
  at_ = (at_ + to - 1) / to * to;
  Need(0);
}

void Reader::Need(std::size_t bytes) const {
  if (at_ + bytes > bytes_.size()) {
    throw std::runtime_error("a message ends inside a value");
  }
}

std::uint8_t Reader::Byte() {
  Need(1);
  return static_cast<std::uint8_t>(bytes_[at_++]);
}

bool Reader::Bool() {
  return Uint32() != 0;
}

std::int32_t Reader::Int32() {
  return static_cast<std::int32_t>(Uint32());
}

std::uint32_t Reader::Uint32() {
  Align(4);
  Need(4);
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes_[at_++])) << (8 * i);
  }
  return value;
}

std::string Reader::String() {
  const std::uint32_t length = Uint32();
  // One more than the length, for the NUL that follows the text; it is stepped over but not
  // returned.
  Need(static_cast<std::size_t>(length) + 1);
  std::string text(bytes_.substr(at_, length));
  at_ += static_cast<std::size_t>(length) + 1;
  return text;
}

std::string Reader::Signature() {
  const std::uint8_t length = Byte();
  Need(static_cast<std::size_t>(length) + 1);
  std::string text(bytes_.substr(at_, length));
  at_ += static_cast<std::size_t>(length) + 1;
  return text;
}

// The length does not count the padding before the first element, so the end is reckoned after
// Align. With a length of 12 at offset 0 and structs as elements, they start at 8 and end at 20.
std::size_t Reader::OpenArray(char firstOfElement) {
  const std::uint32_t length = Uint32();
  Align(AlignmentOf(firstOfElement));
  Need(length);
  return at_ + length;
}

void Reader::Skip(std::string_view signature) {
  if (signature.empty()) {
    return;
  }
  const char c = signature[0];
  switch (c) {
    case 'y':
      Byte();
      return;
    case 'n':
    case 'q':
      Align(2);
      Need(2);
      at_ += 2;
      return;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
      Uint32();
      return;
    case 'x':
    case 't':
    case 'd':
      Align(8);
      Need(8);
      at_ += 8;
      return;
    case 's':
    case 'o':
      String();
      return;
    case 'g':
      Signature();
      return;
    case 'v':
      Skip(Signature());
      return;
    case 'a': {
      // The array's byte length lets it be passed in one step, without looking at its elements;
      // only the first element's alignment matters.
      const std::size_t end = OpenArray(signature.size() > 1 ? signature[1] : 'y');
      at_ = end;
      return;
    }
    case '(':
    case '{': {
      Align(8);
      const std::size_t length = CompleteType(signature, 0);
      // Starts behind the opening bracket and stops before the closing one: for "(so)" `at` is 1,
      // then 2, and 3 ends the loop.
      for (std::size_t at = 1; at + 1 < length;) {
        const std::size_t member = CompleteType(signature, at);
        Skip(signature.substr(at, member));
        at += member;
      }
      return;
    }
    default:
      // The size of an unknown type is unknown too, so nothing after it could be found.
      throw std::runtime_error(std::string("a type this program does not read: ") + c);
  }
}

}  // namespace platform::posix::wire
