/*
 * Formats Unix seconds as a calendar date or an age in a given locale. A time is shifted by the
 * offset ZoneCache gives, cut into whole days, turned into year, month and day by civil_from_days,
 * and put into a translatable template. Ages below 30 days need no zone; older ones end in the
 * same date path. The short overloads supply the active locale and the process-wide cache, whose
 * mutex lets several threads share it.
 */
#include "ui/local_time/local_time.h"

#include <chrono>
#include <limits>
#include <string>
#include <utility>

#include "native/core/log.h"
#include "ui/i18n/lookup.h"

namespace orvane::ui::local_time {
namespace {

// The years -9999 and 9999 at their widest: offsets outside them are not asked for.
constexpr std::int64_t kFirstZonedSecond = -377'705'023'201;
constexpr std::int64_t kLastZonedSecond = 253'402'207'200;
constexpr std::int64_t kSecsPerDay = 86'400;

// Clamps instead of overflowing: subtracting a negative number can only overflow upwards, a
// positive one only downwards.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Rounds towards minus infinity, where C++ division rounds towards zero. Second -1 is in day -1:
// -1 / 86400 gives 0 with remainder -1, the signs differ, so the result is 0 - 1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t system_clock_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

ZoneReading read_host_time_zone() {
  auto zone = platform::host_time_zone();
  if (!zone) return tl::unexpected(zone.error().message);
  return *zone;
}

ZoneReading named_time_zone(std::string_view id) {
  auto zone = platform::time_zone_by_name(id);
  if (!zone) return tl::unexpected(zone.error().message);
  return *zone;
}

ZoneCache::ZoneCache(ZoneSource source, SystemClock clock) : source_(std::move(source)), clock_(std::move(clock)) {}

std::int64_t ZoneCache::offset_at(std::int64_t t) {
  std::lock_guard lock(mutex_);
  const std::int64_t now = clock_ ? clock_() : 0;
  // A zone read at second 1000 is kept at 1299 and read again at 1300. The now >= read_at_ test
  // keeps it when the clock has been set back.
  if (!read_ || (now >= read_at_ && saturating_sub(now, read_at_) >= kRefreshSecs)) {
    ZoneReading reading = source_ ? source_() : tl::unexpected(std::string("no time zone source"));
    // The time is recorded before the result is examined, so a failing source is also left alone
    // for 300 seconds rather than asked for every date.
    read_ = true;
    read_at_ = now;
    // A reading can succeed and still hold a null pointer; that counts as no zone.
    if (reading && *reading) {
      zone_ = std::move(*reading);
    } else {
      zone_.reset();
      log::debug(kLogTarget, "couldn't read the system time zone, showing dates in UTC: {}",
                 reading ? std::string("no zone") : reading.error());
    }
  }
  if (!zone_ || t < kFirstZonedSecond || t > kLastZonedSecond) return 0;
  return zone_->offset_at(t);
}

ZoneCache& process_zone_cache() {
  static ZoneCache cache(read_host_time_zone, system_clock_secs);
  return cache;
}

CivilDate civil_from_days(std::int64_t days) {
  // Days from 0000-03-01 in 400-year cycles of 146,097 days.
  const std::int64_t z = days + 719'468;
  const std::int64_t era = floor_div(z, 146'097);
  // Years here start in March, which puts the leap day at the end of the year. Day 0 gives z =
  // 719468, era 4, doe 135080, yoe 369 and doy 306.
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months from March on have 153 days (31+30+31+30+31), and that pattern repeats. For doy
  // 306, mp is 1532 / 153 = 10 and the day is 306 - 306 + 1 = 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year: 369
  // + 1600 + 1 = 1970.
  return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::string format_local_date(std::int64_t t, const i18n::UiLocale& locale, ZoneCache& zones) {
  static constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::int64_t local = saturating_add(t, zones.offset_at(t));
  const CivilDate date = civil_from_days(floor_div(local, kSecsPerDay));
  const auto month = i18n::tr_ctx(locale, "month", kMonths[date.month - 1]);
  // The whole pattern is a catalog entry, so a language can reorder the parts as well as translate
  // the month.
  const auto tmpl = i18n::lookup_plain(locale, "{month} {day}, {year}").value_or("{month} {day}, {year}");
  // Placeholder only borrows its value, so the number strings need names that outlive the call
  // below.
  const std::string day = std::to_string(date.day);
  const std::string year = std::to_string(date.year);
  return i18n::fill_placeholders(tmpl, {{"month", month}, {"day", day}, {"year", year}});
}

std::string format_relative_age(std::int64_t then, std::int64_t now, const i18n::UiLocale& locale, ZoneCache& zones) {
  const std::int64_t age = saturating_sub(now, then);
  const auto plain = [&](std::string_view text) { return std::string(i18n::lookup_plain(locale, text).value_or(text)); };
  const auto count = [](std::int64_t n) { return static_cast<std::uint64_t>(n); };
  // A time in the future has a negative age and also reads "just now". From here on age is at
  // least 60, so the cast in count loses nothing.
  if (age < 60) return plain("just now");
  if (age < 3'600) return i18n::tr_plural(locale, count(age / 60), "{n} min ago", "{n} min ago");
  if (age < kSecsPerDay) return i18n::tr_plural(locale, count(age / 3'600), "{n} h ago", "{n} h ago");
  // Goes by elapsed time: 86400 to 172799 seconds is "yesterday", and 172800 is the first "2 days
  // ago".
  if (age < 2 * kSecsPerDay) return plain("yesterday");
  if (age < 30 * kSecsPerDay) return i18n::tr_plural(locale, count(age / kSecsPerDay), "{n} day ago", "{n} days ago");
  return format_local_date(then, locale, zones);
}

std::string format_local_date(std::int64_t t) {
  return format_local_date(t, i18n::active_locale(), process_zone_cache());
}

std::string format_relative_age(std::int64_t then, std::int64_t now) {
  return format_relative_age(then, now, i18n::active_locale(), process_zone_cache());
}

}  // namespace orvane::ui::local_time
