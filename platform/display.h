#pragma once
// The scale the system draws a window at, in pixels per point of the window toolkit.

#include <cstdint>
#include <optional>

namespace orvane::platform {

// The window's DPI over 96 on Windows (1.5 at 150 %), which follows the monitor the window is
// on; none where the system leaves the scale to the window toolkit (Linux), for no window (0)
// or when the system cannot say. `native_window` is the system's handle of the window.
std::optional<float> window_pixels_per_point(std::uintptr_t native_window);

}  // namespace orvane::platform
