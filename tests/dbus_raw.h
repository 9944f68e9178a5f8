// D-Bus messages written by hand, byte by byte, in either byte order: what a peer may send,
// well formed or not, independent of the program's own writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class RawBytes {
 public:
  explicit RawBytes(char order = 'l', std::size_t offset = 0) : big_(order == 'B'), at_(offset) {}
  RawBytes& Byte(std::uint8_t value) {
    bytes.push_back(static_cast<char>(value));
    return *this;
  }
  RawBytes& Number(std::uint64_t value, std::size_t size) {
    Pad(size);
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t shift = 8 * (big_ ? size - 1 - i : i);
      bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return *this;
  }
  RawBytes& U32(std::uint32_t value) { return Number(value, 4); }
  RawBytes& Str(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    bytes.append(text).push_back('\0');
    return *this;
  }
  RawBytes& Sig(std::string_view text) {
    Byte(static_cast<std::uint8_t>(text.size()));
    bytes.append(text).push_back('\0');
    return *this;
  }
  // Zeros up to a multiple of `to`, counted from the message's start.
  RawBytes& Pad(std::size_t to) {
    while ((at_ + bytes.size()) % to != 0) {
      bytes.push_back('\0');
    }
    return *this;
  }
  bool Big() const { return big_; }
  std::string bytes;

 private:
  bool big_;
  std::size_t at_;
};

struct RawField {
  std::uint8_t code;
  char type;  // 's', 'o', 'g' or 'u'
  std::string text = {};
  std::uint32_t number = 0;
};

// A whole message: its header with `fields`, then `body` (written from an offset of 0, which
// the header's padding keeps aligned).
inline std::string RawMessage(char order, std::uint8_t kind, std::uint32_t serial,
                              const std::vector<RawField>& fields, const std::string& body) {
  RawBytes header(order);
  header.Byte(static_cast<std::uint8_t>(order)).Byte(kind).Byte(0).Byte(1);
  header.U32(static_cast<std::uint32_t>(body.size())).U32(serial).U32(0);
  for (const RawField& field : fields) {
    header.Pad(8).Byte(field.code).Sig(std::string(1, field.type));
    if (field.type == 'u') {
      header.U32(field.number);
    } else if (field.type == 'g') {
      header.Sig(field.text);
    } else {
      header.Str(field.text);
    }
  }
  const std::size_t length = header.bytes.size() - 16;
  RawBytes patch(order);
  patch.U32(static_cast<std::uint32_t>(length));
  header.bytes.replace(12, 4, patch.bytes);
  header.Pad(8);
  return header.bytes + body;
}

// A call of org.example.Peer.Poke on /a, to ":1.2", of `signature`.
inline std::string RawCall(char order, const std::string& signature, const std::string& body,
                           std::uint32_t serial = 7) {
  std::vector<RawField> fields = {
      {1, 'o', "/a"}, {2, 's', "org.example.Peer"}, {3, 's', "Poke"}, {6, 's', ":1.2"}};
  if (!signature.empty()) {
    fields.push_back({8, 'g', signature});
  }
  return RawMessage(order, 1, serial, fields, body);
}

}  // namespace testing_support
