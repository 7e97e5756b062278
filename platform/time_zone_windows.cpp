// Time zones from Windows' time-zone functions (platform/time_zone.h): the zones of the
// registry, each year's rules from GetTimeZoneInformationForYear (its dynamic daylight-saving
// entries), and the offsets from those rules (time_zone_rules.h), which reach every year the
// program shows where SYSTEMTIME stops at 1601.
#include "platform/time_zone.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/time_zone_rules.h"
#include "platform/win32_windows.h"

namespace orvane::platform {
namespace {

ZoneChange change_from(const SYSTEMTIME& t) {
  ZoneChange c;
  c.month = t.wMonth;
  c.day_of_week = t.wDayOfWeek;
  c.day = t.wDay;
  c.absolute = t.wYear != 0;
  c.hour = t.wHour, c.minute = t.wMinute, c.second = t.wSecond, c.millisecond = t.wMilliseconds;
  return c;
}

ZoneYearRules rules_from(const TIME_ZONE_INFORMATION& tzi, bool keeps_daylight) {
  ZoneYearRules r;
  r.bias = tzi.Bias;
  r.standard_bias = tzi.StandardBias;
  r.daylight_bias = tzi.DaylightBias;
  if (keeps_daylight) {
    r.to_standard = change_from(tzi.StandardDate);
    r.to_daylight = change_from(tzi.DaylightDate);
  }
  return r;
}

class WindowsZone final : public TimeZone {
 public:
  explicit WindowsZone(const DYNAMIC_TIME_ZONE_INFORMATION& zone)
      : zone_(zone), name_(win32_text::to_utf8_lossy(zone.TimeZoneKeyName)) {}

  std::int64_t offset_at(std::int64_t unix_secs) const override {
    return offset_from_rules(unix_secs, [this](std::int64_t year) { return rules(year); });
  }
  const std::string& name() const override { return name_; }

 private:
  // The rules Windows gives for the year (SYSTEMTIME's years, 1601..30827, hold the others);
  // the zone's own fields when it gives none (a zone without a registry key).
  ZoneYearRules rules(std::int64_t year) const {
    const auto y = static_cast<USHORT>(year < 1601 ? 1601 : year > 30827 ? 30827 : year);
    std::lock_guard lock(mutex_);
    if (auto it = years_.find(y); it != years_.end()) return it->second;
    TIME_ZONE_INFORMATION tzi{};
    DYNAMIC_TIME_ZONE_INFORMATION zone = zone_;
    if (!::GetTimeZoneInformationForYear(y, &zone, &tzi)) {
      tzi.Bias = zone_.Bias;
      tzi.StandardBias = zone_.StandardBias;
      tzi.DaylightBias = zone_.DaylightBias;
      tzi.StandardDate = zone_.StandardDate;
      tzi.DaylightDate = zone_.DaylightDate;
    }
    // "Adjust for daylight saving time automatically" switched off: standard time all year.
    const ZoneYearRules r = rules_from(tzi, !zone_.DynamicDaylightTimeDisabled);
    years_.emplace(y, r);
    return r;
  }

  DYNAMIC_TIME_ZONE_INFORMATION zone_;
  std::string name_;
  mutable std::mutex mutex_;
  mutable std::map<USHORT, ZoneYearRules> years_;
};

bool same_zone_name(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<std::shared_ptr<const TimeZone>> host_time_zone() {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return fail_last_error();
  return std::make_shared<WindowsZone>(zone);
}

// Key names are compared without ASCII case, as the registry compares them.
Result<std::shared_ptr<const TimeZone>> time_zone_by_name(std::string_view name) {
  auto wanted = win32_text::to_wide(name);
  if (!wanted) return tl::make_unexpected(make_error(win32::not_found, "unknown time zone: " + std::string(name)));
  for (DWORD index = 0;; ++index) {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    const DWORD status = ::EnumDynamicTimeZoneInformation(index, &zone);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return tl::make_unexpected(windows_error(status));
    if (same_zone_name(zone.TimeZoneKeyName, *wanted)) return std::make_shared<WindowsZone>(zone);
  }
  return tl::make_unexpected(make_error(win32::not_found, "unknown time zone: " + std::string(name)));
}

}  // namespace orvane::platform
