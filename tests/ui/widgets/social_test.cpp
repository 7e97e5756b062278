/*
 * Checks the social icons, the row of icon links and the window header through what a headless
 * frame reports, without comparing pictures. Each call of h.frame runs a body once and returns the
 * recorded widgets, the cursor and the addresses to open. Input is set between frames and acts on
 * the next one, so a test first draws to learn a widget's place and then points at it.
 */
#include <gtest/gtest.h>

#include "tests/ui/gui/gui_fixture.h"
#include "ui/widgets/social.h"
#include "ui/widgets/social_icons.h"

namespace orvane::ui::widgets {
namespace {

using gui::testing::Headless;

// Mastodon has no icon and must be left out of a drawn row. The hover test takes the last link by
// its index 3, so the order matters.
std::vector<SocialLink> links() {
  return {{"Website", "Website", "Website", "https://a.example/"},
          {"Mastodon", "Belmuth on Mastodon", "Mastodon", "https://b.example/"},
          {"GitHub", "GitHub", "GitHub", "https://c.example/"},
          {"X", "Belmuth on X", "X", "https://d.example/"}};
}

// Returns copies in recorded order, so the caller may sort them without touching the frame's
// output.
std::vector<gui::RecordedWidget> recorded_links(const gui::FrameOutput& out) {
  std::vector<gui::RecordedWidget> r;
  for (const auto& w : out.widgets)
    if (w.role == gui::Role::Link) r.push_back(w);
  return r;
}

TEST(SocialIcons, EveryNetworkHasAWhiteSvgThatDecodes) {
  for (const char* n : {"Website", "GitHub", "Discord", "X", "Instagram", "LinkedIn", "YouTube", "TikTok"}) {
    SCOPED_TRACE(n);
    const auto svg = social_icon_svg(n);
    ASSERT_TRUE(svg) << "run scripts/setup";
    // rfind from position 0 can only match at the start, so this is a test for the prefix.
    EXPECT_EQ(svg->uri.rfind("bytes://../../../assets/social/", 0), 0u);
    const auto img = gui::decode_image(svg->bytes, 32);
    ASSERT_TRUE(img);
    EXPECT_TRUE(img->coverage);
    // The longer side gets the size asked and the other follows the shape: 448 x 512 becomes 28 x
    // 32.
    EXPECT_EQ(std::max(img->width, img->height), 32);
    int covered = 0;
    // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4; pixels more
    // than half opaque are counted.
    for (std::size_t i = 3; i < img->rgba.size(); i += 4) covered += img->rgba[i] > 128;
    EXPECT_GT(covered, 20);
  }
  EXPECT_FALSE(social_icon_svg("github"));  // exact, case-sensitive
  EXPECT_FALSE(social_icon_svg(""));
}

TEST(SocialRow, SquaresTwoPointsApartInListOrderInBothDirections) {
  for (float size : {13.0f, 16.0f}) {
    for (bool rtl : {false, true}) {
      // The sum tells the four cases apart: 13 and 16 run left to right, 14 and 17 right to left.
      SCOPED_TRACE(size + rtl);
      Headless h;
      const auto out = h.frame([&](gui::Context& ctx) {
        gui::central_panel(ctx, gui::Frame{}, [&](Ui& ui) {
          ui.child(rtl ? gui::Layout::right_to_left() : gui::Layout::left_to_right(),
                   [&](Ui& row) { social_links_row(row, links(), size); });
        });
      });
      auto got = recorded_links(out);
      // Sorted from left to right, both directions must give the same names: a right-to-left
      // layout moves the row to the right edge but keeps its list order.
      std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.rect.min.x < b.rect.min.x; });
      ASSERT_EQ(got.size(), 3u) << "the unknown network takes no place";
      EXPECT_EQ(got[0].label, "Website");
      EXPECT_EQ(got[1].label, "GitHub");
      EXPECT_EQ(got[2].label, "X");
      for (std::size_t i = 0; i < got.size(); ++i) {
        // The icon plus 12: squares of 25 points for size 13 and 28 for size 16.
        EXPECT_FLOAT_EQ(got[i].rect.width(), size + 12);
        EXPECT_FLOAT_EQ(got[i].rect.height(), size + 12);
        if (i) {
          EXPECT_FLOAT_EQ(got[i].rect.min.x, got[i - 1].rect.max.x + 2);
        }
      }
      if (rtl) {
        EXPECT_FLOAT_EQ(got.back().rect.max.x, 800);
      }
    }
  }
}

TEST(SocialRow, HoverShowsTheHoverTextAndAClickOpensTheAddress) {
  Headless h;
  std::optional<Response> r;
  auto body = [&](gui::Context& ctx) {
    gui::central_panel(ctx, gui::Frame{}, [&](Ui& ui) { r = social_icon_button(ui, links()[3], 13); });
  };
  h.frame(body);
  // The first frame has filled r, which makes it valid to read here.
  h.input.pointer = r->rect.center();
  h.frame(body);
  auto out = h.frame(body);
  EXPECT_TRUE(std::any_of(out.widgets.begin(), out.widgets.end(),
                          [](const auto& w) { return w.role == gui::Role::Tooltip && w.label == "Belmuth on X"; }));
  EXPECT_EQ(out.cursor, gui::CursorIcon::PointingHand);
  h.input.primary_down = true;
  h.frame(body);
  h.input.primary_down = false;
  // The address comes out in the frame that sees the button released, and exactly once.
  EXPECT_EQ(h.frame(body).open_urls, (std::vector<std::string>{"https://d.example/"}));
}

TEST(WindowHeader, IconGapAndCaptionOnlyWhenGiven) {
  Headless h;
  const auto icon = social_icon_svg("GitHub");
  for (bool with_icon : {true, false}) {
    for (std::string caption : {"Released 2026-01-02", ""}) {
      const auto out = h.frame([&](gui::Context& ctx) {
        gui::central_panel(ctx, gui::Frame{}, [&](Ui& ui) {
          window_header(ui, with_icon ? icon : std::nullopt, "Photo Wrenn 1.2.0", Color::white(), caption,
                        Color::white());
        });
      });
      const gui::RecordedWidget* title = nullptr;
      int captions = 0;
      for (const auto& w : out.widgets) {
        if (w.label == "Photo Wrenn 1.2.0") title = &w;
        if (w.label == "Released 2026-01-02") ++captions;
      }
      ASSERT_TRUE(title);
      // The title starts at 44 + 6 = 50 after an icon; without one it starts at 0, as the frame
      // has no margins.
      EXPECT_FLOAT_EQ(title->rect.min.x, with_icon ? 44 + 6 : 0);
      EXPECT_EQ(captions, caption.empty() ? 0 : 1);
    }
  }
}

}  // namespace
}  // namespace orvane::ui::widgets
