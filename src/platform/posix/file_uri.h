// The local path a file: URI names, as the desktop's choosers answer with one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::posix {

// The path of a file: URI on this machine, its %HH escapes undone; nothing for another scheme or
// host, or for a path no folder has: one that holds a NUL, or a name that holds a slash.
std::optional<std::string> PathOfFileUri(std::string_view uri);

}  // namespace platform::posix
