#include "platform/posix/file_uri.h"

namespace platform::posix {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

std::optional<std::string> PathOfFileUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) {
    return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  if (uri.starts_with("localhost/")) {
    uri.remove_prefix(9);
  }
  if (!uri.starts_with('/')) {
    return std::nullopt;  // another host's
  }
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    char byte = uri[i];
    const bool escaped =
        byte == '%' && i + 2 < uri.size() && HexDigit(uri[i + 1]) >= 0 && HexDigit(uri[i + 2]) >= 0;
    if (escaped) {
      byte = static_cast<char>(HexDigit(uri[i + 1]) * 16 + HexDigit(uri[i + 2]));
      i += 2;
    }
    // The system would end the path at a NUL, and a name holds no slash: either would name
    // another folder than the one chosen.
    if (byte == '\0' || (escaped && byte == '/')) {
      return std::nullopt;
    }
    path += byte;
  }
  return path;
}

}  // namespace platform::posix
