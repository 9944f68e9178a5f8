/*
 * Checks how a TDateTime becomes text: the fourteen digits of camera::TimeText, the padded line of
 * ui::ClockText and the patterns of FormatDateTime. Fixed readings go through EncodeDateTime,
 * which must also refuse impossible dates. The last test reads the real clock through Now() and
 * changes the environment of the whole process while it runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "camera/settings_text.h"
#include "platform/sysutils.h"
#include "ui/clock.h"

namespace {

struct Reading {
  int y, mo, d, h, mi, s, ms;
  TDateTime value() const { return EncodeDateTime(y, mo, d, h, mi, s, ms); }
};

TEST(TimeText, FourteenZeroPaddedDigitsWithFractionsDropped) {
  struct Case {
    Reading reading;
    std::string time;
    std::string clock;
  };
  // The row with 999 milliseconds shows that fractions are cut: rounding up would carry 23:59:59
  // into 2025.
  const Case cases[] = {
      {{2011, 2, 3, 9, 5, 7, 0}, "20110203090507", "       2011:02:03  09:05:07"},
      {{2024, 3, 5, 14, 7, 9, 0}, "20240305140709", "       2024:03:05  14:07:09"},
      {{2024, 2, 3, 10, 45, 0, 0}, "20240203104500", "       2024:02:03  10:45:00"},
      {{2024, 6, 1, 12, 45, 0, 0}, "20240601124500", "       2024:06:01  12:45:00"},
      {{2024, 6, 1, 13, 45, 0, 0}, "20240601134500", "       2024:06:01  13:45:00"},
      {{2024, 6, 1, 0, 30, 0, 0}, "20240601003000", "       2024:06:01  00:30:00"},
      {{2024, 12, 31, 23, 59, 59, 999}, "20241231235959", "       2024:12:31  23:59:59"},
      {{2025, 1, 1, 0, 0, 0, 0}, "20250101000000", "       2025:01:01  00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(camera::TimeText(c.reading.value()), c.time);
    EXPECT_EQ(ui::ClockText(c.reading.value()), c.clock);
    // Seven spaces, ten characters of date, two spaces and eight of time make 27.
    EXPECT_EQ(ui::ClockText(c.reading.value()).size(), 27u);
  }
}

// The meaning of mm depends on what precedes it: alone it is the month, 02, but after hh it is the
// minutes, 45. An am/pm or a/p marker turns 13 into 1, and quoted text is copied as it stands.
TEST(FormatDateTime, PatternsOnTheirOwnAndInContext) {
  const TDateTime t = EncodeDateTime(2024, 2, 3, 13, 45, 7, 89);
  const std::pair<const char*, const char*> cases[] = {
      {"yyyy", "2024"},       {"yy", "24"},
      {"mm", "02"},           {"m", "2"},
      {"dd", "03"},           {"hh", "13"},
      {"nn", "45"},           {"SS", "07"},
      {"ss", "07"},           {"HH", "13"},
      {"zzz", "089"},         {"hh:mm", "13:45"},
      {"hhmm", "1345"},       {"hh am/pm", "01 PM"},
      {"h:nn a/p", "1:45 P"}, {"yyyy-mm-dd", "2024-02-03"},
      {"'mm' mm", "mm 02"},
  };
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(FormatDateTime(pattern, t), expected) << pattern;
  }
  EXPECT_EQ(FormatDateTime("hh am/pm", EncodeDateTime(2024, 1, 1, 0, 5, 0, 0)), "12 AM");
}

TEST(FormatDateTime, RejectsDatesThatDoNotExist) {
  EXPECT_THROW(EncodeDateTime(2023, 2, 29, 0, 0, 0, 0), Exception);
  EXPECT_THROW(EncodeDateTime(2024, 1, 1, 24, 0, 0, 0), Exception);
  EXPECT_NO_THROW(EncodeDateTime(2024, 2, 29, 0, 0, 0, 0));
}

// The clock follows the process's time zone and never the locale's formats.
TEST(Now, FollowsTheTimeZoneAndIgnoresTheLocale) {
  const char* previous = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = previous != nullptr ? previous : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string utc = camera::TimeText(Now());
  setenv("TZ", "UTC-14", 1);  // fourteen hours ahead
  tzset();
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  const std::string ahead = camera::TimeText(Now());
  unsetenv("LC_ALL");
  if (previous != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // The zone is put back before the assertions, since a failing ASSERT leaves the test at once.
  tzset();
  ASSERT_EQ(utc.size(), 14u);
  ASSERT_EQ(ahead.size(), 14u);
  // The hour follows the eight digits of yyyymmdd. Adding 24 below handles a change of day: 20 in
  // UTC and 10 ahead give (10 - 20 + 24) % 24 = 14.
  const int utcHour = std::stoi(utc.substr(8, 2));
  const int aheadHour = std::stoi(ahead.substr(8, 2));
  // Allow for the minute turning between the two readings.
  EXPECT_EQ((aheadHour - utcHour + 24) % 24, 14 % 24) << utc << " " << ahead;
}

}  // namespace
