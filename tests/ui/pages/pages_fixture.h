#pragma once
// The window state on a recording backend, drawn frame by frame into a central panel of a
// windowless context with the program's fonts and theme; the recorder tells what was shown.
#include <functional>
#include <string_view>
#include <vector>

#include "tests/ui/app/app_fixture.h"
#include "ui/gui/ui.h"
#include "ui/theme/theme.h"

namespace orvane::ui::pages::testing {

using app::testing::Harness;

struct Page : Harness {
  gui::FrameInput input;
  gui::FrameOutput last;

  Page() {
    theme::apply_theme(*ctx, theme::ThemeChoice::Dark);
    input.screen_size = ImVec2(1000, 1400);
  }
  // One frame (repeated while the font atlas is still filling).
  const gui::FrameOutput& frame(const std::function<void(gui::Ui&)>& body) {
    for (int i = 0; i < 4; ++i) {
      ctx->begin_frame(input);
      gui::central_panel(*ctx, gui::Frame{}, body);
      last = ctx->end_frame();
      if (!ctx->fonts().needs_rebuild()) break;
    }
    return last;
  }
  // Presses and releases the primary button over `label`'s widget, then draws once more.
  const gui::FrameOutput& click(std::string_view label, const std::function<void(gui::Ui&)>& body) {
    const gui::RecordedWidget* w = find(label);
    if (!w) ADD_FAILURE() << "no widget " << label;
    if (!w) return last;
    input.pointer = w->rect.center();
    frame(body);  // hover
    input.primary_down = true;
    frame(body);
    input.primary_down = false;
    frame(body);
    input.pointer.reset();
    return frame(body);
  }
  const gui::RecordedWidget* find(std::string_view label) const {
    for (const auto& w : last.widgets)
      if (w.label == label) return &w;
    return nullptr;
  }
  std::vector<const gui::RecordedWidget*> all(gui::Role role) const {
    std::vector<const gui::RecordedWidget*> out;
    for (const auto& w : last.widgets)
      if (w.role == role) out.push_back(&w);
    return out;
  }
};

}  // namespace orvane::ui::pages::testing
