/*
 * Splits a width into equal columns and places cards row by row; card_rect divides by
 * grid.columns, so it needs a grid with at least one.
 */
#include "ui/pages/card_grid.h"

#include <cmath>

namespace orvane::ui::pages {

CardGrid card_grid(float width, std::size_t cards) {
  CardGrid g;
  const float q = std::floor(width / 320.0f);
  // NaN, negative and narrow widths give one column; the cap keeps the cast in range.
  g.columns = (std::isnan(q) || q < 1) ? 1 : static_cast<std::size_t>(std::min(q, 1e6f));
  const auto c = static_cast<float>(g.columns);
  g.slot = (width + c - 1) / c;
  g.rows = (cards + g.columns - 1) / g.columns;
  g.height = cards == 0 ? 0 : 313.0f * static_cast<float>(g.rows) + 1;
  return g;
}

gui::Rect card_rect(const CardGrid& grid, ImVec2 origin, std::size_t i) {
  const auto col = static_cast<float>(i % grid.columns), row = static_cast<float>(i / grid.columns);
  return gui::Rect::from_min_size(ImVec2(origin.x + col * (grid.slot - 1), origin.y + row * 313.0f), ImVec2(grid.slot, 314));
}

}  // namespace orvane::ui::pages
