#pragma once
// Measures of the details page and of the notes window, and the fixed-width column the page
// lays its parts out in.
#include <functional>

#include "ui/gui/ui.h"
#include "ui/theme/metrics.h"

namespace orvane::ui::pages {

// The drawer is wide from 900 points on.
inline bool is_wide_drawer(float drawer_width) { return drawer_width >= theme::METRICS.details_wide_from; }

// The title column's minimum width beside the 112-point icon (and the 300-point action area
// when wide).
float details_title_width(float header_width, bool wide);

struct BodyColumns {
  float left = 0, right = 0;
  friend bool operator==(const BodyColumns&, const BodyColumns&) = default;
};
// Two columns 32 points apart, the left one 58 % of the rest, rounded down.
BodyColumns details_body_columns(float body_width);

struct ThumbnailSize {
  float width = 0, height = 0;
  friend bool operator==(const ThumbnailSize&, const ThumbnailSize&) = default;
};
// n thumbnails 8 points apart across `strip_width`, 16:10.
ThumbnailSize thumbnail_size(float strip_width, std::size_t n);

// The notes window's content: min(W - 64, 880) by min(H - 48, 760), at least 1 point each.
ImVec2 notes_window_size(ImVec2 area);
// The notes body's height limit under a header of `header_height`: never negative.
float notes_body_max_height(float content_height, float header_height);

// A top-down column exactly `width` wide, as high as its content was last frame (a change
// asks for another frame). Returns the column's rectangle.
gui::Rect sized_column(gui::Ui& ui, float width, const std::function<void(gui::Ui&)>& body);

}  // namespace orvane::ui::pages
