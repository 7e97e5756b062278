// Under a private X server (run_under_xvfb.sh): one demo frame with every font family and a
// Thai line, rendered offscreen and kept as build/.../artifacts/ui-demo.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/ui/fonts_present.h"
#include "ui/gui/ui.h"
#include "ui/gui/window.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"

namespace orvane::ui::gui {
namespace {

constexpr const char* kThai = "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22: \u0E17\u0E35\u0E48\u0E19\u0E35\u0E48 "
                              "\u0E01\u0E34\u0E19\u0E02\u0E49\u0E32\u0E27\u0E2B\u0E23\u0E37\u0E2D\u0E22\u0E31\u0E07";

// Returns the rectangle of the Thai line.
Rect demo_frame(Context& ctx) {
  const theme::Palette& p = theme::active_palette(ctx);
  Rect thai;
  top_panel(ctx, "header", 48, Frame::with_margins(p.background, 20, 20, 0, 0), true, [&](Ui& ui) {
    ui.horizontal([&](Ui& row) {
      row.label(layout_text(ctx, "Orvane", TextFormat{{family::proportional, 19}, p.text_strong, 0}));
      row.label(layout_text(ctx, "WRENN APP SUITE", TextFormat{{"mono", 11}, p.text_muted, 1.65f}));
    });
  });
  bottom_panel(ctx, "footer", 34, Frame::with_margins(p.background, 20, 20, 0, 0), true, [&](Ui& ui) {
    ui.horizontal([&](Ui& row) {
      TextOptions cut;
      cut.max_rows = 1;
      cut.break_anywhere = true;
      cut.wrap_width = 260;
      row.label(layout_text(ctx, "Checked 5 minutes ago \u00B7 using Belmuth API and GitHub",
                            TextFormat{{"mono", 11}, p.text_faint, 1.65f}, cut));
    });
  });
  central_panel(ctx, Frame::with_margins(p.background, 20, 20, 18, 0), [&](Ui& ui) {
    ui.label(layout_text(ctx, "Archivo display title", TextFormat{{"display", 26}, p.text_strong, -0.02f * 26}));
    ui.label(layout_text(ctx, "Inter body text at fourteen points, the proportional family.",
                         TextFormat{{family::proportional, 14}, p.text, 0}));
    ui.label(layout_text(ctx, "Inter Medium button text", TextFormat{{"medium", 13.5f}, p.text, 0}));
    ui.label(layout_text(ctx, "Inter SemiBold notice title", TextFormat{{"semibold", 14}, p.text_strong, 0}));
    ui.label(layout_text(ctx, "01 / LATEST RELEASE", TextFormat{{"mono", 11}, p.text_muted, 1.65f}));
    ui.label(layout_text(ctx, "INSTALL", TextFormat{{"mono-bold", 11}, p.text, 1.32f}));
    ui.label(layout_text(ctx, "monospace 13: v1.4.2 \u2192 v1.5.0", TextFormat{{family::monospace, 13}, p.accent_text, 0}));
    Response r = ui.label(layout_text(ctx, kThai, TextFormat{{family::proportional, 18}, p.text, 0}));
    thai = r.rect;
    ui.add_space(10);
    Frame card;
    card.fill = p.background;
    card.outline = Stroke{1, p.border_strong};
    card.margin_left = card.margin_right = 14;
    card.margin_top = card.margin_bottom = 10;
    card.shadow = ctx.style().visuals.popup_shadow;
    ui.child(Layout::top_down(), [&](Ui& col) {
      framed(col, card, [&](Ui& in) {
        in.horizontal([&](Ui& row) {
          const Rect dot = row.allocate_space(ImVec2(6, 6));
          paint_rect(row.painter(), dot, p.success);
          row.label(layout_text(ctx, "Install cancelled", TextFormat{{family::proportional, 14}, p.text, 0}));
        });
      });
    }, ImVec2(300, 60));
  });
  return thai;
}

TEST(Screenshot, DemoFrameWithEveryFamilyAndThai) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Context ctx;
  theme::install_fonts(ctx, std::nullopt);
  theme::apply_theme(ctx, theme::ThemeChoice::Dark);
  auto renderer = OffscreenRenderer::create(ctx, 720, 420);
  ASSERT_TRUE(renderer) << renderer.error();
  FrameInput input;
  input.screen_size = ImVec2(720, 420);
  FrameOutput out;
  Rect thai;
  for (int i = 0; i < 4; ++i) {  // the first frames fill the atlas
    ctx.begin_frame(input);
    thai = demo_frame(ctx);
    out = ctx.end_frame();
    if (!ctx.fonts().needs_rebuild()) break;
  }
  EXPECT_FALSE(ctx.fonts().needs_rebuild());
  (*renderer)->render(out, theme::DARK_PALETTE.background);

  const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
  const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "artifacts";
  std::filesystem::create_directories(dir);
  const auto png = dir / "ui-demo.png";
  const auto encoded = (*renderer)->png_bytes();
  ASSERT_TRUE(encoded);
  orvane::test::write_file(png, std::string(encoded->begin(), encoded->end()));
  EXPECT_GT(std::filesystem::file_size(png), 2000u);

