/*
 * Converts between calendar fields and TDateTime, and formats a TDateTime by a pattern.
 * FormatDateTime decodes the value once, then walks the pattern run by run, ignoring letter case;
 * what an "m" means depends on the specifier before it.
 */
#include <cctype>
#include <cstdio>

#include "platform/sysutils.h"

namespace {

using namespace std::chrono;

struct Fields {
  int year, month, day, hour, minute, second, millisecond;
};

Fields Decode(const TDateTime& value) {
  // Works on local time; flooring to the day leaves a time of day that is never negative, even for
  // dates before the epoch.
  const local_time<milliseconds> t = value.LocalTime();
  const local_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> hms{t - day};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(unsigned(ymd.month())),
          static_cast<int>(unsigned(ymd.day())),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count()),
          static_cast<int>(hms.subseconds().count())};
}

// The width is a minimum: 7 at width 2 gives "07", while a longer number is not cut.
std::string Padded(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

// The prefix must be lower case, and `at` must not exceed the text's size, or the subtraction
// wraps.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) {
      return false;
    }
  }
  return true;
}

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Whether an am/pm or a/p designator stands anywhere after position `from`.
bool DesignatorFollows(std::string_view pattern, std::size_t from) {
  for (std::size_t i = from; i < pattern.size(); ++i) {
    if (StartsWithNoCase(pattern, i, "am/pm") || StartsWithNoCase(pattern, i, "a/p")) {
      return true;
    }
  }
  return false;
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                           std::chrono::day{unsigned(day)}};
  // ok() also rejects days the month lacks, such as 30 February; second 60 is refused as well.
  if (!ymd.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || millisecond < 0 || millisecond > 999) {
    throw Exception("Invalid argument to date encode");
  }
  return TDateTime(local_days{ymd} + hours{hour} + minutes{minute} + seconds{second} +
                   milliseconds{millisecond});
}

std::string FormatDateTime(std::string_view pattern, const TDateTime& value) {
  const Fields f = Decode(value);
  std::string out;
  bool afterHour = false;  // an m whose previous specifier is an h means minutes
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = Lower(pattern[i]);
    std::size_t run = 1;
    while (i + run < pattern.size() && Lower(pattern[i + run]) == c) {
      ++run;
    }
    if (c == '\'' || c == '"') {
      // Quoted text is copied without its quotes and ends at the same kind of quote; if none
      // follows, the rest of the pattern is literal.
      const std::size_t end = pattern.find(pattern[i], i + 1);
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
      out.append(pattern.substr(i + 1, stop - i - 1));
      i = stop == pattern.size() ? stop : stop + 1;
      continue;
    }
    // Tested before the switch, where the "m" would otherwise be read as a month or minute.
    if (StartsWithNoCase(pattern, i, "am/pm")) {
      out += f.hour < 12 ? "AM" : "PM";
      i += 5;
      continue;
    }
    if (StartsWithNoCase(pattern, i, "a/p")) {
      out += f.hour < 12 ? "A" : "P";
      i += 3;
      continue;
    }
    switch (c) {
      case 'y':
        // For 2024, "yy" gives "24" and "yyyy" gives "2024".
        out += run <= 2 ? Padded(f.year % 100, 2) : Padded(f.year, 4);
        break;
      case 'm': {
        const int v = afterHour ? f.minute : f.month;
        out += Padded(v, run >= 2 ? 2 : 1);
        break;
      }
      case 'd':
        out += Padded(f.day, run >= 2 ? 2 : 1);
        break;
      case 'h': {
        int hour = f.hour;
        // With a designator later in the pattern, hour 0 becomes 12, 12 stays 12 and 13 becomes 1.
        if (DesignatorFollows(pattern, i + run)) {
          hour = hour % 12 == 0 ? 12 : hour % 12;
        }
        out += Padded(hour, run >= 2 ? 2 : 1);
        break;
      }
      case 'n':
        out += Padded(f.minute, run >= 2 ? 2 : 1);
        break;
      case 's':
        out += Padded(f.second, run >= 2 ? 2 : 1);
        break;
      case 'z':
        out += Padded(f.millisecond, run >= 3 ? 3 : 1);
        break;
      default:
        // Separators and other characters leave the hour context as it is: "hh:mm" is minutes.
        out.append(pattern.substr(i, run));
        i += run;
        continue;
    }
    // Any other specifier ends the hour context: in "hh:nn mm" the "mm" is the month, and in
    // "hh:mm mm" only the first "mm" is minutes.
    afterHour = c == 'h';
    i += run;
  }
  return out;
}
