#pragma once
// Release dates and check times as a local calendar date ("Mar 5, 2025") or, when recent, as
// an age ("3 min ago", "yesterday"), in the active language. Times are Unix seconds.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "native/core/expected.h"
#include "platform/time_zone.h"

#include "ui/i18n/locale.h"

namespace orvane::ui::local_time {

inline constexpr std::string_view kLogTarget = "belmuth_launcher_ui::local_time";

// A time zone: its offset east of UTC, daylight saving included, at an instant.
using TimeZone = platform::TimeZone;

using ZoneReading = tl::expected<std::shared_ptr<const TimeZone>, std::string>;
using ZoneSource = std::function<ZoneReading()>;
using SystemClock = std::function<std::int64_t()>;  // Unix seconds

// The host's zone as the system has it now (platform::host_time_zone).
ZoneReading read_host_time_zone();
// A zone by the system's name of it (platform::time_zone_by_name): an IANA name on Linux, a
// Windows time-zone key name on Windows.
ZoneReading named_time_zone(std::string_view id);

// The zone reading, kept for 300 seconds of the clock (a clock that reads earlier than the
// reading keeps it too). A failed reading is logged once and shows UTC until the next one.
class ZoneCache {
 public:
  static constexpr std::int64_t kRefreshSecs = 300;

  ZoneCache(ZoneSource source, SystemClock clock);
  // The offset at `t` of the cached zone; 0 without a zone and outside the years -9999..9999.
  std::int64_t offset_at(std::int64_t t);

 private:
  std::mutex mutex_;
  ZoneSource source_;
  SystemClock clock_;
  bool read_ = false;
  std::int64_t read_at_ = 0;
  std::shared_ptr<const TimeZone> zone_;
};

// The process-wide cache over the host zone and the system clock.
ZoneCache& process_zone_cache();

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  bool operator==(const CivilDate&) const = default;
};
// The proleptic Gregorian date of a day counted from 1970-01-01; any day number has one.
CivilDate civil_from_days(std::int64_t days);

// In the active language and the process's zone.
std::string format_local_date(std::int64_t t);
std::string format_relative_age(std::int64_t then, std::int64_t now);

std::string format_local_date(std::int64_t t, const i18n::UiLocale& locale, ZoneCache& zones);
std::string format_relative_age(std::int64_t then, std::int64_t now, const i18n::UiLocale& locale, ZoneCache& zones);

}  // namespace orvane::ui::local_time
