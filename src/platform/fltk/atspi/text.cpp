// The Text interface of the clock field, the labels and the error box's message: read-only
// texts, read by characters, words, sentences and lines, with no caret, selection or attributes.
#include <algorithm>
#include <stdexcept>

#include "platform/fltk/atspi/bridge.h"
#include "platform/fltk/atspi/text_layout.h"
#include "platform/text_units.h"

namespace platform::fltk::atspi {

namespace {

// The highest enum values a call may name; anything larger is refused before the cast to the enum.
constexpr std::uint32_t kLastBoundary = static_cast<std::uint32_t>(TextBoundary::kLineEnd);
constexpr std::uint32_t kLastGranularity = static_cast<std::uint32_t>(TextGranularity::kParagraph);

// The smallest box holding both; an empty box holds nothing.
Extents Union(const Extents& a, const Extents& b) {
  // Only a box with neither width nor height is passed over. A line end's box has no width but
  // keeps the line's height, so it still counts.
  if (a.w <= 0 && a.h <= 0) {
    return b;
  }
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  // The far edges are compared, then turned back into sizes: x 10 with w 5 and x 15 with w 7 reach
  // to 22, which gives x 10 and w 12.
  return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

void Range(Writer& w, const TextUnits& units, TextRange range) {
  w.String(units.Slice(range.start, range.end)).Int32(range.start).Int32(range.end);
}

void Box(Writer& w, const Extents& e) {
  w.Int32(e.x).Int32(e.y).Int32(e.w).Int32(e.h);
}

}  // namespace

// Picks the branch by the member's name, checks the arguments, then writes the answer to w. Each
// refusal returns before anything is written, so w holds no half answer when the result is not
// kAnswered.
Served Bridge::ServeText(Writer& w, std::string_view member, const wire::Message& call, int node) {
  const TextUnits units(objects_.TextOf(node));
  // Looked up only by the branches that measure characters; a node without a place is measured
  // with a default one.
  const auto place = [&] { return objects_.TextPlaceOf(node).value_or(TextPlace{}); };
  std::vector<std::int32_t> n;
  const auto read = [&](std::string_view signature) {
    // Fills the n that all branches share. It has to come first in each condition: the short
    // circuit after a failed read is what keeps n[0] and the rest from being indexed while n is
    // empty.
    n = Numbers(call, signature);
    return !n.empty();
  };
  if (member == "GetText") {
    // An end of -1 is the text's end; ends beyond the text are clamped to it.
    if (!read("ii")) {
      return Served::kInvalidArgs;
    }
    w.String(units.Slice(n[0], n[1]));
  } else if (member == "GetCharacterCount") {
    w.Int32(units.Count());
  } else if (member == "GetTextAtOffset" || member == "GetTextBeforeOffset" ||
             member == "GetTextAfterOffset") {
    // The second number was a uint on the wire, so it is compared as one: 4294967295 is stored as
    // -1, and the cast back makes it too large instead of letting it pass as a small value.
    if (!read("iu") || !units.Holds(n[0]) || static_cast<std::uint32_t>(n[1]) > kLastBoundary) {
      return Served::kInvalidArgs;
    }
    const auto boundary = static_cast<TextBoundary>(n[1]);
    Range(w, units,
          member == "GetTextAtOffset"       ? units.At(n[0], boundary)
          : member == "GetTextBeforeOffset" ? units.Before(n[0], boundary)
                                            : units.After(n[0], boundary));
  } else if (member == "GetStringAtOffset") {
    if (!read("iu") || !units.Holds(n[0]) || static_cast<std::uint32_t>(n[1]) > kLastGranularity) {
      return Served::kInvalidArgs;
    }
    Range(w, units, units.StringAt(n[0], static_cast<TextGranularity>(n[1])));
  } else if (member == "GetCharacterAtOffset") {
    // Stricter than a position in the text, since a character must stand there: of 5 characters,
    // offset 4 is the last accepted and 5 is refused.
    if (!read("i") || n[0] < 0 || n[0] >= units.Count()) {
      return Served::kInvalidArgs;
    }
    w.Int32(static_cast<std::int32_t>(units.CharacterAt(n[0])));
  } else if (member == "SetCaretOffset") {
    if (!read("i")) {
      return Served::kInvalidArgs;
    }
    w.Bool(false);  // read-only, without a caret to move
  } else if (member == "GetNSelections") {
    w.Int32(0);
  } else if (member == "GetSelection") {
    // There is none to get: the index is out of range whatever it is.
    return Served::kInvalidArgs;
  } else if (member == "AddSelection" || member == "RemoveSelection" || member == "SetSelection") {
    // The arguments' types are still checked, so a malformed call gets an error while a
    // well-formed one is told false.
    if (!read(member == "AddSelection" ? "ii" : member == "RemoveSelection" ? "i" : "iii")) {
      return Served::kInvalidArgs;
    }
    w.Bool(false);
  } else if (member == "GetAttributes" || member == "GetAttributeRun") {
    // No attributes, over the whole text.
    if (!read(member == "GetAttributes" ? "i" : "ib") || !units.Holds(n[0])) {
      return Served::kInvalidArgs;
    }
    w.OpenArray("{ss}").Close().Int32(0).Int32(units.Count());
  } else if (member == "GetAttributeValue") {
    // None, whatever its name.
    try {
      // Numbers reads no strings, so the offset is taken straight from the body. The signature is
      // tested first, and a body too short for the int throws into the handler below.
      if (call.signature != "is" || !units.Holds(wire::Reader(call.body).Int32())) {
        return Served::kInvalidArgs;
      }
    } catch (const std::runtime_error&) {
      return Served::kInvalidArgs;
    }
    w.String("");
  } else if (member == "GetDefaultAttributes" || member == "GetDefaultAttributeSet") {
    w.OpenArray("{ss}").Close();
  } else if (member == "GetCharacterExtents") {
    if (!read("iu") || !units.Holds(n[0]) || static_cast<std::uint32_t>(n[1]) > kParent) {
      return Served::kInvalidArgs;
    }
    // The box is measured in the window first, then converted to the coordinates the caller named.
    Box(w, objects_.FromWindow(node, CharacterBox(units, place(), n[0]),
                               static_cast<std::uint32_t>(n[1])));
  } else if (member == "GetRangeExtents") {
    if (!read("iiu") || !units.Holds(n[0]) || !units.Holds(n[1]) ||
        static_cast<std::uint32_t>(n[2]) > kParent) {
      return Served::kInvalidArgs;
    }
    const TextPlace at = place();
    // The offsets may come in either order, and the larger is excluded: 7 and 3 cover characters 3
    // to 6.
    const int from = std::min(n[0], n[1]), to = std::max(n[0], n[1]);
    // Starting from the first character's box means that equal offsets answer with that box, as
    // the loop then does not run.
    Extents box = CharacterBox(units, at, from);
    for (int offset = from + 1; offset < to; ++offset) {
      box = Union(box, CharacterBox(units, at, offset));
    }
    Box(w, objects_.FromWindow(node, box, static_cast<std::uint32_t>(n[2])));
  } else if (member == "GetOffsetAtPoint") {
    if (!read("iiu") || static_cast<std::uint32_t>(n[2]) > kParent) {
      return Served::kInvalidArgs;
    }
    const TextPlace at = place();
    std::int32_t found = -1;
    // Tries the characters in order and stops at the first box that holds the point. Each box is
    // converted to the caller's coordinates, so the point is compared as it came; -1 remains when
    // no box holds it.
    for (int offset = 0; offset < units.Count() && found < 0; ++offset) {
      const Extents box = objects_.FromWindow(node, CharacterBox(units, at, offset),
                                              static_cast<std::uint32_t>(n[2]));
      if (box.Contains(n[0], n[1])) {
        found = offset;
      }
    }
    w.Int32(found);
  } else {
    return Served::kUnknownMethod;
  }
  return Served::kAnswered;
}

// Writes the value as a variant and returns true; for other names it returns false and leaves w
// untouched.
bool Bridge::TextProperty(Writer& w, std::string_view name, int node) const {
  if (name == "CharacterCount") {
    w.OpenVariant("i").Int32(TextUnits(objects_.TextOf(node)).Count()).Close();
  } else if (name == "CaretOffset") {
    w.OpenVariant("i").Int32(0).Close();
  } else {
    return false;
  }
  return true;
}

}  // namespace platform::fltk::atspi
