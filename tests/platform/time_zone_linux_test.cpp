// The host's zone on Linux follows TZ at every reading (ICU's default zone would keep its
// first answer for the process).
#include "platform/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace orvane::platform {
namespace {

TEST(LinuxTimeZones, TheHostZoneFollowsTzAtEveryReading) {
  const char* saved = std::getenv("TZ");
  const std::string restore = saved ? saved : "";
  ::setenv("TZ", "Asia/Tokyo", 1);
  const auto tokyo = host_time_zone();
  ::setenv("TZ", "America/New_York", 1);
  const auto new_york = host_time_zone();
  if (saved) {
    ::setenv("TZ", restore.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ASSERT_TRUE(tokyo) << tokyo.error().message;
  ASSERT_TRUE(new_york) << new_york.error().message;
  EXPECT_EQ((*tokyo)->name(), "Asia/Tokyo");
  EXPECT_EQ((*tokyo)->offset_at(0), 32400);
  EXPECT_EQ((*new_york)->name(), "America/New_York");
  EXPECT_EQ((*new_york)->offset_at(0), -18000);
}

}  // namespace
}  // namespace orvane::platform
