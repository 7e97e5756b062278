#pragma once
// The rules by which Windows describes a time zone for one year (TIME_ZONE_INFORMATION): a
// standard bias and, where the zone keeps daylight saving time, the two moments of the year at
// which it changes, and the offset at an instant that follows from them. OS-free, so both
// builds test the arithmetic; time_zone_windows.cpp fills the rules from the system.

#include <cstdint>
#include <functional>

namespace orvane::platform {

// A change of time in a year (SYSTEMTIME in a TIME_ZONE_INFORMATION), in the local time that
// runs before it. month 0: no change.
struct ZoneChange {
  unsigned month = 0;        // 1..12
  unsigned day_of_week = 0;  // 0 Sunday .. 6 Saturday
  unsigned day = 0;          // the week of the month 1..5 (5: the last), or the day itself when `absolute`
  bool absolute = false;     // a date (wYear set) rather than "the n-th weekday of the month"
  unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Biases in minutes west of UTC: local time = UTC - (bias + standard_bias) in standard time,
// UTC - (bias + daylight_bias) in daylight time.
struct ZoneYearRules {
  std::int32_t bias = 0;
  std::int32_t standard_bias = 0;
  std::int32_t daylight_bias = 0;
  ZoneChange to_standard;  // given in daylight time
  ZoneChange to_daylight;  // given in standard time
};

// The rules of a zone for a year of the proleptic Gregorian calendar.
using ZoneRulesForYear = std::function<ZoneYearRules(std::int64_t year)>;

// Seconds east of UTC at `unix_secs`, by the rules of the year the instant falls in by the
// zone's standard time. Daylight time runs from the change to daylight (inclusive) to the
// change to standard; a year whose change to standard comes first (the southern hemisphere)
// keeps daylight time across its turn. Without both changes the zone keeps standard time.
// Instants beyond 10^15 seconds either side of 1970 count as that limit.
std::int64_t offset_from_rules(std::int64_t unix_secs, const ZoneRulesForYear& rules);

}  // namespace orvane::platform
