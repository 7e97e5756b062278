#include "platform/display.h"

namespace orvane::platform {

// X11 and Wayland tell the window toolkit (SDL) the scale, which gives it as the ratio of a
// window's pixels to its points.
std::optional<float> window_pixels_per_point(std::uintptr_t) { return std::nullopt; }

}  // namespace orvane::platform
