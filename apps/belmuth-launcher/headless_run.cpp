/*
 * Runs a bounded wait loop that answers queued start requests until the deadline, a take-over
 * request or a disconnected wake channel ends it.
 */
#include "apps/belmuth-launcher/headless_run.h"

#include <charconv>
#include <string>

#include "apps/belmuth-launcher/logging.h"
#include "native/core/log.h"

namespace orvane::launcher {

std::chrono::milliseconds stay_time(const platform::Machine& machine) {
  const auto value = machine.environment_variable(kStayVariable);
  if (!value) return std::chrono::milliseconds(0);
  unsigned long ms = 0;
  const auto* end = value->data() + value->size();
  const auto [ptr, ec] = std::from_chars(value->data(), end, ms);
  // The whole value must be a number in range: "1500" gives 1500 ms, while "1500ms", "-5" and an
  // empty value give 0.
  if (ec != std::errc() || ptr != end) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(ms);
}

int run_without_window(ShowRequests& requests, catalog::WakeReceiver& wake, std::chrono::milliseconds stay) {
  const auto deadline = std::chrono::steady_clock::now() + stay;
  for (;;) {
    // The queue is emptied before the deadline is checked, so requests already waiting are served
    // even when stay is 0.
    while (auto request = requests.try_recv()) {
      if (*request) {
        log::info(kLauncherTarget, "a newer Orvane asked to take over; quitting");
        return 0;
      }
      log::info(kLauncherTarget, "a later start asked for the window, which this build does not have yet");
    }
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    if (wake.recv_until(deadline) == catalog::WakeWait::Disconnected) return 0;
  }
}

}  // namespace orvane::launcher
