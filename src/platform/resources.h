// Data embedded into the executable at build time, looked up by name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Resource {
  std::string_view name;
  std::span<const unsigned char> bytes;
};

// Defined by the generated resource table that the program links in.
std::span<const Resource> EmbeddedResources();

std::optional<std::span<const unsigned char>> FindResource(std::string_view name);

// The catalogue of `language` ("de", "pt_BR") that the program carries inside, where it has one.
std::optional<std::vector<unsigned char>> EmbeddedCatalogue(const std::string& language);

}  // namespace platform
