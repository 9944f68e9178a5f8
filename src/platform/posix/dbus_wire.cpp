/*
 * Turns messages into D-Bus bytes and back, and refuses incoming bytes that break the format. On
 * the way out a Writer collects the arguments and their signature, MethodCall puts them in a
 * Message, and Marshal writes the header with a second Writer and appends the body. On the way in
 * Unmarshal waits for a whole message and Decode runs a Checker over it, which checks the values
 * in place and turns big-endian numbers little-endian, before a Reader takes the header fields
 * out. That order matters: Reader knows one byte order and checks bounds, but not padding, NULs or
 * text. Bad input is reported by std::runtime_error throughout.
 */
#include "platform/posix/dbus_wire.h"

#include <algorithm>
#include <stdexcept>

namespace platform::posix::wire {

namespace {

// The alignment follows the first character of a type. Strings, paths and arrays take 4 because
// they begin with a 32-bit length; signatures and variants take 1 because theirs is a single byte.
// Structs and dictionary entries start on 8 whatever they hold.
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
  // This also catches an 'a' with nothing after it, since the recursion then starts at the
  // signature's end.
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
    // Members are measured one after another until the closing bracket. For "(so)" the length goes
    // from 1 to 2 to 3, finds ')' there, and 4 is returned.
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

// Decode keeps one bit for each of these codes in a 32-bit mask, so a code that FieldType comes to
// know must stay below 32.
constexpr std::uint8_t kPath = 1, kInterface = 2, kMember = 3, kErrorName = 4, kReplySerial = 5,
                       kDestination = 6, kSender = 7, kSignature = 8;

}  // namespace

// Counts from the start of this Writer's own bytes. A body written apart from its header still
// comes out aligned, because Marshal pads the header to a multiple of 8, the largest alignment
// there is.
void Writer::Align(std::size_t to) {
  while (bytes_.size() % to != 0) {
    bytes_.push_back('\0');
  }
}

// Lowest byte first: 258 becomes 02 01 00 00. The caller aligns beforehand, as Put adds no
// padding.
void Writer::Put(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// Adds to the signature only while nothing but structs is open. A struct's members belong to the
// top-level signature, so (so) is gathered as "(", "s", "o", ")".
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
  // The length leaves out the NUL that follows the text: "abc" takes 4 bytes of length and then 4
  // of text.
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

// Unlike a string, a signature has one byte of length and so needs no alignment. That byte holds
// at most 255.
Writer& Writer::Signature(std::string_view signature) {
  Note("g");
  bytes_.push_back(static_cast<char>(signature.size()));
  bytes_.append(signature).push_back('\0');
  return *this;
}

Writer& Writer::OpenArray(std::string_view element) {
  // The whole element type is noted now, before the array is pushed on open_; from then on Note
  // stays silent until the array is closed.
  Note(std::string("a") + std::string(element));
  Align(4);
  Open open{'a'};
  open.lengthAt = bytes_.size();
  // Holds the place of the length, which Close fills in through lengthAt.
  Put(0);
  // The padding to the first element is no part of the array's length.
  Align(element.empty() ? 1 : AlignmentOf(element[0]));
  // Taken after the padding. For "(so)" at the start of a body the length is at 0, the padding
  // fills 4 to 7 and start is 8; an array closed while empty keeps that padding and has length 0.
  open.start = bytes_.size();
  open_.push_back(open);
  return *this;
}

// Serves dictionary entries too: they align the same way, and inside an array the bracket noted
// here goes nowhere, so '(' in place of '{' never reaches the signature.
Writer& Writer::OpenStruct() {
  Note("(");
  Align(8);
  open_.push_back({'('});
  return *this;
}

Writer& Writer::OpenVariant(std::string_view signature) {
  // Has to come before the push below: with the variant already open, Note would drop its own "v".
  Note("v");
  bytes_.push_back(static_cast<char>(signature.size()));
  bytes_.append(signature).push_back('\0');
  open_.push_back({'v'});
  return *this;
}

// Closes the container opened last, so calls nest like brackets. An array gets its length written
// back, a struct adds its bracket to the signature, and a variant needs nothing more. Bytes() is
// complete only once each opened array has been closed.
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

// Leaves the serial at 0, which Decode refuses in a message, so the sender has to set one before
// Marshal. With no arguments both the signature and the body stay empty.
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

// The fixed part is 12 bytes, and the length of the field array fills bytes 12 to 15, which is why
// MessageLength needs 16 bytes. The fields then start at 16, already a multiple of 8.
std::string Marshal(const Message& message) {
  Writer header;
  header.Byte('l')
      .Byte(static_cast<std::uint8_t>(message.kind))
      .Byte(message.flags)
      .Byte(1)
      .Uint32(static_cast<std::uint32_t>(message.body.size()))
      .Uint32(message.serial)
      .OpenArray("(yv)");
  // Writes one field as a struct of its code and a variant. An empty text means the message lacks
  // that field, so it is left out. The first character of the signature picks the writing method,
  // as a 'g' has a shorter length than an 's' or 'o'.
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
  // Zero stands for "no reply" here, and Decode refuses it as a reply serial.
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
  header.Close();
  std::string bytes = header.Bytes();
  // The body begins on a multiple of 8 even when it is empty. This padding is counted neither in
  // the field array's length nor in the body's.
  while (bytes.size() % 8 != 0) {
    bytes.push_back('\0');
  }
  return bytes + message.body;
}

namespace {

[[noreturn]] void Refuse(const char* why) {
  throw std::runtime_error(why);
}

// The types that may be a dictionary's key. A variant is left out, so CheckType accepts it
// separately as a value.
bool Basic(char c) {
  return std::string_view("ybnqiuxtdsogh").find(c) != std::string_view::npos;
}

// The complete type at `at` of a signature, checked; its end. `arrays` and `structs` count the
// containers around it.
std::size_t CheckType(std::string_view signature, std::size_t at, int arrays, int structs) {
  if (at >= signature.size()) {
    Refuse("a signature ends inside a type");
  }
  const char c = signature[at];
  if (Basic(c) || c == 'v') {
    return at + 1;
  }
  if (c == 'a') {
    if (++arrays > kMaxNesting) {
      Refuse("arrays nested too deeply");
    }
    if (at + 1 < signature.size() && signature[at + 1] == '{') {
      // A dictionary entry: a basic key and one value, only as an array's element.
      if (++structs > kMaxNesting) {
        Refuse("structs nested too deeply");
      }
      if (at + 2 >= signature.size() || !Basic(signature[at + 2])) {
        Refuse("a dictionary's key is no basic type");
      }
      // For "a{sv}" at 0 the key is at 2 and the value at 3; the value ends at 4, where '}' must
      // stand, and 5 is returned.
      const std::size_t value = CheckType(signature, at + 3, arrays, structs);
      if (value >= signature.size() || signature[value] != '}') {
        Refuse("a dictionary entry is not one key and one value");
      }
      return value + 1;
    }
    return CheckType(signature, at + 1, arrays, structs);
  }
  if (c == '(') {
    if (++structs > kMaxNesting) {
      Refuse("structs nested too deeply");
    }
    std::size_t next = at + 1;
    // With empty structs refused, each value takes at least one byte, so the element loop in
    // Checker::Array moves forward at every step.
    if (next < signature.size() && signature[next] == ')') {
      Refuse("an empty struct");
    }
    while (next < signature.size() && signature[next] != ')') {
      next = CheckType(signature, next, arrays, structs);
    }
    if (next >= signature.size()) {
      Refuse("a signature's struct is not closed");
    }
    return next + 1;
  }
  Refuse("not a type");
}

// Accepts any number of complete types in a row, none included. 255 is the most that the single
// length byte of a signature can tell.
void CheckSignature(std::string_view signature) {
  if (signature.size() > 255) {
    Refuse("a signature too long");
  }
  for (std::size_t at = 0; at < signature.size();) {
    at = CheckType(signature, at, 0, 0);
  }
}

// Checks names made of elements joined by dots. An empty element fails, which covers an empty
// name, "a..b" and a dot at either end. At least two elements are needed: "org" ends with elements
// at 0 and fails, "a.b" ends with 1 and passes.
bool NameElements(std::string_view name, bool digitsFirst, bool hyphens) {
  std::size_t elements = 0;
  for (std::size_t at = 0;; ++elements) {
    const std::size_t end = std::min(name.find('.', at), name.size());
    if (end == at) {
      return false;
    }
    if (!digitsFirst && name[at] >= '0' && name[at] <= '9') {
      return false;
    }
    for (std::size_t i = at; i < end; ++i) {
      const char c = name[i];
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || (hyphens && c == '-');
      if (!ok) {
        return false;
      }
    }
    if (end == name.size()) {
      return elements + 1 >= 2;
    }
    at = end + 1;
  }
}

// Checks a message's values in place, from the message's start, swapping each into
// little-endian order when the message came in big-endian.
class Checker {
 public:
  // Holds a reference to the caller's bytes and changes them, so the string must keep its size
  // while the Checker works.
  Checker(std::string& bytes, bool swap) : bytes_(bytes), swap_(swap) {}
  std::size_t at = 0;

  // One complete value of `signature`'s type at `type`; the type's end.
  std::size_t Value(std::string_view signature, std::size_t type, int depth) {
    const char c = signature[type];
    switch (c) {
      case 'y':
        Fixed(1);
        return type + 1;
      case 'n':
      case 'q':
        Fixed(2);
        return type + 1;
      case 'i':
      case 'u':
      case 'h':
        Fixed(4);
        return type + 1;
      case 'x':
      case 't':
      case 'd':
        Fixed(8);
        return type + 1;
      case 'b':
        if (Fixed(4) > 1) {
          Refuse("a boolean neither 0 nor 1");
        }
        return type + 1;
      case 's':
      case 'o': {
        const std::string_view text = Text(Fixed(4));
        if (!ValidUtf8(text) || (c == 'o' && !ValidPath(text))) {
          Refuse(c == 'o' ? "not an object path" : "a string not UTF-8");
        }
        return type + 1;
      }
      case 'g':
        CheckSignature(Text(Fixed(1)));
        return type + 1;
      case 'v': {
        // A view into the message itself. It stays valid through the recursion because swapping
        // moves bytes within numbers and never resizes the string.
        const std::string_view inner = Text(Fixed(1));
        CheckSignature(inner);
        if (inner.empty() || CheckType(inner, 0, 0, 0) != inner.size()) {
          Refuse("a variant's signature is not one type");
        }
        // CheckType counts nesting afresh for each variant's signature, so a chain of variants is
        // limited only by this depth.
        Deeper(depth);
        Value(inner, 0, depth + 1);
        return type + 1;
      }
      case 'a':
        return Array(signature, type, depth);
      case '(':
      case '{': {
        Deeper(depth);
        Pad(8);
        std::size_t member = type + 1;
        while (signature[member] != ')' && signature[member] != '}') {
          member = Value(signature, member, depth + 1);
        }
        return member + 1;
      }
      default:
        Refuse("not a type");
    }
  }

  // Zeros up to a multiple of `to`.
  void Pad(std::size_t to) {
    // With `at` 13 and `to` 8 the end is 20 / 8 * 8 = 16; a place already on a multiple stays put.
    const std::size_t end = (at + to - 1) / to * to;
    Need(end - at);
    for (; at < end; ++at) {
      if (bytes_[at] != '\0') {
        Refuse("padding that is not zero");
      }
    }
  }

  void Need(std::size_t count) const {
    // Subtracts instead of adding, so a huge count cannot wrap round. `at` never passes the size,
    // because each step forward is preceded by this check.
    if (count > bytes_.size() - at) {
      Refuse("a message ends inside a value");
    }
  }

 private:
  static void Deeper(int depth) {
    if (depth + 1 > kMaxDepth) {
      Refuse("containers nested too deeply");
    }
  }

  // A number of `size` bytes, aligned, turned little-endian; its value.
  std::uint64_t Fixed(std::size_t size) {
    Pad(size);
    Need(size);
    char* first = bytes_.data() + at;
    if (swap_) {
      std::reverse(first, first + size);
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      value |= std::uint64_t{static_cast<std::uint8_t>(first[i])} << (8 * i);
    }
    at += size;
    return value;
  }

  // The text of a string whose length has been read, past its NUL.
  std::string_view Text(std::uint64_t length) {
    // One more than the length, for the NUL. The length is 64 bits wide here, so adding 1 to the
    // largest 32-bit length does not wrap.
    Need(length + 1);
    const std::string_view text(bytes_.data() + at, length);
    at += length;
    if (bytes_[at++] != '\0') {
      Refuse("a string not ended by a NUL");
    }
    return text;
  }

  std::size_t Array(std::string_view signature, std::size_t type, int depth) {
    Deeper(depth);
    const std::uint64_t length = Fixed(4);
    if (length > kMaxArray) {
      Refuse("an array too long");
    }
    const char first = signature[type + 1];
    // Done for an empty array too, as the padding is there even when no element follows.
    Pad(AlignmentOf(first));
    Need(length);
    const std::size_t end = at + length;
    std::size_t size = 0;
    // Booleans are not in this list although they are 4 bytes wide: each must be checked to be 0
    // or 1, so they go through Value one by one.
    switch (first) {
      case 'y':
        size = 1;
        break;
      case 'n':
      case 'q':
        size = 2;
        break;
      case 'i':
      case 'u':
      case 'h':
        size = 4;
        break;
      case 'x':
      case 't':
      case 'd':
        size = 8;
        break;
      default:
        break;
    }
    if (size != 0) {
      // Numbers of one size, all at once: their alignment is their size.
      if (length % size != 0) {
        Refuse("an array's length is not a number of its elements");
      }
      if (swap_ && size > 1) {
        for (char* p = bytes_.data() + at; p < bytes_.data() + end; p += size) {
          std::reverse(p, p + size);
        }
      }
      at = end;
      return type + 2;
    }
    while (at < end) {
      Value(signature, type + 1, depth + 1);
    }
    if (at != end) {
      Refuse("an array's last element runs past its length");
    }
    // The type's end comes from the signature and not from the last element, so it is known for an
    // empty array as well.
    return CheckType(signature, type, 0, 0);
  }

  std::string& bytes_;
  bool swap_;
};

// The order is used: Decode takes each value as an index into "\0sogu" to find the signature the
// field must have.
enum class Field : std::uint8_t { kNone, kText, kObject, kTypes, kNumber };

Field FieldType(std::uint8_t code) {
  switch (code) {
    case kPath:
      return Field::kObject;
    case kInterface:
    case kMember:
    case kErrorName:
    case kDestination:
    case kSender:
      return Field::kText;
    case kReplySerial:
    case 9:  // the number of file descriptors
      return Field::kNumber;
    case kSignature:
      return Field::kTypes;
    default:
      return Field::kNone;
  }
}

}  // namespace

// Decodes each character and checks its value. C3 A9 gives 3 << 6 | 0x29 = 0xE9, which is
// accepted. C0 80 gives 0, below the least value for two bytes, so an overlong form is refused.
// Surrogates, values above 0x10FFFF and NUL fail too.
bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c == 0) {
      return false;
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t more = 0;
    std::uint32_t code = 0, least = 0;
    if ((c & 0xE0) == 0xC0) {
      more = 1, code = c & 0x1Fu, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, code = c & 0x0Fu, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, code = c & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    // The last continuation byte is at i + more, which must lie inside the text before the loop
    // reads it.
    if (i + more >= text.size()) {
      return false;
    }
    for (std::size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += more + 1;
  }
  return true;
}

bool ValidSignature(std::string_view signature) {
  try {
    CheckSignature(signature);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool ValidPath(std::string_view path) {
  if (path.empty() || path[0] != '/') {
    return false;
  }
  if (path.size() == 1) {
    return true;
  }
  for (std::size_t at = 1;;) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end == at) {
      return false;  // "//", or a '/' at the end
    }
    for (std::size_t i = at; i < end; ++i) {
      const char c = path[i];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_')) {
        return false;
      }
    }
    if (end == path.size()) {
      return true;
    }
    at = end + 1;
  }
}

bool ValidBusName(std::string_view name) {
  if (name.empty() || name.size() > 255) {
    return false;
  }
  // A name the bus gives to a connection, such as ":1.42"; its elements may begin with a digit,
  // those of other names may not.
  if (name[0] == ':') {
    return NameElements(name.substr(1), true, true);
  }
  return NameElements(name, false, true);
}

bool ValidInterface(std::string_view name) {
  return !name.empty() && name.size() <= 255 && NameElements(name, false, false);
}

bool ValidMember(std::string_view name) {
  if (name.empty() || name.size() > 255 || (name[0] >= '0' && name[0] <= '9')) {
    return false;
  }
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return true;
}

// Works out the full length from the first 16 bytes alone, so that a reader knows how much to wait
// for and an excessive length is refused before its bytes have come. Both byte orders are read
// here, since nothing has been swapped yet.
std::size_t MessageLength(std::string_view start) {
  if (start.size() < 16) {
    Refuse("a message's start is 16 bytes");
  }
  if ((start[0] != 'l' && start[0] != 'B') || start[3] != 1) {
    Refuse("not a D-Bus message of version 1");
  }
  const bool big = start[0] == 'B';
  const auto number = [&start, big](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // Picks the lowest byte first in either order: big-endian 00 00 01 02 gives 2 and then 1 <<
      // 8, together 258.
      const auto byte = static_cast<std::uint8_t>(start[at + (big ? 3 - i : i)]);
      value |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    return std::size_t{value};
  };
  const std::size_t body = number(4), fields = number(12);
  if (fields > kMaxArray || body > kMaxMessage) {
    Refuse("a message too long");
  }
  // The header is rounded up to 8 and the body is not. With 109 bytes of fields and a body of 20,
  // 132 / 8 * 8 = 128, and the total is 148.
  const std::size_t total = (16 + fields + 7) / 8 * 8 + body;
  if (total > kMaxMessage) {
    Refuse("a message too long");
  }
  return total;
}

// Takes exactly one message, by value because its bytes are changed. The Checker goes over the
// header first, then the fields are read, then the Checker goes on through the body with the
// signature found among them.
Message Decode(std::string bytes) {
  if (bytes.size() < 16 || MessageLength(bytes) != bytes.size()) {
    Refuse("a message's length is not what it says");
  }
  Message message;
  const auto kind = static_cast<std::uint8_t>(bytes[1]);
  if (kind == 0) {
    Refuse("a message of no type");
  }
  message.kind = static_cast<Kind>(kind);
  message.flags = static_cast<std::uint8_t>(bytes[2]);

  Checker check(bytes, bytes[0] == 'B');
  // The first four bytes are single ones with no order to swap; the body's length begins at 4.
  check.at = 4;
  check.Value("u", 0, 0);  // the body's length
  check.Value("u", 0, 0);  // the serial
  check.Value("a(yv)", 0, 0);
  check.Pad(8);
  const std::size_t bodyStart = check.at;
  // The header's numbers are little-endian now, so the mark is changed to match. The Checker has
  // already noted whether to swap and goes on doing so in the body.
  bytes[0] = 'l';

  Reader header(std::string_view(bytes).substr(0, bodyStart));
  // Passes over the four single bytes at the start; the number itself is not used.
  header.Uint32();
  const std::uint32_t bodyLength = header.Uint32();
  message.serial = header.Uint32();
  if (message.serial == 0) {
    Refuse("a message without a serial");
  }
  std::uint32_t seen = 0;
  for (const std::size_t end = header.OpenArray('('); header.Before(end);) {
    header.OpenStruct();
    const std::uint8_t code = header.Byte();
    const std::string signature = header.OpenVariant();
    if (code == 0) {
      Refuse("a header field of code 0");  // no field has it; codes not known yet are passed over
    }
    const Field type = FieldType(code);
    // For example, a text field has index 1 and so wants "s", an object path has index 2 and wants
    // "o".
    const char wanted[] = {"\0sogu"[static_cast<int>(type)], '\0'};
    if (type == Field::kNone) {
      header.Skip(signature);
      continue;
    }
    // Fields of unknown code have been skipped by now, so `code` is at most 9 and the shift stays
    // inside the mask.
    if (signature != wanted || (seen & (1u << code)) != 0) {
      Refuse("a header field of another type, or twice");
    }
    seen |= 1u << code;
    if (type == Field::kNumber) {
      const std::uint32_t number = header.Uint32();
      if (code == kReplySerial) {
        if (number == 0) {
          Refuse("a reply to no serial");
        }
        message.replySerial = number;
      }
      continue;
    }
    std::string text = type == Field::kTypes ? header.Signature() : header.String();
    bool valid = true;
    switch (code) {
      // Needs no check here: its type is "o", and the Checker has already held it against
      // ValidPath.
      case kPath:
        message.path = std::move(text);
        break;
      case kInterface:
        valid = ValidInterface(text);
        message.interface = std::move(text);
        break;
      case kMember:
        valid = ValidMember(text);
        message.member = std::move(text);
        break;
      case kErrorName:
        valid = ValidInterface(text);
        message.errorName = std::move(text);
        break;
      case kDestination:
        valid = ValidBusName(text);
        message.destination = std::move(text);
        break;
      case kSender:
        valid = ValidBusName(text);
        message.sender = std::move(text);
        break;
      default:
        message.signature = std::move(text);
        break;
    }
    if (!valid) {
      Refuse("a header field's name is no name");
    }
  }
  // A kind outside the four known ones needs no particular field and is passed on to the caller.
  const auto has = [seen](std::uint8_t code) { return (seen & (1u << code)) != 0; };
  const bool complete = message.kind == Kind::kMethodCall ? has(kPath) && has(kMember)
                        : message.kind == Kind::kSignal
                            ? has(kPath) && has(kInterface) && has(kMember)
                        : message.kind == Kind::kError        ? has(kErrorName) && has(kReplySerial)
                        : message.kind == Kind::kMethodReturn ? has(kReplySerial)
                                                              : true;
  if (!complete) {
    Refuse("a message without the header fields its type needs");
  }

  // The body: exactly the values its signature says, no more and no fewer bytes.
  for (std::size_t type = 0; type < message.signature.size();) {
    type = check.Value(message.signature, type, 0);
  }
  if (check.at != bytes.size() || bytes.size() - bodyStart != bodyLength) {
    Refuse("a body longer than its signature says");
  }
  // The header's size is a multiple of 8, so a Reader starting at 0 of the body alone finds the
  // same alignment as in the whole message.
  bytes.erase(0, bodyStart);
  message.body = std::move(bytes);
  return message;
}

// `used` is set only when a message is returned; otherwise it keeps the caller's value. Bytes
// after the first message are left for the next call.
std::optional<Message> Unmarshal(std::string_view bytes, std::size_t& used) {
  if (bytes.size() < 16) {
    return std::nullopt;
  }
  const std::size_t total = MessageLength(bytes);
  if (bytes.size() < total) {
    return std::nullopt;
  }
  Message message = Decode(std::string(bytes.substr(0, total)));
  used = total;
  return message;
}

// Rounding up may step past the end, so Need(0) throws even when no value follows.
void Reader::Align(std::size_t to) {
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
  // Keeps the bits: FF FF FF FF is read as -1.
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
  // Makes sure of the NUL's place as well, since at_ then moves past it. Its value is not looked
  // at.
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

// The end is counted after the padding to the first element, as the array's length leaves that
// out. For an empty array the end is the present place, so Before(end) is false at once.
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
      // The variant's own signature is read first and then tells how to skip the value behind it.
      return;
    case 'a': {
      const std::size_t end = OpenArray(signature.size() > 1 ? signature[1] : 'y');
      // Jumps by the array's length without looking at its elements.
      at_ = end;
      return;
    }
    case '(':
    case '{': {
      Align(8);
      const std::size_t length = CompleteType(signature, 0);
      // Starts after the opening bracket and stops before the closing one: "{sv}" has length 4, so
      // the members at 1 and 2 are skipped.
      for (std::size_t at = 1; at + 1 < length;) {
        const std::size_t member = CompleteType(signature, at);
        Skip(signature.substr(at, member));
        at += member;
      }
      return;
    }
    default:
      throw std::runtime_error(std::string("a type this program does not read: ") + c);
  }
}

}  // namespace platform::posix::wire
