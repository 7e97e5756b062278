#pragma once
// A windowless context with the program's fonts and theme, on a clock the test moves.

#include <memory>

#include "ui/gui/context.h"
#include "ui/gui/ui.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"

namespace orvane::ui::gui::testing {

struct FakeClock {
  std::shared_ptr<double> now = std::make_shared<double>(100.0);
  Clock clock() const {
    auto n = now;
    return [n] { return *n; };
  }
  void advance(double s) { *now += s; }
};

struct Headless {
  FakeClock clock;
  std::unique_ptr<Context> ctx;
  FrameInput input;

  Headless() : ctx(std::make_unique<Context>(clock.clock())) {
    theme::install_fonts(*ctx, std::nullopt);
    theme::apply_theme(*ctx, theme::ThemeChoice::Dark);
    input.screen_size = ImVec2(800, 600);
  }
  // Runs one frame; frames repeat until the atlas has everything the frame asked for.
  template <typename F>
  FrameOutput frame(F&& body, int settle = 3) {
    FrameOutput out;
    for (int i = 0; i < settle; ++i) {
      ctx->begin_frame(input);
      body(*ctx);
      out = ctx->end_frame();
      if (!ctx->fonts().needs_rebuild()) break;
    }
    return out;
  }
};

}  // namespace orvane::ui::gui::testing
