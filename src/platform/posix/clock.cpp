// The local clock of a POSIX system; the browser's C library answers it from the page's clock and
// time zone.
#include <ctime>

#include "platform/sysutils.h"

TDateTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second shows as :59.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                        static_cast<int>(now.tv_nsec / 1'000'000));
}
