#pragma once
// Rectangles in points of the layer's logical coordinates.

#include <algorithm>
#include <cmath>

#include <imgui.h>

namespace orvane::ui::gui {

struct Rect {
  ImVec2 min{0, 0}, max{0, 0};

  static Rect from_min_size(ImVec2 min, ImVec2 size) { return Rect{min, ImVec2(min.x + size.x, min.y + size.y)}; }
  static Rect everything() { return Rect{ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f)}; }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  ImVec2 size() const { return ImVec2(width(), height()); }
  ImVec2 center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
  bool contains(ImVec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
  bool empty() const { return !(max.x > min.x && max.y > min.y); }
  Rect shrink(float d) const { return Rect{ImVec2(min.x + d, min.y + d), ImVec2(max.x - d, max.y - d)}; }
  Rect expand(float d) const { return shrink(-d); }
  Rect translate(float dx, float dy) const { return Rect{ImVec2(min.x + dx, min.y + dy), ImVec2(max.x + dx, max.y + dy)}; }
  Rect intersect(const Rect& o) const {
    return Rect{ImVec2(std::max(min.x, o.min.x), std::max(min.y, o.min.y)),
                ImVec2(std::min(max.x, o.max.x), std::min(max.y, o.max.y))};
  }
  bool operator==(const Rect& o) const {
    return min.x == o.min.x && min.y == o.min.y && max.x == o.max.x && max.y == o.max.y;
  }
};

// Points to the pixels of a window drawn at `pixels_per_point` (1.5 at 150 %), the one
// conversion between the two: layout, hit tests and the stored window place stay in points.
inline float to_window_pixels(float points, float pixels_per_point) { return points * pixels_per_point; }
inline ImVec2 to_window_pixels(ImVec2 points, float pixels_per_point) {
  return ImVec2(to_window_pixels(points.x, pixels_per_point), to_window_pixels(points.y, pixels_per_point));
}
// The point nearest to `points` that falls on a whole pixel.
inline float snap_to_pixel(float points, float pixels_per_point) {
  return std::round(to_window_pixels(points, pixels_per_point)) / pixels_per_point;
}

}  // namespace orvane::ui::gui
