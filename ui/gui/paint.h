#pragma once
// Painting helpers over Dear ImGui draw lists: filled and outlined frames (outlines drawn
// inside the edge), lines, soft shadows, and clip scopes.

#include <imgui.h>

#include "ui/gui/color.h"
#include "ui/gui/geometry.h"
#include "ui/gui/style.h"

namespace orvane::ui::gui {

void paint_rect(ImDrawList* dl, const Rect& r, Color fill, float rounding = 0);
// A stroke whose outer edge is the rectangle's edge.
void paint_outline_inside(ImDrawList* dl, const Rect& r, const Stroke& stroke, float rounding = 0);
void paint_line(ImDrawList* dl, ImVec2 a, ImVec2 b, const Stroke& stroke);
// A blurred shadow of the rectangle: moved by the offset, grown by the spread, fading out over
// `blur` points centred on its edge.
void paint_shadow(ImDrawList* dl, const Rect& r, const Shadow& shadow, float rounding = 0);
// The same, free of the area's clip: a shadow reaches past the window that casts it.
void paint_shadow_unclipped(ImDrawList* dl, const Rect& r, const Shadow& shadow, float rounding = 0);

// Narrows the clip rectangle of a draw list for its lifetime (intersected with the current one).
class ClipScope {
 public:
  ClipScope(ImDrawList* dl, const Rect& clip);
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  ImDrawList* dl_;
};

}  // namespace orvane::ui::gui
