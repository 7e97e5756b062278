#pragma once
// Where a widget sits in the program's window: the same user-interface code runs here
// without a window, at the window's size and in the state the program shows, and the
// recorder tells each widget's rectangle. The layout is deterministic, so the program draws
// it at the same place.

#include <optional>
#include <string_view>

#include "native/catalog/catalog.h"
#include "tests/ui/app/app_fixture.h"
#include "ui/app/frame.h"
#include "ui/pages/app_list_page.h"

namespace orvane::e2e {

struct Point {
  int x = 0, y = 0;
};

// The list page after a check that found v1.2.0 of every app, nothing installed.
inline std::optional<Point> list_page_widget(std::string_view id, float width = 1120, float height = 760) {
  ui::app::testing::Harness h;
  h.all_known();
  for (const catalog::CatalogApp& app : catalog::catalog()) {
    h.entry(app.id).release = {ui::app::testing::release_of(app.id, "1.2.0", 1714557600)};
  }
  ui::pages::install_list_page(h.app.seams);
  ui::gui::FrameInput input;
  input.screen_size = ImVec2(width, height);
  input.window.focused = true;
  ui::gui::FrameOutput out;
  for (int i = 0; i < 4; ++i) {
    h.ctx->begin_frame(input);
    ui::app::app_frame(h.app, *h.ctx, h.host);
    out = h.ctx->end_frame();
    *h.clock += 0.05;
  }
  for (const auto& w : out.widgets) {
    if (w.id == id) return Point{static_cast<int>(w.rect.center().x), static_cast<int>(w.rect.center().y)};
  }
  return std::nullopt;
}

}  // namespace orvane::e2e
