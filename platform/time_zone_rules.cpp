/*
 * Computes a zone's offset from UTC at an instant from rules given per year. The date helpers
 * convert between day counts and calendar years, local_millis places a yearly change on the
 * calendar, and offset_from_rules compares the instant with both changes in UTC.
 */
#include "platform/time_zone_rules.h"

namespace orvane::platform {
namespace {

constexpr std::int64_t kSecsPerDay = 86'400;
// About 31 million years either side: the instant in milliseconds stays far inside 64 bits.
constexpr std::int64_t kFarthestSecond = 1'000'000'000'000'000;

// Division in C++ truncates toward zero; rounding down puts second -1 on day -1 instead of day 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so the leap day comes last and January and February belong to
  // the year before. For 1970-01-01 era is 4, yoe 369, doy 306 and doe 135080, which gives day 0.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

std::int64_t year_of(std::int64_t unix_secs) {
  const std::int64_t z = floor_div(unix_secs, kSecsPerDay) + 719'468;
  const std::int64_t era = floor_div(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  // Months 10 and 11 counted from March are January and February of the next calendar year.
  return yoe + era * 400 + (mp >= 10 ? 1 : 0);
}

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// The change's local wall time in a year, in milliseconds counted as Unix time counts.
std::int64_t local_millis(std::int64_t year, const ZoneChange& c) {
  const unsigned month = c.month < 1 ? 1 : c.month > 12 ? 12 : c.month;
  const unsigned last = days_in_month(year, month);
  unsigned day = 1;
  if (c.absolute) {
    day = c.day < 1 ? 1 : c.day > last ? last : c.day;
  } else {
    // 1970-01-01 was a Thursday.
    const std::int64_t first = days_from_civil(year, month, 1);
    // Sunday is 0. The second remainder keeps the result in range for months before 1970, where
    // first is negative.
    const auto first_weekday = static_cast<unsigned>(((first + 4) % 7 + 7) % 7);
    day = 1 + (c.day_of_week % 7 + 7 - first_weekday) % 7;
    // Week 5 means the last such weekday. For Sunday in October 2024 the first is the 6th, week 5
    // gives 34, and the loop steps back to 27.
    const unsigned week = c.day < 1 ? 1 : c.day > 5 ? 5 : c.day;
    day += (week - 1) * 7;
    while (day > last) day -= 7;
  }
  const std::int64_t days = days_from_civil(year, month, day);
  return days * kSecsPerDay * 1000 + (static_cast<std::int64_t>(c.hour) * 3'600 + c.minute * 60 + c.second) * 1000 +
         c.millisecond;
}

}  // namespace

std::int64_t offset_from_rules(std::int64_t unix_secs, const ZoneRulesForYear& rules) {
  unix_secs = unix_secs < -kFarthestSecond ? -kFarthestSecond : unix_secs > kFarthestSecond ? kFarthestSecond : unix_secs;
  std::int64_t year = year_of(unix_secs);
  ZoneYearRules r = rules(year);
  // Biases are minutes to add to local time to reach UTC, so the sign flips: 300 gives -18000
  // seconds.
  std::int64_t standard = -static_cast<std::int64_t>(r.bias + r.standard_bias) * 60;
  // Rules belong to the local year, which can differ from the UTC year around New Year: at one
  // hour east, 23:30 UTC on 31 December is already in the next year.
  if (const std::int64_t local_year = year_of(unix_secs + standard); local_year != year) {
    year = local_year;
    r = rules(year);
    standard = -static_cast<std::int64_t>(r.bias + r.standard_bias) * 60;
  }
  if (r.to_standard.month == 0 || r.to_daylight.month == 0) return standard;
  const std::int64_t daylight = -static_cast<std::int64_t>(r.bias + r.daylight_bias) * 60;
  // Each change is written in the wall time in force just before it, so the start subtracts the
  // standard offset and the end the daylight one.
  const std::int64_t starts = local_millis(year, r.to_daylight) - standard * 1000;
  const std::int64_t ends = local_millis(year, r.to_standard) - daylight * 1000;
  const std::int64_t at = unix_secs * 1000;
  // Where daylight time runs over New Year, starts is later than ends and the instant has to be
  // outside the gap between them.
  const bool in_daylight = starts < ends ? (at >= starts && at < ends) : (at >= starts || at < ends);
  return in_daylight ? daylight : standard;
}

}  // namespace orvane::platform
