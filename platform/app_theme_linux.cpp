#include "platform/app_theme.h"

namespace orvane::platform {

// The simulated machine delivers no window messages.
bool is_app_theme_notice(std::uint32_t, std::uintptr_t, std::intptr_t) { return false; }

std::optional<double> app_theme_read_interval() { return 1.0; }

}  // namespace orvane::platform
