// Data embedded into the executable at build time, looked up by name.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace platform {

struct Resource {
  std::string_view name;
  std::span<const unsigned char> bytes;
};

// Defined by the generated resource table that the program links in.
std::span<const Resource> EmbeddedResources();

std::optional<std::span<const unsigned char>> FindResource(std::string_view name);

}  // namespace platform
