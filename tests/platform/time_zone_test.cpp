// Time zones of the system, by name and the machine's own (platform/time_zone.h), on both
// systems through the names each gives them (tests/support/time_zones.h).
#include "platform/time_zone.h"

#include <gtest/gtest.h>

#include "tests/support/time_zones.h"

namespace orvane::platform {
namespace {

using orvane::test::system_zone_name;

TEST(TimeZones, OffsetsOfNamedZonesAroundTheirChanges) {
  struct Case {
    const char* zone;  // IANA
    std::int64_t t;
    std::int64_t offset;
  };
  // Offsets are seconds east of UTC, so New York's -18000 is five hours behind. Zones with changes
  // come in pairs, the last second before a change and the first one after: Berlin goes from 3600
  // to 7200 between ...399 and ...400. Sydney covers the southern order, with summer time ending
  // in April and starting in October; Kolkata covers a half-hour offset.
  const Case cases[] = {
      {"Europe/Berlin", 1'743'296'399, 3600},  // 2025-03-30 00:59:59 UTC
      {"Europe/Berlin", 1'743'296'400, 7200},
      {"Europe/Berlin", 1'761'440'399, 7200},  // 2025-10-26 00:59:59 UTC
      {"Europe/Berlin", 1'761'440'400, 3600},
      {"America/New_York", 1'741'503'599, -18000},  // 2025-03-09 06:59:59 UTC
      {"America/New_York", 1'741'503'600, -14400},
      {"America/New_York", 1'762'063'199, -14400},  // 2025-11-02 05:59:59 UTC
      {"America/New_York", 1'762'063'200, -18000},
      {"Australia/Sydney", 1'743'868'799, 39600},  // 2025-04-05 15:59:59 UTC
      {"Australia/Sydney", 1'743'868'800, 36000},
      {"Australia/Sydney", 1'759'593'599, 36000},  // 2025-10-04 15:59:59 UTC
      {"Australia/Sydney", 1'759'593'600, 39600},
      {"Asia/Tokyo", 0, 32400},
      {"Asia/Tokyo", 1'751'328'000, 32400},
      {"Asia/Kolkata", 1'751'328'000, 19800},
      {"Etc/UTC", 1'751'328'000, 0},
  };
  for (const Case& c : cases) {
    const std::string name = system_zone_name(c.zone);
    const auto zone = time_zone_by_name(name);
    ASSERT_TRUE(zone) << name << ": " << zone.error().message;
    // The zone must report the name it was asked for in the system's own form, not the IANA name
    // of the table.
    EXPECT_EQ((*zone)->name(), name);
    EXPECT_EQ((*zone)->offset_at(c.t), c.offset) << name << " at " << c.t;
  }
}

TEST(TimeZones, AnUnknownNameIsNotFound) {
  // Etc/Unknown is the id ICU gives its fallback zone for names it does not know, so it must be
  // refused like any other unknown name.
  for (const char* name : {"Nowhere/Atlantis", "", "Etc/Unknown"}) {
    const auto zone = time_zone_by_name(name);
    ASSERT_FALSE(zone) << name;
    EXPECT_EQ(zone.error().code, win32::not_found) << name;
    EXPECT_EQ(zone.error().message, "unknown time zone: " + std::string(name));
  }
}

TEST(TimeZones, TheHostZoneIsReadAtEveryCallAndKnownByItsName) {
  const auto first = host_time_zone();
  ASSERT_TRUE(first) << first.error().message;
  const auto second = host_time_zone();
  ASSERT_TRUE(second) << second.error().message;
  // The first zone is still alive here, so differing pointers show that the second call built a
  // new object instead of handing out a kept one.
  EXPECT_NE(first->get(), second->get());
  EXPECT_EQ((*first)->name(), (*second)->name());
  // The host zone's name must work as a key for time_zone_by_name and lead to the same rules.
  const auto named = time_zone_by_name((*first)->name());
  ASSERT_TRUE(named) << (*first)->name() << ": " << named.error().message;
  // The instants are the epoch, 2025-03-05 and 2025-07-01, so a zone with summer time is compared
  // both in and out of it.
  for (const std::int64_t t : {std::int64_t{0}, std::int64_t{1'741'132'800}, std::int64_t{1'751'328'000}}) {
    EXPECT_EQ((*first)->offset_at(t), (*named)->offset_at(t)) << t;
  }
}

}  // namespace
}  // namespace orvane::platform
