#pragma once
// The zones the tests use, by the system's name of them (platform/time_zone.h): IANA names on
// Linux, Windows' time-zone key names on Windows.
#include <string>
#include <string_view>

namespace orvane::test {

// The system's name of the zone that has the IANA name `iana`; a name the table lacks (one no
// system knows, say) is passed on as it is.
inline std::string system_zone_name(std::string_view iana) {
#ifdef _WIN32
  struct Pair {
    std::string_view iana, windows;
  };
  static constexpr Pair kPairs[] = {
      {"Etc/UTC", "UTC"},
      {"America/New_York", "Eastern Standard Time"},
      {"America/Los_Angeles", "Pacific Standard Time"},
      {"Asia/Tokyo", "Tokyo Standard Time"},
      {"Asia/Kolkata", "India Standard Time"},
      {"Europe/Berlin", "W. Europe Standard Time"},
      {"Australia/Sydney", "AUS Eastern Standard Time"},
  };
  for (const Pair& p : kPairs) {
    if (p.iana == iana) return std::string(p.windows);
  }
#endif
  return std::string(iana);
}

}  // namespace orvane::test
