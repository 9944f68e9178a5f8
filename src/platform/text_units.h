// A text as a screen reader moves through it: by characters (offsets count characters, not the
// bytes of their UTF-8), words, sentences and lines, each unit a range of characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A unit as AT-SPI2 bounds it: a range from one of its boundaries to the next. A range from a
// start includes what follows the unit up to the next one (a word's spaces, a line's line end);
// a range to an end includes what precedes it. Both enumerations number their members as AT-SPI2
// does.
enum class TextBoundary {
  kChar,
  kWordStart,
  kWordEnd,
  kSentenceStart,
  kSentenceEnd,
  kLineStart,
  kLineEnd
};
// A unit as a reader names it: each from its start to the next unit's start. Lines and
// paragraphs are one: these texts end lines only where they have line ends.
enum class TextGranularity { kChar, kWord, kSentence, kLine, kParagraph };

struct TextRange {
  int start = 0, end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

class TextUnits {
 public:
  explicit TextUnits(std::string_view text);

  int Count() const { return static_cast<int>(starts_.size()) - 1; }
  bool Holds(int offset) const { return offset >= 0 && offset <= Count(); }
  // The characters of the range, each end clamped into the text; an end below 0 is the text's.
  std::string Slice(int from, int to) const;
  // The character's code point; a byte that starts none of UTF-8 reads U+FFFD.
  char32_t CharacterAt(int offset) const { return chars_[static_cast<std::size_t>(offset)]; }
  // The line the character is on, from 0.
  int LineOf(int offset) const;
  // The characters of its line before it.
  TextRange LineStartTo(int offset) const;

  // The unit at an offset, the one before it and the one after it; offsets in [0, Count()].
  // At the text's end the unit at is the last, and none follows: an empty range there.
  TextRange At(int offset, TextBoundary boundary) const;
  TextRange Before(int offset, TextBoundary boundary) const;
  TextRange After(int offset, TextBoundary boundary) const;
  TextRange StringAt(int offset, TextGranularity granularity) const;

 private:
  // Each boundary of the kind between 0 and Count(), both included, in order.
  std::vector<int> Boundaries(TextBoundary boundary) const;
  bool InWord(int offset) const;
  bool Space(int offset) const;
  bool EndsSentence(int offset) const;
  bool LineEnd(int offset) const { return chars_[static_cast<std::size_t>(offset)] == U'\n'; }

  std::string text_;
  std::vector<std::size_t> starts_;  // where each character starts, then the end
  std::vector<char32_t> chars_;
};

}  // namespace platform
