// Time zones on Windows: key names without case, and offsets that agree with the system's own
// conversion for every zone it lists. The conversion is SystemTimeToTzSpecificLocalTime over
// the year's rules (GetTimeZoneInformationForYear), what the Ex form does with a dynamic zone;
// Wine 8 has no SystemTimeToTzSpecificLocalTimeEx (calling it ends the program).
#include "platform/time_zone.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

std::string wide_to_utf8(std::wstring_view wide) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::vector<DYNAMIC_TIME_ZONE_INFORMATION> system_zones() {
  std::vector<DYNAMIC_TIME_ZONE_INFORMATION> zones;
  for (DWORD i = 0;; ++i) {
    DYNAMIC_TIME_ZONE_INFORMATION z{};
    if (::EnumDynamicTimeZoneInformation(i, &z) != ERROR_SUCCESS) break;
    zones.push_back(z);
  }
  return zones;
}

// 1601-01-01 to 1970-01-01 in seconds.
constexpr std::int64_t kFileTimeEpoch = 11'644'473'600;

std::optional<SYSTEMTIME> system_time(std::int64_t t) {
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>((t + kFileTimeEpoch) * 10'000'000);
  const FILETIME file{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME out{};
  if (!::FileTimeToSystemTime(&file, &out)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> unix_seconds(const SYSTEMTIME& t) {
  FILETIME file{};
  if (!::SystemTimeToFileTime(&t, &file)) return std::nullopt;
  ULARGE_INTEGER ticks;
  ticks.LowPart = file.dwLowDateTime, ticks.HighPart = file.dwHighDateTime;
  return static_cast<std::int64_t>(ticks.QuadPart / 10'000'000) - kFileTimeEpoch;
}

// The system's conversion of `t` with the rules given (null: the active zone's, as the system
// keeps them), as an offset.
std::optional<std::int64_t> system_offset(const TIME_ZONE_INFORMATION* rules, std::int64_t t) {
  const auto utc = system_time(t);
  if (!utc) return std::nullopt;
  SYSTEMTIME local{};
  if (!::SystemTimeToTzSpecificLocalTime(rules, &*utc, &local)) return std::nullopt;
  const auto back = unix_seconds(local);
  if (!back) return std::nullopt;
  return *back - t;
}

// A zone's rules by year, as the system gives them, read once a year.
class SystemRules {
 public:
  explicit SystemRules(const DYNAMIC_TIME_ZONE_INFORMATION& zone) : zone_(zone) {}
  const TIME_ZONE_INFORMATION* for_year(WORD year) {
    auto [it, fresh] = years_.try_emplace(year);
    if (fresh && !::GetTimeZoneInformationForYear(year, &zone_, &it->second)) it->second.Bias = kNone;
    return it->second.Bias == kNone ? nullptr : &it->second;
  }
  // The rules of the instant's year; none in the hours where its year by UTC and by the zone's
  // standard time differ, as the system's conversion places the year's changes in the year of
  // the UTC time it is given, and ours in the zone's (the two differ where the two years' rules do).
  const TIME_ZONE_INFORMATION* at(std::int64_t t) {
    const auto utc = system_time(t);
    if (!utc) return nullptr;
    const TIME_ZONE_INFORMATION* rules = for_year(utc->wYear);
    if (!rules) return nullptr;
    const auto local = system_time(t - (rules->Bias + rules->StandardBias) * 60);
    return local && local->wYear == utc->wYear ? rules : nullptr;
  }

 private:
  static constexpr LONG kNone = 0x7fffffff;
  DYNAMIC_TIME_ZONE_INFORMATION zone_;
  std::map<WORD, TIME_ZONE_INFORMATION> years_;
};

SYSTEMTIME nth_sunday(WORD month, WORD week, WORD hour, WORD minute = 0, WORD second = 0) {
  SYSTEMTIME t{};
  t.wMonth = month, t.wDay = week, t.wDayOfWeek = 0, t.wHour = hour, t.wMinute = minute, t.wSecond = second;
  return t;
}

// Wine 8 compares the time of a change by its hour and minute alone: a change at 02:00:30 has
// happened at 02:00:10. (Windows' zones give changes at 23:59:59.999 for midnight.)
bool changes_at_the_minute() {
  TIME_ZONE_INFORMATION rules{};
  rules.DaylightBias = -60;
  rules.DaylightDate = nth_sunday(3, 2, 2, 0, 30);  // 2025-03-09 02:00:30 UTC
  rules.StandardDate = nth_sunday(11, 1, 2);
  return system_offset(&rules, 1'741'485'610) == 3600;  // 02:00:10
}

// Wine 8 takes a zone whose two changes fall in one month as one of the southern hemisphere
// (it compares their months): daylight time all year but between them.
bool one_month_is_southern() {
  TIME_ZONE_INFORMATION rules{};
  rules.DaylightBias = -60;
  rules.DaylightDate = nth_sunday(1, 1, 0);  // 2025-01-05
  rules.StandardDate = nth_sunday(1, 3, 3);  // 2025-01-19
  return system_offset(&rules, 1'751'328'000) == 3600;  // July
}

TEST(WindowsTimeZones, KeyNamesAreFoundWithoutCase) {
  const auto zone = time_zone_by_name("tokyo STANDARD time");
  ASSERT_TRUE(zone) << zone.error().message;
  EXPECT_EQ((*zone)->name(), "Tokyo Standard Time");
  EXPECT_EQ((*zone)->offset_at(0), 32400);
}

TEST(WindowsTimeZones, TheHostZoneIsTheSystemsDynamicZone) {
  DYNAMIC_TIME_ZONE_INFORMATION system{};
  ASSERT_NE(::GetDynamicTimeZoneInformation(&system), TIME_ZONE_ID_INVALID);
  const auto zone = host_time_zone();
  ASSERT_TRUE(zone) << zone.error().message;
  EXPECT_EQ((*zone)->name(), wide_to_utf8(system.TimeZoneKeyName));
  // The system converts for the active zone with the rules it holds now: instants of this year.
  const auto now = unix_seconds([] {
    SYSTEMTIME t{};
    ::GetSystemTime(&t);
    return t;
  }());
  ASSERT_TRUE(now);
  for (std::int64_t t = *now - 180 * 86'400; t < *now + 180 * 86'400; t += 86'400 + 3'600) {
    EXPECT_EQ((*zone)->offset_at(t), system_offset(nullptr, t)) << t;
  }
}

// Every zone the system lists, from 2000 to 2030, sampled every 3 days and 1 hour (so that the
// hours vary), and at each second where our offset changes, both sides of it. Where the system
// is one that changes time at the minute or takes one month for the south (Wine 8, above), the
// samples its way touches are counted apart, and the test says so.
TEST(WindowsTimeZones, EveryZoneAgreesWithTheSystemsConversion) {
  const auto zones = system_zones();
  ASSERT_GT(zones.size(), 50u);
  const bool at_the_minute = changes_at_the_minute();
  const bool one_month_south = one_month_is_southern();
  constexpr std::int64_t kFirst = 946'684'800;  // 2000-01-01
  constexpr std::int64_t kLast = 1'924'992'000;  // 2031-01-01
  constexpr std::int64_t kStep = 3 * 86'400 + 3'600;
  int mismatches = 0, minute_cases = 0, month_cases = 0;
  for (const auto& z : zones) {
    const std::string name = wide_to_utf8(z.TimeZoneKeyName);
    const auto zone = time_zone_by_name(name);
    ASSERT_TRUE(zone) << name << ": " << zone.error().message;
    SystemRules rules(z);
    auto check = [&](std::int64_t t) {
      const TIME_ZONE_INFORMATION* year = rules.at(t);
      if (!year) return;
      const auto want = system_offset(year, t);
      if (!want) return;
      const std::int64_t got = (*zone)->offset_at(t);
      if (got == *want) return;
      if (at_the_minute && got != (*zone)->offset_at(t + 60)) {
        ++minute_cases;
      } else if (one_month_south && year->DaylightDate.wMonth == year->StandardDate.wMonth) {
        ++month_cases;
      } else if (++mismatches <= 20) {
        ADD_FAILURE() << name << " at " << t << ": " << got << ", the system " << *want;
      }
    };
    std::int64_t before = (*zone)->offset_at(kFirst);
    for (std::int64_t t = kFirst; t < kLast; t += kStep) {
      check(t);
      const std::int64_t now = (*zone)->offset_at(t);
      if (now != before) {
        // The second of the change, between the two samples.
        std::int64_t low = t - kStep, high = t;
        while (high - low > 1) {
          const std::int64_t mid = low + (high - low) / 2;
          ((*zone)->offset_at(mid) == before ? low : high) = mid;
        }
        check(low);
        check(high);
        before = now;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  if (minute_cases + month_cases > 0) {
    GTEST_SKIP() << "this system changes time at the minute of a change given to the second (" << minute_cases
                 << " samples) and takes a zone whose changes fall in one month as southern (" << month_cases
                 << " samples): Wine 8; every other sample agrees";
  }
}

}  // namespace
}  // namespace orvane::platform
