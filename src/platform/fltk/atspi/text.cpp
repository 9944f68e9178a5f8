// The Text interface of the read-only fields.
#include <algorithm>

#include "platform/fltk/atspi/bridge.h"
#include "platform/forms.h"
#include "platform/strings.h"

namespace platform::fltk::atspi {

bool Bridge::ServeText(Writer& w, std::string_view member, const wire::Message& call, int node) {
  if (member != "GetText" || dynamic_cast<const TEdit*>(objects_.ControlOf(node)) == nullptr) {
    return false;
  }
  // Offsets count characters; an end of -1 is the text's end.
  const std::vector<std::int32_t> n = Numbers(call, "ii");
  std::int32_t from = n.empty() ? 0 : n[0], to = n.empty() ? -1 : n[1];
  const std::string text = objects_.TextOf(node);
  const std::vector<std::size_t> starts = CharacterStarts(text);
  const auto count = static_cast<std::int32_t>(starts.size() - 1);
  from = std::clamp(from, 0, count);
  to = to < 0 ? count : std::clamp(to, from, count);
  w.String(
      text.substr(starts[static_cast<std::size_t>(from)],
                  starts[static_cast<std::size_t>(to)] - starts[static_cast<std::size_t>(from)]));
  return true;
}

bool Bridge::TextProperty(Writer& w, std::string_view name, int node) const {
  if (name == "CharacterCount") {
    w.OpenVariant("i")
        .Int32(static_cast<std::int32_t>(CharacterStarts(objects_.TextOf(node)).size() - 1))
        .Close();
  } else if (name == "CaretOffset") {
    w.OpenVariant("i").Int32(0).Close();
  } else {
    return false;
  }
  return true;
}

}  // namespace platform::fltk::atspi
