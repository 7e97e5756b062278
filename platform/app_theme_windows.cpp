#include "platform/app_theme.h"

#include <windows.h>

#include <cwchar>

namespace orvane::platform {

// Explorer and the Settings app send WM_SETTINGCHANGE with lParam pointing at
// L"ImmersiveColorSet" when the app mode or the accent colour changes.
bool is_app_theme_notice(std::uint32_t message, std::uintptr_t, std::intptr_t lparam) {
  if (message != WM_SETTINGCHANGE || lparam == 0) return false;
  return std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0;
}

std::optional<double> app_theme_read_interval() { return std::nullopt; }

}  // namespace orvane::platform
