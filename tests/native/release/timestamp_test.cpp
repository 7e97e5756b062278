/*
 * Checks how timestamp text becomes seconds since 1970 in UTC, and which texts give no value. One
 * table lists accepted forms with their seconds, the other lists near misses of the same form. The
 * last test covers the day count from 1970 to the start of a month, the calendar arithmetic that
 * such a conversion needs.
 */
#include <gtest/gtest.h>

#include "native/release/timestamp.h"

namespace orvane::release {
namespace {

constexpr std::int64_t kNoon = 1715949045;  // 2024-05-17 12:30:45 UTC

// The zone offset is subtracted: 14:30:45+02:00 less 7200 seconds is 12:30:45 UTC. In "-+1:-1" the
// offset is -(3600 - 60), so 3540 seconds are added.
TEST(TimestampTest, ReadsTheServiceAndFeedForms) {
  const struct {
    const char* text;
    std::int64_t expected;
  } cases[] = {
      {"2024-05-17T12:30:45Z", kNoon},
      {"2024-05-17t12:30:45z", kNoon},
      {"2024-05-17 12:30:45", kNoon},
      {" \t2024-05-17T12:30:45Z\n", kNoon},
      {"\xE3\x80\x80" "2024-05-17T12:30:45Z\xC2\x85", kNoon},  // ideographic space, NEL
      {"2024-05-17T12:30:45.123456789Z", kNoon},
      {"2024-05-17T12:30:45.Z", kNoon},
      {"2024-05-17T12:30:45.", kNoon},
      {"2024-05-17T14:30:45+02:00", kNoon},
      {"2024-05-17T10:30:45-02:00", kNoon},
      {"2024-05-17T14:30:45+02x00", kNoon},  // the zone's middle byte is not examined
      {"2024-05-17T12x30y45Z", kNoon},        // nor are the time separators
      {"2024-05-17T12:30:45+-1:00", kNoon + 3600},  // a signed hour inside the zone
      {"2024-05-17T12:30:45-+1:-1", kNoon + 3600 - 60},
      {"2024-05-17T12:30:45+99:99", kNoon - 99 * 3600 - 99 * 60},  // no range check
      {"2023-02-30T00:00:00Z", 1677715200},  // counts on into March
      {"2023-04-31T00:00:00Z", 1682899200},  // 1 May
      {"2023-12-31T23:59:60Z", 1704067200},  // second 60 is the next minute
      {"2024-02-29T00:00:00Z", 1709164800},
      {"1969-12-31T23:59:59Z", -1},
      {"1970-01-01T00:00:00Z", 0},
      {"0000-01-01T00:00:00Z", -62167219200},
      {"9999-12-31T23:59:59Z", 253402300799},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_timestamp_text(c.text), c.expected) << c.text;
  }
}

TEST(TimestampTest, RefusesEverythingElse) {
  // Days are checked against 1 to 31 whatever the month, so 32 is refused here while 30 February
  // is accepted above. Likewise second 60 passes and 61 doesn't.
  const char* cases[] = {
      "",
      "2024-05-17T12:30:4",  // 18 bytes
      "2024-05-17",
      "2024/05/17T12:30:45Z",
      "2024-05-17X12:30:45Z",
      "2024-05-17_12:30:45Z",
      "+024-05-17T12:30:45Z",
      "2024-5-17T12:30:45Z",
      "2024-00-17T12:30:45Z",
      "2024-13-17T12:30:45Z",
      "2024-05-00T12:30:45Z",
      "2024-05-32T12:30:45Z",
      "2024-05-17T24:00:00Z",
      "2024-05-17T12:60:00Z",
      "2024-05-17T12:30:61Z",
      "2024-05-17T12:30:45ZZ",
      "2024-05-17T12:30:45 Z",
      "2024-05-17T12:30:45UTC",
      "2024-05-17T12:30:45+0200",
      "2024-05-17T12:30:45+2:00",
      "2024-05-17T12:30:45+02:00:00",
      "2024-05-17T12:30:45+ 2:00",
      "2024-05-17T12:30:45*02:00",
      "2024-05-17T12:30:45.5.5Z",
      "2024-05-17T12:30:45,5Z",
      "\xEF\xBC\x92" "024-05-17T12:30:45Z",  // a full-width digit
      "2024-05-17T12:30:45\xFF",
  };
  for (const char* c : cases) {
    EXPECT_EQ(parse_timestamp_text(c), std::nullopt) << c;
  }
}

TEST(TimestampTest, DayCountsFollowTheGregorianCalendar) {
  EXPECT_EQ(days_to_month_start(1970, 1), 0);
  // Thirty years of 365 days plus 7 leap days make 10957; January and the 29 days of February add
  // 60.
  EXPECT_EQ(days_to_month_start(2000, 3), 11017);  // 2000 is a leap year
  // 1900 divides by 100 but not by 400, so its February has 28 days.
  EXPECT_EQ(days_to_month_start(1900, 3) - days_to_month_start(1900, 2), 28);
  // Times 86400 this is -62167219200, the value the first table expects for year 0.
  EXPECT_EQ(days_to_month_start(0, 1), -719528);
}

}  // namespace
}  // namespace orvane::release
