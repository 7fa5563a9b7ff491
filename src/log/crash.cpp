// The crash path's piece that is the same on every system: time stamps without the C
// library's time functions, which take locks.
#include "log/crash.h"

namespace tamsel::crash {
namespace {

char* digits(char* p, int64_t v, int width) {
  for (int i = width - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  return p + width;
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

size_t formatStamp(char* out, int64_t unixSeconds, int32_t offsetSeconds) {
  int64_t local = unixSeconds + offsetSeconds;
  int64_t days = floorDiv(local, 86400), secs = local - days * 86400;
  // The civil date of a day count (Howard Hinnant's algorithm), for years 0 to 9999.
  days += 719468;
  int64_t era = floorDiv(days, 146097), doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2);
  if (year < 0) year = 0;
  if (year > 9999) year = 9999;

  char* p = out;
  p = digits(p, year, 4);
  *p++ = '-';
  p = digits(p, month, 2);
  *p++ = '-';
  p = digits(p, day, 2);
  *p++ = 'T';
  p = digits(p, secs / 3600, 2);
  *p++ = ':';
  p = digits(p, secs / 60 % 60, 2);
  *p++ = ':';
  p = digits(p, secs % 60, 2);
  if (offsetSeconds == 0) {
    *p++ = 'Z';
  } else {
    int32_t off = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    *p++ = offsetSeconds < 0 ? '-' : '+';
    p = digits(p, off / 3600, 2);
    *p++ = ':';
    p = digits(p, off / 60 % 60, 2);
  }
  return static_cast<size_t>(p - out);
}

}  // namespace tamsel::crash
