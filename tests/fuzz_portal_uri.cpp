// libFuzzer target: the folder a chooser's file: URI names. Any bytes decode as a plain reading of
// the URI rule does, and any absolute path, escaped as a chooser escapes it, comes back whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/posix/file_uri.h"

namespace {

using platform::posix::PathOfFileUri;

// The rule read plainly: "file://", "localhost" or no host, an absolute path; %HH is the byte
// HH, and a path that would hold a NUL or an escaped slash is none.
std::optional<std::string> Model(std::string uri) {
  if (uri.substr(0, 7) != "file://") {
    return std::nullopt;
  }
  uri.erase(0, 7);
  if (uri.substr(0, 10) == "localhost/") {
    uri.erase(0, 9);
  }
  if (uri.empty() || uri[0] != '/') {
    return std::nullopt;
  }
  const std::string hexDigits = "0123456789abcdefABCDEF";
  std::string path;
  std::size_t i = 0;
  while (i < uri.size()) {
    const std::string escape = uri.substr(i, 3);
    if (escape.size() == 3 && escape[0] == '%' &&
        escape.find_first_not_of(hexDigits, 1) == std::string::npos) {
      const char byte = static_cast<char>(std::stoi(escape.substr(1), nullptr, 16));
      if (byte == '\0' || byte == '/') {
        return std::nullopt;
      }
      path += byte;
      i += 3;
    } else {
      if (uri[i] == '\0') {
        return std::nullopt;
      }
      path += uri[i];
      i += 1;
    }
  }
  return path;
}

std::string Shown(const std::optional<std::string>& path) {
  return path ? fuzz_check::Quoted(*path) : std::string("none");
}

// `path` as a chooser writes it into a URI: every byte but the unreserved ones and the slashes
// escaped, in capitals or not.
std::string Escaped(std::string_view path, bool capitals) {
  const std::string_view kept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/";
  const char* digits = capitals ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string uri;
  for (const char c : path) {
    if (kept.find(c) != std::string_view::npos) {
      uri += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += digits[byte >> 4];
      uri += digits[byte & 15];
    }
  }
  return uri;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::optional<std::string> path = PathOfFileUri(text);
  FUZZ_CHECK(path == Model(text), fuzz_check::Quoted(text) + " gave " + Shown(path) +
                                      ", the rule " + Shown(Model(text)));

  // The rest as a folder's path, through a URI and back.
  if (!text.empty() && text[0] == '/' && text.find('\0') == std::string::npos) {
    const std::string uri =
        ((data[0] & 1) != 0 ? "file://localhost" : "file://") + Escaped(text, (data[0] & 2) != 0);
    const std::optional<std::string> back = PathOfFileUri(uri);
    FUZZ_CHECK(back == text, fuzz_check::Quoted(uri) + " gave " + Shown(back));
  }
  return 0;
}
