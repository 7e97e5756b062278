#pragma once
// Time zones as the system knows them: the machine's own zone and zones by name, each giving
// its offset from UTC at an instant. Windows: its time-zone functions over the zone data of
// its registry (time_zone_windows.cpp, with the rules of time_zone_rules.h). Linux: ICU and
// its own zone data (time_zone_linux.cpp). Names are the system's own: an IANA name
// ("Asia/Tokyo") on Linux, a Windows time-zone key name ("Tokyo Standard Time") on Windows.
// docs/platform.md says which facts each system gives.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orvane::platform {

class TimeZone {
 public:
  virtual ~TimeZone() = default;
  // Seconds east of UTC, daylight saving time included, at an instant (Unix seconds).
  virtual std::int64_t offset_at(std::int64_t unix_secs) const = 0;
  // The system's name of the zone.
  virtual const std::string& name() const = 0;
};

// The machine's zone as the system has it at this call (a later call sees a change).
Result<std::shared_ptr<const TimeZone>> host_time_zone();
// A zone by the system's name of it; a name it does not know gives not_found.
Result<std::shared_ptr<const TimeZone>> time_zone_by_name(std::string_view name);

}  // namespace orvane::platform
