// A text by characters, words, sentences and lines, as a screen reader moves through it.
#include <gtest/gtest.h>

#include "platform/text_units.h"

namespace platform {
void PrintTo(const TextRange& r, std::ostream* out) {
  *out << "(" << r.start << "," << r.end << ")";
}
}  // namespace platform

namespace {

using platform::TextBoundary;
using platform::TextGranularity;
using platform::TextRange;
using platform::TextUnits;

// The clock field as it shows the time.
const char* const kClock = "       2026:12:18  04:23:30";
// Two characters of two bytes each: offsets count characters.
const char* const kUtf8 =
    "\xC3\xBC"
    "ber Stra\xC3\x9F"
    "e.";
const char* const kSentences = "One. Two?  Three v1.3";
const char* const kLines = "ab\ncd";

TEST(TextUnits, TheUnitAtBeforeAndAfterAnOffset) {
  const struct {
    const char* text;
    TextBoundary boundary;
    int offset;
    TextRange at, before, after;
  } cases[] = {
      {"ab", TextBoundary::kChar, 0, {0, 1}, {0, 0}, {1, 2}},
      {"ab", TextBoundary::kChar, 2, {2, 2}, {1, 2}, {2, 2}},  // the end: nothing at or after
      {kUtf8, TextBoundary::kChar, 9, {9, 10}, {8, 9}, {10, 11}},
      {"", TextBoundary::kWordStart, 0, {0, 0}, {0, 0}, {0, 0}},
      // A word from its start to the next one's, its spaces and signs with it.
      {kClock, TextBoundary::kWordStart, 0, {0, 7}, {0, 0}, {7, 12}},
      {kClock, TextBoundary::kWordStart, 13, {12, 15}, {7, 12}, {15, 19}},
      {kClock, TextBoundary::kWordStart, 27, {25, 27}, {22, 25}, {27, 27}},
      {kUtf8, TextBoundary::kWordStart, 6, {5, 12}, {0, 5}, {12, 12}},
      // From the previous word's end to its own.
      {kClock, TextBoundary::kWordEnd, 13, {11, 14}, {0, 11}, {14, 17}},
      {kClock, TextBoundary::kWordEnd, 26, {24, 27}, {21, 24}, {27, 27}},
      // A sentence ends at a full stop, a question or an exclamation before a space or the end.
      {kSentences, TextBoundary::kSentenceStart, 6, {5, 11}, {0, 5}, {11, 21}},
      {kSentences, TextBoundary::kSentenceStart, 19, {11, 21}, {5, 11}, {21, 21}},
      {kSentences, TextBoundary::kSentenceEnd, 6, {4, 9}, {0, 4}, {9, 21}},
      {"Hi.\nYes", TextBoundary::kSentenceStart, 1, {0, 4}, {0, 0}, {4, 7}},
      // A line with its line end after it, or before it.
      {kLines, TextBoundary::kLineStart, 1, {0, 3}, {0, 0}, {3, 5}},
      {kLines, TextBoundary::kLineStart, 2, {0, 3}, {0, 0}, {3, 5}},
      {kLines, TextBoundary::kLineStart, 5, {3, 5}, {0, 3}, {5, 5}},
      {kLines, TextBoundary::kLineEnd, 1, {0, 2}, {0, 0}, {2, 5}},
      {kLines, TextBoundary::kLineEnd, 3, {2, 5}, {0, 2}, {5, 5}},
      {kClock, TextBoundary::kLineStart, 9, {0, 27}, {0, 0}, {27, 27}},
  };
  for (const auto& c : cases) {
    const TextUnits units(c.text);
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' at " << c.offset << ", boundary "
                                    << static_cast<int>(c.boundary));
    EXPECT_EQ(units.At(c.offset, c.boundary), c.at) << units.Slice(c.at.start, c.at.end);
    EXPECT_EQ(units.Before(c.offset, c.boundary), c.before);
    EXPECT_EQ(units.After(c.offset, c.boundary), c.after);
  }
}

TEST(TextUnits, AStringFromItsUnitsStartToTheNext) {
  const struct {
    const char* text;
    TextGranularity granularity;
    int offset;
    std::string string;
  } cases[] = {
      {kUtf8, TextGranularity::kChar, 0, "\xC3\xBC"},
      {kClock, TextGranularity::kWord, 13, "12:"},
      {kClock, TextGranularity::kWord, 18, "18  "},  // the word before a space
      {kSentences, TextGranularity::kSentence, 6, "Two?  "},
      {kLines, TextGranularity::kLine, 4, "cd"},
      {kLines, TextGranularity::kParagraph, 0, "ab\n"},
  };
  for (const auto& c : cases) {
    const TextUnits units(c.text);
    const TextRange r = units.StringAt(c.offset, c.granularity);
    EXPECT_EQ(units.Slice(r.start, r.end), c.string)
        << "'" << c.text << "' at " << c.offset << ", granularity "
        << static_cast<int>(c.granularity);
  }
}

TEST(TextUnits, CountsAndCutsCharactersNotBytes) {
  const TextUnits units(kUtf8);
  EXPECT_EQ(units.Count(), 12);
  EXPECT_FALSE(units.Holds(-1));
  EXPECT_TRUE(units.Holds(12));
  EXPECT_FALSE(units.Holds(13));
  const struct {
    int from, to;
    std::string slice;
  } cases[] = {
      {0, -1, kUtf8},
      {-5, 2,
       "\xC3\xBC"
       "b"},
      {9, 10, "\xC3\x9F"},
      {3, 1, ""},
      {0, 99, kUtf8},
      {12, -1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(units.Slice(c.from, c.to), c.slice) << c.from << ".." << c.to;
  }
  // Bytes that are no UTF-8 are a character each, as they draw.
  EXPECT_EQ(TextUnits("a\xFF\x80\x80\x80\x80\x80z").Count(), 3);
}

TEST(TextUnits, TheLineOfACharacter) {
  const TextUnits units("ab\ncd\n\ne");
  const struct {
    int offset, line;
    TextRange lineStartTo;
  } cases[] = {{0, 0, {0, 0}}, {2, 0, {0, 2}}, {3, 1, {3, 3}},
               {4, 1, {3, 4}}, {6, 2, {6, 6}}, {8, 3, {7, 8}}};
  for (const auto& c : cases) {
    EXPECT_EQ(units.LineOf(c.offset), c.line) << c.offset;
    EXPECT_EQ(units.LineStartTo(c.offset), c.lineStartTo) << c.offset;
  }
}

}  // namespace
