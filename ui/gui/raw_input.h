#pragma once
// Under reduced motion a wheel movement is cut into steps of at most 4 points, so scrolling
// moves in small even steps instead of a jump (the toolkit's scroll animation is off then).
#include "ui/gui/context.h"

namespace orvane::ui::gui {

// Changes raw.events in place; with reduce_motion false, or no wheel movement, it returns
// after one scan without allocating. The page height is the raw input's screen rectangle, or
// the context's previous one with its edges rounded to 1/32 point.
void rewrite_raw_input(bool reduce_motion, const Context& ctx, FrameInput& raw);

inline constexpr float kReducedMotionWheelStep = 4;
inline constexpr std::size_t kMaxWheelPieces = 4096;

}  // namespace orvane::ui::gui
