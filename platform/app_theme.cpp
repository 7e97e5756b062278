/*
 * Opens the registry key again on each call and gives no answer, rather than a default, when the
 * value cannot be read.
 */
#include "platform/app_theme.h"

namespace orvane::platform {

AppTheme::AppTheme(Machine machine) : registry_(std::move(machine)) {}

std::optional<bool> AppTheme::dark() const {
  const auto key = registry_.open_key(RegistryRoot::CurrentUser, kPersonalizeKey);
  if (!key) return std::nullopt;
  const auto light = key->read_dword(kAppsUseLightTheme);
  if (!light) return std::nullopt;
  return *light == 0;
}

}  // namespace orvane::platform
