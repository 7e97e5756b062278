#include "platform/display.h"

#include <windows.h>

namespace orvane::platform {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Windows 10 1607 added GetDpiForWindow; looked up at run time so that an older user32 leaves
// the scale to the window toolkit instead of failing to start the program.
GetDpiForWindowFn get_dpi_for_window() {
  static const GetDpiForWindowFn function = [] {
    HMODULE user = ::GetModuleHandleW(L"user32.dll");
    if (!user) return GetDpiForWindowFn{};
    return reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(::GetProcAddress(user, "GetDpiForWindow")));
  }();
  return function;
}

}  // namespace

std::optional<float> window_pixels_per_point(std::uintptr_t native_window) {
  if (native_window == 0) return std::nullopt;
  const auto function = get_dpi_for_window();
  if (!function) return std::nullopt;
  const UINT dpi = function(reinterpret_cast<HWND>(native_window));
  if (dpi == 0) return std::nullopt;  // not a window
  return static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI;
}

}  // namespace orvane::platform
