// Under a private X server: the widget family in the dark and the light theme, with a hovered
// button, kept as build/.../artifacts/widgets-dark.png and widgets-light.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"
#include "ui/gui/window.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#ifdef ORVANE_SHOT_FOOTER
#include "ui/app/footer.h"
#endif
#include "ui/widgets/social.h"
#include "ui/widgets/social_icons.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::widgets {
namespace {

// Thai text kept as escapes; it labels one setting row, so the picture also shows a script other
// than Latin.
constexpr const char* kThai = "\u0E15\u0E34\u0E14\u0E15\u0E31\u0E49\u0E07\u0E41\u0E2D\u0E1B\u0E43\u0E2B\u0E21\u0E48"
                              "\u0E40\u0E1B\u0E47\u0E19";

// Draws the whole gallery anew for one frame and returns where the HOVERED button landed. The
// panel bodies run before this returns, so hover_me is already set and the caller can point at
// that button in the next frame.
gui::Rect gallery(gui::Context& ctx) {
  const theme::Palette& p = theme::active_palette(ctx);
  gui::Rect hover_me;
#ifdef ORVANE_SHOT_FOOTER
  // Built on the first call and then shared by every frame of both themes; the footer only reads
  // it. Its times are set around the constant clock 2'000'000'000 passed below: the rate limit
  // ends 150 after it and the checks lie 300 before it, so the footer does not depend on the day
  // of the run.
  static const app::App footer_app = [] {
    app::App a;
    a.rate_limited_until = 2'000'000'150;
    a.apps.resize(2);
    for (auto& e : a.apps) {
      e.check_info = app::CheckInfo{2'000'000'000 - 300, true, backend::ReleaseOrigin::Api};
      e.release = app::ReleaseState{release::Release{}};
      e.release_origin = true;
    }
    return a;
  }();
  gui::bottom_panel(ctx, "footer", 34, gui::Frame::with_margins(p.background, 20, 20, 0, 0), true,
                    [&](Ui& ui) { footer_status(ui, footer_app, 2'000'000'000); });
#endif
  gui::central_panel(ctx, gui::Frame::with_margins(p.background, 24, 24, 20, 20), [&](Ui& ui) {
    window_header(ui, social_icon_svg("GitHub"), "Photo Wrenn 2.4.0", p.text_strong, "RELEASED 2026-03-01",
                  p.text_faint);
    ui.add_space(12);
    numbered_heading(ui, "02", "LATEST RELEASE");
    ui.horizontal([&](Ui& row) {
      primary_button(row, "INSTALL", ButtonStyle::Primary, 90);
      hover_me = primary_button(row, "HOVERED", ButtonStyle::Secondary, 90).rect;
      primary_button(row, "LATER", ButtonStyle::Secondary, 90);
      primary_button(row, "UNINSTALL", ButtonStyle::Danger, 90);
      // The disabled buttons get a child Ui of their own, so set_enabled(false) is not applied to
      // the row that holds the others.
      row.child(gui::Layout::left_to_right(), [&](Ui& off) {
        off.set_enabled(false);
        primary_button(off, "DISABLED", ButtonStyle::Primary, 90);
        // A minimum of 0 leaves the width to the label.
        primary_button(off, "REMOVE", ButtonStyle::Danger, 0);
      });
    });
    ui.horizontal([&](Ui& row) {
      icon_button(row, IconGlyph::Pause, "Pause download");
      icon_button(row, IconGlyph::Close, "Dismiss");
      status_pill(row, "INSTALLED", p.success);
      status_pill(row, "UPDATE", p.warning);
      link_button(row, "GitHub", "https://example.org/");
      text_button(row, "CAPTION", p.text_muted);
      // The last argument caps the width at 150 points, so this caption shows the cut.
      mono_text(row, "A CAPTION TOO LONG FOR ITS PLACE IN THE ROW", p.text, 150);
    });
    ui.add_space(6);
    ui.horizontal([&](Ui& row) {
      progress_bar(row, 0.62f, "Downloading 62 %", p.accent, 240);
      progress_bar(row, std::nullopt, "Verifying", p.accent, 240);
    });
    ui.add_space(6);
    setting_row(ui, "Install new apps as", 210, [&](Ui& c) { primary_button(c, "PORTABLE", ButtonStyle::Secondary, 210); });
    setting_hint(ui, "Portable apps live in one folder and need no administrator rights.");
    setting_row(ui, kThai, 150, [&](Ui& c) { primary_button(c, "\u0E17\u0E38\u0E01\u0E27\u0E31\u0E19", ButtonStyle::Secondary, 150); });
    ui.add_space(6);
    std::vector<SocialLink> links;
    // One string fills the first three fields of a link. The icon lookup is case-sensitive and a
    // network without an icon takes no place in the row, so a misspelt name would silently vanish
    // from the picture.
    for (const char* n : {"Website", "GitHub", "Discord", "X", "Instagram", "LinkedIn", "YouTube", "TikTok"})
      links.push_back({n, n, n, "https://example.org/"});
    ui.horizontal([&](Ui& row) { social_links_row(row, links, 13); });
    ui.horizontal([&](Ui& row) { social_links_row(row, links, 16); });
  });
  return hover_me;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return; a failure in one theme
// therefore does not stop the other from being drawn.
void shoot(theme::ThemeChoice choice, const char* name) {
  gui::Context ctx;
  theme::install_fonts(ctx, std::nullopt);
  theme::apply_theme(ctx, choice);
  // The renderer's size and the screen_size below must stay equal, or the layout and the picture
  // would no longer match.
  auto renderer = gui::OffscreenRenderer::create(ctx, 760, 520);
  ASSERT_TRUE(renderer) << renderer.error();
  gui::FrameInput input;
  input.screen_size = ImVec2(760, 520);
  gui::FrameOutput out;
  // The button's place is unknown in the first frame; each later frame has the pointer at the
  // centre found by the one before. Only the last output is rendered, with the hover long in
  // effect.
  for (int i = 0; i < 6; ++i) {
    ctx.begin_frame(input);
    const gui::Rect hover = gallery(ctx);
    out = ctx.end_frame();
    input.pointer = hover.center();
  }
  EXPECT_FALSE(ctx.fonts().needs_rebuild());
  (*renderer)->render(out, theme::active_palette(ctx).background);
  // Without the variable the artifacts go under the working directory; the null pointer itself
  // must not reach the path constructor.
  const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
  const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "artifacts";
  std::filesystem::create_directories(dir);
  const auto encoded = (*renderer)->png_bytes();
  ASSERT_TRUE(encoded);
  orvane::test::write_file(dir / name, std::string(encoded->begin(), encoded->end()));
  // Only a floor on the file size; no pixels are compared.
  EXPECT_GT(std::filesystem::file_size(dir / name), 5000u);
}

TEST(Screenshot, WidgetFamilyDarkAndLight) {
  shoot(theme::ThemeChoice::Dark, "widgets-dark.png");
  shoot(theme::ThemeChoice::Light, "widgets-light.png");
}

}  // namespace
}  // namespace orvane::ui::widgets
