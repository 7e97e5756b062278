/*
 * Turns rectangles, strokes and shadows into Dear ImGui draw list calls, skipping those that would
 * show nothing. Soft shadows are built by hand as a mesh of two rounded outlines, with a solid
 * inside and a ring fading to transparent. The clip helpers push and pop on the draw list's own
 * stack, so they must nest.
 */
#include "ui/gui/paint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui_internal.h>

namespace orvane::ui::gui {

void paint_rect(ImDrawList* dl, const Rect& r, Color fill, float rounding) {
  if (!dl || fill.a == 0 || r.empty()) return;
  dl->AddRectFilled(r.min, r.max, fill.to_imgui(), rounding);
}

void paint_outline_inside(ImDrawList* dl, const Rect& r, const Stroke& stroke, float rounding) {
  if (!dl || stroke.width <= 0 || stroke.color.a == 0) return;
  // AddRect centres its stroke on the path, so the path moves in by half the width. With width 2
  // and rounding 6 it lies 1 point inside with radius 5, which keeps the outer corner at 6.
  const Rect in = r.shrink(stroke.width * 0.5f);
  dl->AddRect(in.min, in.max, stroke.color.to_imgui(), std::max(0.0f, rounding - stroke.width * 0.5f), 0, stroke.width);
}

void paint_line(ImDrawList* dl, ImVec2 a, ImVec2 b, const Stroke& stroke) {
  if (!dl || stroke.width <= 0 || stroke.color.a == 0) return;
  dl->AddLine(a, b, stroke.color.to_imgui(), stroke.width);
}

namespace {
// Points of a rounded rectangle, `per_corner` + 1 points per corner, clockwise from the top-left.
void rounded_points(const Rect& r, float radius, int per_corner, std::vector<ImVec2>& out) {
  out.clear();
  // A radius above half the shorter side would make the corner arcs overlap.
  radius = std::max(0.0f, std::min(radius, std::min(r.width(), r.height()) * 0.5f));
  const ImVec2 centres[4] = {ImVec2(r.min.x + radius, r.min.y + radius), ImVec2(r.max.x - radius, r.min.y + radius),
                             ImVec2(r.max.x - radius, r.max.y - radius), ImVec2(r.min.x + radius, r.max.y - radius)};
  for (int c = 0; c < 4; ++c) {
    // With y pointing down, pi is the left end of the top-left arc, and each corner starts a
    // quarter turn further on.
    const float start = static_cast<float>(IM_PI) * (1.0f + 0.5f * static_cast<float>(c));
    for (int i = 0; i <= per_corner; ++i) {
      const float a = start + static_cast<float>(IM_PI) * 0.5f * static_cast<float>(i) / static_cast<float>(per_corner);
      out.emplace_back(centres[c].x + std::cos(a) * radius, centres[c].y + std::sin(a) * radius);
    }
  }
}
}  // namespace

void paint_shadow(ImDrawList* dl, const Rect& rect, const Shadow& s, float rounding) {
  if (!dl || s.color.a == 0) return;
  const Rect r = rect.translate(s.offset_x, s.offset_y).expand(s.spread);
  if (r.empty()) return;
  const float half = s.blur * 0.5f;
  if (half <= 0.0f) {
    paint_rect(dl, r, s.color, rounding);
    return;
  }
  // The inner outline must not turn inside out. A 10 point high shadow with blur 20 moves in by
  // 4.99 instead of 10, while the outer outline still grows by the full 10.
  const float max_in = std::min(r.width(), r.height()) * 0.5f - 0.01f;
  const float in_by = std::min(half, std::max(0.0f, max_in));
  const Rect inner = r.shrink(in_by);
  const Rect outer = r.expand(half);
  constexpr int per_corner = 8;
  std::vector<ImVec2> pi, po;
  rounded_points(inner, std::max(0.0f, rounding - in_by), per_corner, pi);
  rounded_points(outer, rounding + half, per_corner, po);
  const ImU32 solid = s.color.to_imgui();
  // Only the alpha is cleared. Keeping the colour makes the ring fade in opacity without shifting
  // towards black.
  const ImU32 clear = solid & ~IM_COL32_A_MASK;
  const int n = static_cast<int>(pi.size());
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // Inner fan plus the fading ring.
  dl->PrimReserve((n - 2) * 3 + n * 6, n * 2);
  // Read after PrimReserve, which may start a new vertex offset and reset the current index.
  const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (int i = 0; i < n; ++i) dl->PrimWriteVtx(pi[i], uv, solid);
  for (int i = 0; i < n; ++i) dl->PrimWriteVtx(po[i], uv, clear);
  // The inner outline is convex, so triangles from its first point fill it: 36 points give 34
  // triangles.
  for (int i = 1; i + 1 < n; ++i) {
    dl->PrimWriteIdx(base);
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
  }
  // Each step joins an inner edge to the outer edge with the same indices, as two triangles. The
  // modulo closes the ring, and the index count must match what was reserved: 34 * 3 + 36 * 6 =
  // 318.
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const auto a = static_cast<ImDrawIdx>(base + i), b = static_cast<ImDrawIdx>(base + j);
    const auto c = static_cast<ImDrawIdx>(base + n + i), d = static_cast<ImDrawIdx>(base + n + j);
    dl->PrimWriteIdx(a);
    dl->PrimWriteIdx(b);
    dl->PrimWriteIdx(d);
    dl->PrimWriteIdx(a);
    dl->PrimWriteIdx(d);
    dl->PrimWriteIdx(c);
  }
}

ClipScope::ClipScope(ImDrawList* dl, const Rect& clip) : dl_(dl) {
  if (dl_) dl_->PushClipRect(clip.min, clip.max, true);
}
ClipScope::~ClipScope() {
  if (dl_) dl_->PopClipRect();
}

void paint_shadow_unclipped(ImDrawList* dl, const Rect& r, const Shadow& shadow, float rounding) {
  if (!dl) return;
  // The full-screen clip is pushed without intersecting the current one, and the pop restores the
  // caller's clip.
  dl->PushClipRectFullScreen();
  paint_shadow(dl, r, shadow, rounding);
  dl->PopClipRect();
}

}  // namespace orvane::ui::gui
