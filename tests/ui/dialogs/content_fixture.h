#pragma once
// One dialog's content drawn headless each frame with the real fonts, with helpers that click
// what the recorder saw.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/ui/app/app_fixture.h"
#include "ui/gui/ui.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"

namespace orvane::ui::dialogs::testing {

struct Content {
  app::testing::Harness h;
  gui::FrameInput input;
  gui::FrameOutput out;
  std::function<void(gui::Ui&)> body;
  int frames = 0;

  explicit Content(theme::ThemeChoice theme = theme::ThemeChoice::Dark) {
    theme::install_fonts(*h.ctx, std::nullopt);
    theme::apply_theme(*h.ctx, theme);
    h.app.settings.theme = theme;
    h.all_known();
    input.screen_size = ImVec2(1120, 760);
  }
  const gui::FrameOutput& frame() {
    h.ctx->begin_frame(input);
    const theme::Palette& p = theme::active_palette(*h.ctx);
    gui::central_panel(*h.ctx, gui::Frame::with_margins(p.background, 40, 40, 40, 0), [&](gui::Ui& ui) {
      if (body) body(ui);
    });
    out = h.ctx->end_frame();
    *h.clock += 0.016;
    ++frames;
    return out;
  }
  const gui::FrameOutput& settle() {
    // Until the fonts hold every glyph and no frame asks for an immediate repaint (layouts
    // that size from last frame's measure settle over a few frames).
    for (int i = 0; i < 8; ++i) {
      const gui::FrameOutput& o = frame();
      if (!h.ctx->fonts().needs_rebuild() && !(o.repaint_after && *o.repaint_after <= 0)) break;
    }
    return frame();
  }
  std::optional<gui::RecordedWidget> find(gui::Role role, std::string_view label) const {
    for (const auto& w : out.widgets)
      if (w.role == role && (w.label == label || w.id == label)) return w;
    return std::nullopt;
  }
  void click_at(ImVec2 at) {
    input.pointer = at;
    frame();
    input.primary_down = true;
    frame();
    input.primary_down = false;
    frame();
  }
  void click(std::string_view label, gui::Role role = gui::Role::Button) {
    const auto w = find(role, label);
    ASSERT_TRUE(w) << "no " << gui::role_name(role) << " " << label;
    click_at(w->rect.center());
  }
  std::vector<std::string> labels(gui::Role role) const {
    std::vector<std::string> l;
    for (const auto& w : out.widgets)
      if (w.role == role) l.push_back(w.label);
    return l;
  }
};

}  // namespace orvane::ui::dialogs::testing