  // Non-empty: many pixels differ from the background, in many shades (anti-aliased text).
  const auto& px = (*renderer)->pixels();
  const auto bg = theme::DARK_PALETTE.background;
  std::size_t inked = 0, thai_inked = 0;
  std::set<std::uint32_t> shades;
  for (int y = 0; y < (*renderer)->height(); ++y) {
    for (int x = 0; x < (*renderer)->width(); ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * (*renderer)->width() + x) * 4;
      if (px[i] == bg.r && px[i + 1] == bg.g && px[i + 2] == bg.b) continue;
      ++inked;
      shades.insert(px[i] | (px[i + 1] << 8) | (px[i + 2] << 16));
      if (thai.contains(ImVec2(static_cast<float>(x), static_cast<float>(y)))) ++thai_inked;
    }
  }
  EXPECT_GT(inked, 5000u);
  EXPECT_GT(shades.size(), 50u);
  EXPECT_GT(thai_inked, 300u) << "the Thai line drew nothing";
}

// One line of text painted at `at` (points) into a renderer of 420 x 90 pixels, with the font
// atlas rasterized for `atlas_scale` and the frame drawn at `pixels_per_point`.
std::vector<std::uint8_t> text_pixels(float size, ImVec2 at, float atlas_scale, float pixels_per_point) {
  Context ctx;
  theme::install_fonts(ctx, std::nullopt);
  theme::apply_theme(ctx, theme::ThemeChoice::Dark);
  auto renderer = OffscreenRenderer::create(ctx, 420, 90);
  if (!renderer) {
    ADD_FAILURE() << renderer.error();
    return {};
  }
  FrameInput input;
  input.pixels_per_point = atlas_scale;
  input.screen_size = ImVec2(420 / pixels_per_point, 90 / pixels_per_point);
  FrameOutput out;
  for (int i = 0; i < 4; ++i) {  // the first frames fill the atlas
    ctx.begin_frame(input);
    // Dear ImGui's framebuffer scale: the frame's own, for the old way a magnified one.
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(pixels_per_point, pixels_per_point);
    const Galley g = layout_text(ctx, "Check for updates 0.1.0 Qgy", TextFormat{{family::proportional, size},
                                                                              Color::white(), 0});
    paint_galley(ImGui::GetForegroundDrawList(), at, g);
    out = ctx.end_frame();
    if (!ctx.fonts().needs_rebuild()) break;
  }
  (*renderer)->render(out, Color::black());
  return (*renderer)->pixels();
}

struct Difference {
  double mean = 0;
  int most = 0;
};
Difference difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  Difference d;
  if (a.size() != b.size() || a.empty()) return {1e9, 255};
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    const int diff = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    sum += diff;
    d.most = std::max(d.most, diff);
  }
  d.mean = sum / static_cast<double>(a.size() / 4);
  return d;
}

// At 150 % a 14-point line is the very picture of a 21-pixel line at 100 %: its glyphs
// rasterized for the pixels, one texel to a pixel, on whole pixels (a row at 10.2 points is
// drawn from pixel 15). The old way, a 14-pixel raster magnified, is far from it.
TEST(Screenshot, TextAtOneHundredFiftyPercentIsDrawnForThePixels) {
  ORVANE_SKIP_WITHOUT_FONTS();
  const auto reference = text_pixels(21, ImVec2(15, 15), 1, 1);
  const auto scaled = text_pixels(14, ImVec2(10, 10.2f), 1.5f, 1.5f);
  const auto magnified = text_pixels(14, ImVec2(10, 10), 1, 1.5f);
  ASSERT_FALSE(reference.empty());
  std::size_t inked = 0;
  for (std::size_t i = 0; i < reference.size(); i += 4) inked += reference[i] > 200;
  EXPECT_GT(inked, 300u) << "the reference line drew nothing";
  // Measured: a mean of 0.0002 levels and one pixel 1 level apart (the places' float rounding);
  // the magnified raster 2 levels on average and 131 at most.
  const Difference same = difference(scaled, reference);
  EXPECT_LE(same.mean, 0.05) << "most " << same.most;
  EXPECT_LE(same.most, 8);
  const Difference soft = difference(magnified, reference);
  EXPECT_GT(soft.mean, 1.0) << "a magnified raster should differ: most " << soft.most;
  EXPECT_GT(soft.most, 64);
}

// A real window whose every frame asks for a repaint a minute on, as the program's tick does:
// the loop sleeps on it, and a request from another thread wakes it at once.
TEST(WindowLoop, ItsOwnDelayedRequestsLetItSleepAndAnotherThreadWakesIt) {
  using namespace std::chrono_literals;
  Context ctx;
  theme::install_fonts(ctx, std::nullopt);
  WindowOptions options;
  options.width = 400, options.height = 300, options.min_width = 200, options.min_height = 150;
  auto window = Window::create(options, ctx);
  ASSERT_TRUE(window) << window.error();
  std::atomic<int> frames{0};
  int frames_before_wake = 0;
  std::atomic<bool> woken{false};
  std::chrono::steady_clock::time_point asked, answered;
  std::thread other;
  (*window)->run(
      [&](Context& c) {
        c.request_repaint(60);
        if (++frames == 1) {
          other = std::thread([&] {
            std::this_thread::sleep_for(500ms);
            frames_before_wake = frames;
            asked = std::chrono::steady_clock::now();
            woken = true;
            ctx.request_repaint(60);
          });
        } else if (woken && answered == std::chrono::steady_clock::time_point{}) {
          answered = std::chrono::steady_clock::now();
          c.send(WindowCommand{WindowCommand::Kind::Close});
        }
      },
      nullptr);
  other.join();
  // The first frame and the window system's first events (shown, exposed, focused) with one
  // settling frame each; a loop woken by its own requests draws one frame after another.
  EXPECT_LT(frames_before_wake, 12);
  // Woken long before the minute is over.
  EXPECT_LT(answered - asked, 10s);
}

}  // namespace
}  // namespace orvane::ui::gui
