#pragma once
// What the process does after start-up while it has no window run: the shell's part of the
// single-instance requests, for a bounded time. A later start's show request is logged (there
// is no window to show); a take-over request ends the run so the newer build gets the port.

#include <chrono>

#include "apps/belmuth-launcher/single_instance.h"
#include "native/catalog/wake.h"
#include "platform/machine.h"

namespace orvane::launcher {

// How long the process stays up to serve requests, in milliseconds (default 0).
inline constexpr std::string_view kStayVariable = "ORVANE_STAY_MS";

std::chrono::milliseconds stay_time(const platform::Machine& machine);

// Waits on the wake channel (the show hook wakes it) until `stay` has passed or a take-over
// request arrived. Returns the exit code, 0.
int run_without_window(ShowRequests& requests, catalog::WakeReceiver& wake, std::chrono::milliseconds stay);

}  // namespace orvane::launcher
