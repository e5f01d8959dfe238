// Composition of a broken-down UTC time into 32-bit seconds, worked out here
// alike on every system: timegm answers -1 both for a failure and for the
// last second of 1969, and the Windows C runtime composes nothing before
// 1970, while the bus's signed field holds times from 1901-12-13 20:45:52 on.
#include <cstdint>

#include "platform/system.h"

namespace {

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar, month
// 1..12, counted in eras of 400 years that begin on a 1 March.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool ComposeUtc(struct tm* in, int32_t* seconds) {
  // Fields beyond their ranges carry, as timegm lets them: month 12 is
  // January of the next year, day 32 of January is the 1st of February.
  int64_t year = 1900 + static_cast<int64_t>(in->tm_year);
  int64_t month = in->tm_mon;
  year += month / 12;
  month %= 12;
  if (month < 0) {
    month += 12;
    --year;
  }
  const int64_t days = DaysFromCivil(year, month + 1, 1) + in->tm_mday - 1;
  const int64_t total = days * 86400 + static_cast<int64_t>(in->tm_hour) * 3600 +
                        static_cast<int64_t>(in->tm_min) * 60 + in->tm_sec;
  if (total < INT32_MIN || total > INT32_MAX) return false;
  *seconds = static_cast<int32_t>(total);
  // The fields are left normalised, as timegm leaves them.
  return BreakDownUtc(*seconds, in);
}
