/*
 * Turns UTF-8 text into indexed characters and finds the range of the character, word, sentence or
 * line around an offset. The constructor gets byte starts from CharacterStarts and decodes each
 * piece once; the text and both tables then stay unchanged, so the const queries can be called in
 * any order. Slice maps character offsets back to bytes, while Boundaries scans the decoded
 * characters. At picks the pair of boundaries around an offset, and Before, After and StringAt are
 * built on it.
 */
#include "platform/text_units.h"

#include <algorithm>

#include "platform/strings.h"

namespace platform {

namespace {

// The code point of a character's bytes; U+FFFD for bytes that are no UTF-8 sequence.
char32_t Decode(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first < 0x80) {
    return first;
  }
  const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
  // A lead byte cut short or followed by too many continuation bytes fails here: E2 82 promises
  // three bytes but has two.
  if (length != bytes.size() || first > 0xF4) {
    return 0xFFFD;
  }
  // The shift leaves just the lead byte's payload bits. For C3 A9 the mask is 1F, giving 3, and
  // the loop then makes 3 * 64 + 0x29 = U+00E9.
  char32_t code = first & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3Fu);
  }
  return code;
}

// Letters and digits make words. Beyond ASCII every character does but Latin-1's signs and
// punctuation, the general punctuation and the spaces.
bool WordCharacter(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  // U+FFFD passes as a word character, so undecodable bytes inside a word do not split it.
  return !(c <= 0xBF || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) || c == 0x3000);
}

bool SpaceCharacter(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x3000;
}

}  // namespace

// The last start is the text's size, so each character ends where the next entry begins; an empty
// text has that one entry and no characters.
TextUnits::TextUnits(std::string_view text) : text_(text), starts_(CharacterStarts(text)) {
  for (std::size_t i = 0; i + 1 < starts_.size(); ++i) {
    chars_.push_back(Decode(text.substr(starts_[i], starts_[i + 1] - starts_[i])));
  }
}

std::string TextUnits::Slice(int from, int to) const {
  const int count = Count();
  from = std::clamp(from, 0, count);
  // Clamping against the already clamped `from` makes a reversed range come out empty.
  to = to < 0 ? count : std::clamp(to, from, count);
  const std::size_t begin = starts_[static_cast<std::size_t>(from)];
  return text_.substr(begin, starts_[static_cast<std::size_t>(to)] - begin);
}

int TextUnits::LineOf(int offset) const {
  // The character at the offset is left out, so a line feed belongs to the line it ends.
  const auto end = chars_.begin() + std::clamp(offset, 0, Count());
  return static_cast<int>(std::count(chars_.begin(), end, U'\n'));
}

TextRange TextUnits::LineStartTo(int offset) const {
  offset = std::clamp(offset, 0, Count());
  int start = offset;
  while (start > 0 && !LineEnd(start - 1)) {
    --start;
  }
  return {start, offset};
}

bool TextUnits::InWord(int offset) const {
  // Offsets outside the text count as no word, which lets Boundaries ask about -1 at the first
  // character.
  return offset >= 0 && offset < Count() && WordCharacter(chars_[static_cast<std::size_t>(offset)]);
}

bool TextUnits::Space(int offset) const {
  return offset >= 0 && offset < Count() &&
         SpaceCharacter(chars_[static_cast<std::size_t>(offset)]);
}

// A full stop, question mark or exclamation mark that a space, a line end or the text's end
// follows; a line end ends its sentence too.
bool TextUnits::EndsSentence(int offset) const {
  // Unlike InWord and Space, this does not check the offset: callers pass only existing
  // characters.
  const char32_t c = chars_[static_cast<std::size_t>(offset)];
  return c == '\n' ||
         ((c == '.' || c == '?' || c == '!') && (offset + 1 == Count() || Space(offset + 1)));
}

