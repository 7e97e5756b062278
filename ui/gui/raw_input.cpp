/*
 * Replaces each wheel movement with equal smaller ones in points when motion is reduced, leaving
 * other events and the overall order as they were. Line and page units are converted first, so the
 * step limit applies to real distance.
 */
#include "ui/gui/raw_input.h"

#include <algorithm>
#include <cmath>

namespace orvane::ui::gui {

namespace {

bool is_wheel_move(const RawEvent& e) {
  const auto* w = std::get_if<WheelEvent>(&e);
  return w && w->phase == TouchPhase::Move;
}

float round_to_32nd(float v) { return std::round(v * 32.0f) * 0.03125f; }

}  // namespace

void rewrite_raw_input(bool reduce_motion, const Context& ctx, FrameInput& raw) {
  if (!reduce_motion) return;
  if (std::none_of(raw.events.begin(), raw.events.end(), is_wheel_move)) return;
  const float line = ctx.line_scroll_speed();
  float page;
  if (raw.screen_rect) {
    page = raw.screen_rect->max.y - raw.screen_rect->min.y;
  } else {
    const Rect r = ctx.screen_rect();
    page = round_to_32nd(r.max.y) - round_to_32nd(r.min.y);
  }
  std::vector<RawEvent> out;
  out.reserve(raw.events.size());
  for (RawEvent& e : raw.events) {
    if (!is_wheel_move(e)) {
      out.push_back(std::move(e));
      continue;
    }
    const WheelEvent w = std::get<WheelEvent>(e);
    const float f = w.unit == WheelUnit::Point ? 1.0f : w.unit == WheelUnit::Line ? line : page;
    const ImVec2 d(w.delta.x * f, w.delta.y * f);
    // The sum of both axes bounds the step on either one. A movement of 50 points gives 12.5, so
    // 13 pieces of about 3.85.
    const float n = std::ceil((std::fabs(d.x) + std::fabs(d.y)) * 0.25f);
    // Written as a negated range so that NaN also fails. Zero, NaN and oversized movements pass
    // through whole, in their original unit.
    if (!(n >= 1.0f && n <= static_cast<float>(kMaxWheelPieces))) {
      out.push_back(std::move(e));
      continue;
    }
    const auto count = static_cast<std::size_t>(n);
    const WheelEvent piece{WheelUnit::Point, ImVec2(d.x / n, d.y / n), TouchPhase::Move, w.modifiers};
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(piece);
  }
  raw.events = std::move(out);
}

}  // namespace orvane::ui::gui
