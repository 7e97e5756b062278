/*
 * Backs the Clock interface with the machine's real clocks, through one object that keeps no state
 * of its own.
 */
#include "native/http/clock.h"

#include <thread>

namespace orvane::http {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
  std::int64_t unix_seconds() override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
  }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  // The local static is built once even if several threads ask first, so callers share one clock.
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace orvane::http
