#pragma once
// The app mode the user chose in Windows' settings (Personalization, Colors, "Choose your app
// mode"): the DWORD AppsUseLightTheme of the key kPersonalizeKey of HKCU, 0 for dark and
// anything else for light. On Linux the simulated machine's
// registry holds the same value, so a test sets it as a user of Windows would.
//
// Windows tells every top-level window when the mode changes: it broadcasts WM_SETTINGCHANGE
// with "ImmersiveColorSet" as its text. The simulated machine broadcasts nothing, so a window
// there reads the value again on a cadence; the registry's reader looks at the store's file
// alone when it has not changed, which makes that read cheap.

#include <cstdint>
#include <optional>

#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::platform {

inline constexpr const char* kPersonalizeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const char* kAppsUseLightTheme = "AppsUseLightTheme";

class AppTheme {
 public:
  explicit AppTheme(Machine machine);
  // True for dark, false for light; none when the value is absent or no DWORD (the system
  // then reports no theme).
  std::optional<bool> dark() const;

 private:
  Registry registry_;
};

// Whether a message a window received is Windows' notice that the app mode may have changed.
// The text behind `lparam` is read at once: it lives only while the message is delivered.
bool is_app_theme_notice(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

// Seconds between two reads of the value by a window that hears no notice: none on Windows,
// which sends one; about a second on Linux.
std::optional<double> app_theme_read_interval();

}  // namespace orvane::platform
