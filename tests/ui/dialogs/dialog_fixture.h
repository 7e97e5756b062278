#pragma once
// The modal host drawn headless over an empty window, with helpers that press keys and click
// what the recorder saw.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/ui/app/app_fixture.h"
#include "ui/dialogs/modal.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"

namespace orvane::ui::dialogs::testing {

struct Dialogs {
  app::testing::Harness h;
  gui::FrameInput input;
  gui::FrameOutput out;
  DialogContents contents = dialog_contents();
  bool use_program_contents = false;

  explicit Dialogs(theme::ThemeChoice theme = theme::ThemeChoice::Dark) {
    theme::install_fonts(*h.ctx, std::nullopt);
    theme::apply_theme(*h.ctx, theme);
    h.app.settings.theme = theme;
    input.screen_size = ImVec2(1120, 760);
  }
  const gui::FrameOutput& frame() {
    h.ctx->begin_frame(input);
    show_modal(h.app, *h.ctx, h.host, contents);
    out = h.ctx->end_frame();
    input.keys.clear();
    *h.clock += 0.016;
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
  void press(gui::KeyPress key) {
    input.keys.push_back(key);
    frame();
  }
  std::vector<gui::RecordedWidget> all(gui::Role role, std::string_view label) const {
    std::vector<gui::RecordedWidget> found;
    for (const auto& w : out.widgets)
      if (w.role == role && (w.label == label || w.id == label)) found.push_back(w);
    return found;
  }
  std::optional<gui::RecordedWidget> find(gui::Role role, std::string_view label) const {
    auto f = all(role, label);
    if (f.empty()) return std::nullopt;
    return f.front();
  }
  void click_at(ImVec2 at) {
    input.pointer = at;
    frame();
    input.primary_down = true;
    frame();
    input.primary_down = false;
    frame();
  }
  void click(gui::Role role, std::string_view label) {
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
