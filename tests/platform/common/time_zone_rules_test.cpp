// The offsets that follow from a year's Windows time-zone rules (platform/time_zone_rules.h).
#include "platform/time_zone_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::platform {
namespace {

ZoneChange nth(unsigned month, unsigned week, unsigned hour, unsigned day_of_week = 0) {
  return ZoneChange{month, day_of_week, week, false, hour, 0, 0, 0};
}

ZoneChange on(unsigned month, unsigned day, unsigned hour, unsigned millisecond = 0) {
  return ZoneChange{month, 0, day, true, hour, 0, 0, millisecond};
}

// W. Europe Standard Time: the last Sundays of March (02:00) and October (03:00).
ZoneYearRules europe(std::int64_t) { return ZoneYearRules{-60, 0, -60, nth(10, 5, 3), nth(3, 5, 2)}; }
// AUS Eastern Standard Time: daylight time from the first Sunday of October to the first of April.
ZoneYearRules sydney(std::int64_t) { return ZoneYearRules{-600, 0, -60, nth(4, 1, 3), nth(10, 1, 2)}; }
// India Standard Time: no change of time.
ZoneYearRules india(std::int64_t) { return ZoneYearRules{-330, 0, 0, {}, {}}; }
// Daylight time from the last Sunday of February, which 2026 has as its fourth.
ZoneYearRules february(std::int64_t) { return ZoneYearRules{0, 0, -60, nth(11, 1, 2), nth(2, 5, 2)}; }
// Changes on dates: 15 March half a second after midnight, 1 September.
ZoneYearRules dated(std::int64_t) { return ZoneYearRules{0, 0, -60, on(9, 1, 0), on(3, 15, 0, 500)}; }
// A zone that moves from UTC+10 to UTC+11 standard time with 2025.
ZoneYearRules moved(std::int64_t year) { return ZoneYearRules{year < 2025 ? -600 : -660, 0, 0, {}, {}}; }
// Only one change given: no daylight time.
ZoneYearRules half(std::int64_t) { return ZoneYearRules{-60, 0, -60, {}, nth(3, 5, 2)}; }

TEST(TimeZoneRules, OffsetsAroundEachChange) {
  struct Case {
    const char* what;
    ZoneRulesForYear rules;
    std::int64_t t;
    std::int64_t offset;
  };
  const Case cases[] = {
      {"Europe: winter", europe, 1'735'689'600, 3600},             // 2025-01-01 00:00 UTC
      {"Europe: before summer time", europe, 1'743'296'399, 3600},  // 2025-03-30 00:59:59 UTC
      {"Europe: summer time", europe, 1'743'296'400, 7200},         // 01:00 UTC = 02:00 standard
      {"Europe: last summer second", europe, 1'761'440'399, 7200},  // 2025-10-26 00:59:59 UTC
      {"Europe: winter again", europe, 1'761'440'400, 3600},        // 01:00 UTC = 03:00 daylight
      {"Sydney: daylight over new year", sydney, 1'735'689'600, 39600},
      {"Sydney: last daylight second", sydney, 1'743'868'799, 39600},  // 2025-04-05 15:59:59 UTC
      {"Sydney: standard", sydney, 1'743'868'800, 36000},             // 03:00 daylight, 6 April
      {"Sydney: last standard second", sydney, 1'759'593'599, 36000},  // 2025-10-04 15:59:59 UTC
      {"Sydney: daylight", sydney, 1'759'593'600, 39600},             // 02:00 standard, 5 October
      {"India", india, 0, 19800},
      {"India in 2025", india, 1'751'328'000, 19800},
      {"a fourth Sunday as the last: before", february, 1'771'725'599, 0},  // 2026-02-22 01:59:59
      {"a fourth Sunday as the last", february, 1'771'725'600, 3600},
      {"a date: before", dated, 1'741'996'800, 0},  // 2025-03-15 00:00:00.000, before .500
      {"a date", dated, 1'741'996'801, 3600},
      {"a date: last daylight second", dated, 1'756'681'199, 3600},  // 2025-08-31 22:59:59 UTC
      {"a date: autumn", dated, 1'756'681'200, 0},                    // 1 September 00:00 daylight
      {"the year by standard time: still 2024", moved, 1'735'653'599, 36000},  // 2024-12-31 13:59:59 UTC
      {"the year by standard time: 2025", moved, 1'735'653'600, 39600},        // 00:00 on 1 January at +10
      {"one change alone keeps standard time", half, 1'751'328'000, 3600},
  };
  for (const Case& c : cases) EXPECT_EQ(offset_from_rules(c.t, c.rules), c.offset) << c.what;
}

TEST(TimeZoneRules, TheFarthestInstantsHaveOffsets) {
  for (const std::int64_t t : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                               std::int64_t{-377'705'023'201}, std::int64_t{253'402'207'200}}) {
    const std::int64_t offset = offset_from_rules(t, europe);
    EXPECT_TRUE(offset == 3600 || offset == 7200) << t << ": " << offset;
    EXPECT_EQ(offset_from_rules(t, india), 19800) << t;
  }
}

}  // namespace
}  // namespace orvane::platform
