// A fuzz target's properties: one that breaks names itself and what it saw, then aborts, for
// libFuzzer to keep the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// FUZZ_CHECK(condition, detail): `detail` (a string) says what was seen; it is made only when the
// condition fails.
#define FUZZ_CHECK(condition, detail)                                 \
  do {                                                                \
    if (!(condition)) {                                               \
      ::fuzz_check::Broken(#condition, (detail), __FILE__, __LINE__); \
    }                                                                 \
  } while (false)

namespace fuzz_check {

// The bytes of `text` as a C string literal would write them: what went in, read off a log.
inline std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

[[noreturn]] inline void Broken(const char* property, const std::string& detail, const char* file,
                                int line) {
  std::fprintf(stderr, "%s:%d: broken: %s\n  %s\n", file, line, property, detail.c_str());
  std::abort();
}

}  // namespace fuzz_check