std::vector<int> TextUnits::Boundaries(TextBoundary boundary) const {
  const int count = Count();
  std::vector<int> at = {0};
  const auto add = [&at](int offset) {
    // Keeps the list strictly increasing, so the 0 already there is not repeated and an empty text
    // yields just {0}. "Hi you." gives word starts {0, 3, 7} and word ends {0, 2, 6, 7}.
    if (offset > at.back()) {
      at.push_back(offset);
    }
  };
  for (int i = 0; i < count; ++i) {
    switch (boundary) {
      case TextBoundary::kChar:
        add(i);
        break;
      case TextBoundary::kWordStart:
        if (InWord(i) && !InWord(i - 1)) {
          add(i);
        }
        break;
      case TextBoundary::kWordEnd:
        if (!InWord(i) && InWord(i - 1)) {
          add(i);
        }
        break;
      case TextBoundary::kSentenceStart:
        // The first character after a sentence's end and the spaces that follow it.
        if (!Space(i)) {
          int before = i - 1;
          // A line feed is also a space, so the walk must stop at it explicitly or it would pass
          // the end of the sentence.
          while (before >= 0 && Space(before) && !LineEnd(before)) {
            --before;
          }
          if (before >= 0 && EndsSentence(before)) {
            add(i);
          }
        }
        break;
      case TextBoundary::kSentenceEnd:
        // The boundary falls right after the mark, or before a line feed, never after one:
        // "Hi.\nYo" gives {0, 3, 6}.
        if (i > 0 && EndsSentence(i - 1) && !LineEnd(i - 1)) {
          add(i);
        } else if (LineEnd(i)) {
          add(i);
        }
        break;
      case TextBoundary::kLineStart:
        if (i > 0 && LineEnd(i - 1)) {
          add(i);
        }
        break;
      case TextBoundary::kLineEnd:
        if (LineEnd(i)) {
          add(i);
        }
        break;
    }
  }
  add(count);
  return at;
}

TextRange TextUnits::At(int offset, TextBoundary boundary) const {
  const int count = Count();
  if (boundary == TextBoundary::kChar) {
    return {offset, std::min(offset + 1, count)};
  }
  const std::vector<int> at = Boundaries(boundary);
  // The last boundary not after the offset (before it, at the end), and the next after that.
  const auto next = std::upper_bound(at.begin(), at.end(), offset < count ? offset : count - 1);
  // Otherwise the list runs from 0 to Count(), so the searched offset always has a boundary on
  // both sides.
  if (next == at.begin() || next == at.end()) {
    return {offset, offset};  // an empty text
  }
  return {*(next - 1), *next};
}

TextRange TextUnits::Before(int offset, TextBoundary boundary) const {
  if (boundary == TextBoundary::kChar) {
    return offset > 0 ? TextRange{offset - 1, offset} : TextRange{0, 0};
  }
  const int start = At(offset, boundary).start;
  // The character just before this unit lies in the previous one, so looking it up there gives the
  // whole of that unit.
  return start > 0 ? At(start - 1, boundary) : TextRange{0, 0};
}

TextRange TextUnits::After(int offset, TextBoundary boundary) const {
  if (boundary == TextBoundary::kChar) {
    return offset + 1 < Count() ? TextRange{offset + 1, offset + 2} : TextRange{Count(), Count()};
  }
  const int end = At(offset, boundary).end;
  return end < Count() ? At(end, boundary) : TextRange{Count(), Count()};
}

TextRange TextUnits::StringAt(int offset, TextGranularity granularity) const {
  switch (granularity) {
    case TextGranularity::kChar:
      return At(offset, TextBoundary::kChar);
    case TextGranularity::kWord:
      return At(offset, TextBoundary::kWordStart);
    case TextGranularity::kSentence:
      return At(offset, TextBoundary::kSentenceStart);
    case TextGranularity::kLine:
    case TextGranularity::kParagraph:
      break;
  }
  return At(offset, TextBoundary::kLineStart);
}

}  // namespace platform
