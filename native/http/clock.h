#pragma once
// Time as the HTTP code sees it: a monotonic clock for limits and pauses, a sleep, and the
// system clock in whole unix seconds. Tests install a fake so nothing waits for real time.

#include <chrono>
#include <cstdint>
#include <memory>

namespace orvane::http {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(Duration duration) = 0;
  // Seconds since 1970-01-01 00:00 UTC; 0 when the clock stands before 1970.
  virtual std::int64_t unix_seconds() = 0;
};

// The real clocks of the machine.
std::shared_ptr<Clock> system_clock();

}  // namespace orvane::http
