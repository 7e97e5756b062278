#pragma once
// The card grid: c = floor(W / 320) columns (at least 1), slots (W + c − 1) / c wide, cards
// 314 high every 313 points, so neighbouring outlines share one line.
#include <cstddef>

#include "ui/gui/geometry.h"

namespace orvane::ui::pages {

struct CardGrid {
  std::size_t columns = 1;
  float slot = 0;  // card width
  std::size_t rows = 0;
  float height = 0;  // of the whole block: 313 r + 1
};

CardGrid card_grid(float width, std::size_t cards);
// Card i's rectangle in a block whose top-left corner is `origin`.
gui::Rect card_rect(const CardGrid& grid, ImVec2 origin, std::size_t i);

}  // namespace orvane::ui::pages
