/*
 * Converts a timestamp to seconds since 1970 by reading digits at fixed columns, then an optional
 * fraction and zone from what remains. The date becomes a day count through days_to_month_start,
 * the time of day is added, and the zone offset is subtracted to reach UTC. A part that can't be
 * read ends the parse without a value.
 */
#include "native/release/timestamp.h"

#include "native/release/unicode_text.h"

namespace orvane::release {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Does no bounds check: the caller must ensure that pos + count is within the text. Signs and
// spaces are refused.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t count) {
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

// A two-byte decimal integer whose first byte may be a sign: "05", "+5", "-5".
std::optional<int> signed_pair(char a, char b) {
  if (!is_digit(b)) return std::nullopt;
  if (a == '+') return b - '0';
  if (a == '-') return -(b - '0');
  if (!is_digit(a)) return std::nullopt;
  return (a - '0') * 10 + (b - '0');
}

std::optional<std::int64_t> zone_offset(std::string_view zone) {
  if (zone.empty() || zone == "Z" || zone == "z") return 0;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
  const auto hours = signed_pair(zone[1], zone[2]);
  const auto minutes = signed_pair(zone[4], zone[5]);
  if (!hours || !minutes) return std::nullopt;
  const std::int64_t offset = std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60;
  // The leading sign applies to hours and minutes together: "-03:30" gives -(10800 + 1800) =
  // -12600.
  return zone[0] == '+' ? offset : -offset;
}

}  // namespace

std::int64_t days_to_month_start(std::int64_t year, unsigned month) {
  // Days from civil (Howard Hinnant's algorithm), with March as the first month of the era year.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1 and year 399 of that era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  // Gives the days before month mp, counted from March: 0 for March, 31 for April, 61 for May.
  // February comes last, so a leap day doesn't shift the other months.
  const std::int64_t doy = (153 * mp + 2) / 5;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 moves day zero from 0000-03-01 to
  // 1970-01-01. For January 1970 the sum is 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

std::optional<std::int64_t> parse_timestamp_text(std::string_view text) {
  const std::string_view s = trim_unicode_white_space(text);
  // The length test comes first and covers every fixed column read below, the last being 18.
  if (s.size() < 19 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (s[10] != ' ' && s[10] != 't' && s[10] != 'T') return std::nullopt;
  const auto year = digits(s, 0, 4);
  const auto month = digits(s, 5, 2);
  const auto day = digits(s, 8, 2);
  const auto hour = digits(s, 11, 2);
  const auto minute = digits(s, 14, 2);
  const auto second = digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }
  std::string_view tail = s.substr(19);
  // The fraction is dropped, not rounded, so "00.999" counts as second 0.
  if (!tail.empty() && tail.front() == '.') {
    std::size_t n = 1;
    while (n < tail.size() && is_digit(tail[n])) ++n;
    tail.remove_prefix(n);
  }
  const auto offset = zone_offset(tail);
  if (!offset) return std::nullopt;
  const std::int64_t days = days_to_month_start(*year, static_cast<unsigned>(*month)) + (*day - 1);
  // Local time is UTC plus the offset, hence the subtraction: 01:00:00+01:00 on 1970-01-01 gives
  // 3600 - 3600 = 0.
  return days * 86400 + std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + *second - *offset;
}

}  // namespace orvane::release
