/*
 * Computes the sizes of the details page and notes window, with lower limits that keep narrow
 * windows from giving negative sizes to the title, thumbnails and notes, and lays out columns
 * whose height follows their content.
 */
#include "ui/pages/details_layout.h"

#include <algorithm>
#include <cmath>

namespace orvane::ui::pages {

using theme::METRICS;

float details_title_width(float header_width, bool wide) {
  const float beside_icon = header_width - METRICS.details_icon - METRICS.details_icon_gap;
  return wide ? std::max(beside_icon - METRICS.details_action_width - METRICS.details_action_gap,
                         METRICS.details_title_min_wide)
              : std::max(beside_icon, METRICS.details_title_min);
}

BodyColumns details_body_columns(float body_width) {
  const float shared = body_width - METRICS.details_column_gap;
  const float left = std::floor(shared * METRICS.details_left_share);
  // The right column takes what the rounding left over, so both columns and the gap add up to
  // body_width.
  return {left, shared - left};
}

ThumbnailSize thumbnail_size(float strip_width, std::size_t n) {
  if (n == 0) return {};
  const float count = static_cast<float>(n);
  // Three thumbnails in 800 points: (800 - 16) / 3 = 261.3, rounded down to 261.
  const float w = std::max(1.0f, std::floor((strip_width - 8 * (count - 1)) / count));
  return {w, 0.625f * w};
}

ImVec2 notes_window_size(ImVec2 area) {
  return ImVec2(std::max(1.0f, std::min(area.x - 64, 880.0f)), std::max(1.0f, std::min(area.y - 48, 760.0f)));
}

float notes_body_max_height(float content_height, float header_height) {
  return std::max(0.0f, content_height - header_height - 68);
}

gui::Rect sized_column(gui::Ui& ui, float width, const std::function<void(gui::Ui&)>& body) {
  gui::Context& ctx = ui.ctx();
  const ImGuiID id = ui.next_auto_id();
  float& height = ctx.state<float>(id, 0.0f);
  float measured = 0;
  const gui::Rect r = ui.child(
      gui::Layout::top_down(),
      [&](gui::Ui& col) {
        body(col);
        measured = col.min_rect().max.y - col.max_rect().min.y;
      },
      ImVec2(std::max(0.0f, width), height));
  // The first frame uses height 0. Repainting only on a change lets the layout settle instead of
  // redrawing forever.
  if (measured != height) {
    height = measured;
    ctx.request_repaint(0);
  }
  return r;
}

}  // namespace orvane::ui::pages
