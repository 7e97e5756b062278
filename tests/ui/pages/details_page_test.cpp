// The details page through the window frame: the layout on each side of 900 points, with
// and without screenshots, the links, the navigation buttons and the description.
#include <gtest/gtest.h>

#include "tests/ui/fonts_present.h"
#include "tests/ui/gui/gui_fixture.h"
#include "tests/ui/pages/pages_fixture.h"
#include "ui/app/frame.h"
#include "ui/pages/details_gallery.h"
#include "ui/pages/details_layout.h"
#include "ui/pages/details_page.h"

namespace orvane::ui::pages {
namespace {

class DetailsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_SKIP_WITHOUT_FONTS();
    install_details_page(page.app.seams);
    page.app.reduce_motion = true;
    page.all_known();
    for (auto& e : page.app.apps) {
      release::Release r = app::testing::release_of(e.app->id, "2.0.0", 1'700'000'000);
      r.notes = "- First change";
      e.release = app::ReleaseState{r};
    }
  }
  testing::Page page;

  // Frames of the whole window with the drawer open on `id`, the drawer `drawer_width` wide.
  const gui::FrameOutput& show(std::string_view id, float drawer_width) {
    page.app.details_app = std::string(id);
    page.input.screen_size = ImVec2(drawer_width + 64, 900);
    for (int i = 0; i < 4; ++i) {
      page.ctx->begin_frame(page.input);
      app::app_frame(page.app, *page.ctx, page.host);
      page.last = page.ctx->end_frame();
    }
    return page.last;
  }
  const gui::Rect& rect(std::string_view label) {
    static const gui::Rect none{};
    const auto* w = page.find(label);
    if (!w) ADD_FAILURE() << "no widget " << label;
    return w ? w->rect : none;
  }
  float y(std::string_view label) { return rect(label).min.y; }
  float x(std::string_view label) { return rect(label).min.x; }
};

TEST_F(DetailsPage, WideFrom900) {
  struct Case {
    const char* app;
    float width;
    bool wide;
  };
  for (const Case c : {Case{"lumivar", 899.9f, false}, Case{"lumivar", 900, true}, Case{"quillot", 899.9f, false},
                       Case{"quillot", 900, true}}) {
    SCOPED_TRACE(std::string(c.app) + " " + std::to_string(c.width));
    show(c.app, c.width);
    ASSERT_TRUE(page.find("App details"));
    const bool shots = std::string_view(c.app) == "lumivar";
    // The action area sits beside the title when wide, under the tagline row otherwise.
    const auto* website = page.find("Website \u2197");
    ASSERT_TRUE(website);
    if (!c.wide) {
      // One column: features under the description, the release panel under the features.
      EXPECT_EQ(x("Features"), x("Latest release"));
      EXPECT_GT(y("Latest release"), y("Features"));
      EXPECT_GT(y("Platforms"), y("Version"));  // two facts a row
      continue;
    }
    if (shots) {
      EXPECT_GT(x("Features"), x("Loading pictures\u2026") + 100);  // right column beside the gallery
      EXPECT_GT(y("Latest release"), y("Features"));
      EXPECT_EQ(y("Platforms"), y("Version"));  // four facts in one row
    } else {
      EXPECT_GT(x("Latest release"), x("Features") + 100);  // the right column
      EXPECT_GT(y("Platforms"), y("Version"));
    }
  }
}

TEST_F(DetailsPage, LinksAndNavigation) {
  show("belmuth", 1000);
  for (const char* label : {"Website \u2197", "GitHub \u2197", "Releases \u2197"}) ASSERT_TRUE(page.find(label));
  // Links open through the frame's output: check the addresses the page hands over.
  const auto links = details_links(*catalog::catalog_entry("belmuth"));
  EXPECT_EQ(links[0].url, "https://belmuth.com/");
  EXPECT_EQ(links[1].url, "https://github.com/quorvale/belmuth");
  EXPECT_EQ(links[2].url, "https://github.com/quorvale/belmuth/releases");
  EXPECT_EQ(details_links(*catalog::catalog_entry("lumivar"))[0].url, "https://belmuth.com/apps/lumivar");

  // Every app listed: both arrows, wrapping at the ends.
  page.app.search.clear();
  show("lumivar", 1000);
  ASSERT_TRUE(page.find("Previous app") && page.find("Next app") && page.find("Close (Esc)"));
  EXPECT_LT(x("Previous app"), x("Next app"));
  EXPECT_LT(x("Next app"), x("Close (Esc)"));

  // One app left in the list: its own page has no arrows; Close stays.
  page.app.search = "lumivar";
  show("lumivar", 1000);
  EXPECT_FALSE(page.find("Previous app"));
  EXPECT_FALSE(page.find("Next app"));
  EXPECT_TRUE(page.find("Close (Esc)"));

  // The buttons alone, with zero, one and two neighbours.
  std::optional<std::string> details = std::string("lumivar");
  gui::testing::Headless h;
  auto draw = [&](const std::optional<std::string>& prev, const std::optional<std::string>& next) {
    return h.frame([&](gui::Context& ctx) {
      gui::central_panel(ctx, gui::Frame{}, [&](gui::Ui& ui) {
        ui.child(gui::Layout::right_to_left(), [&](gui::Ui& row) {
          details_nav_buttons(row, details, prev, next, theme::DARK_PALETTE);
        });
      });
    });
  };
  auto labels = [](const gui::FrameOutput& out) {
    std::vector<std::string> v;
    for (const auto& w : out.widgets)
      if (w.role == gui::Role::Button) v.push_back(w.label);
    return v;
  };
  EXPECT_EQ(labels(draw(std::nullopt, std::nullopt)), (std::vector<std::string>{"Close (Esc)"}));
  EXPECT_EQ(labels(draw(std::nullopt, "strakel")), (std::vector<std::string>{"Close (Esc)", "Next app"}));
  EXPECT_EQ(labels(draw("strakel", "strakel")),
            (std::vector<std::string>{"Close (Esc)", "Next app", "Previous app"}));
  // A click on Next app switches the page; Close clears it.
  auto out = draw("hesperel", "strakel");
  for (const auto& w : out.widgets)
    if (w.label == "Next app") h.input.pointer = w.rect.center();
  draw("hesperel", "strakel");
  h.input.primary_down = true;
  draw("hesperel", "strakel");
  h.input.primary_down = false;
  draw("hesperel", "strakel");
  EXPECT_EQ(details, "strakel");
}

TEST(DetailsText, DescriptionAndCaption) {
  EXPECT_EQ(description_paragraphs("First block.\n\n   \n\nThird block."),
            (std::vector<std::string_view>{"First block.", "Third block."}));
  EXPECT_EQ(description_paragraphs("  One  "), (std::vector<std::string_view>{"One"}));
  const auto& lumivar = *catalog::catalog_details("lumivar");
  ASSERT_GE(lumivar.screenshots.size(), 2u);
  EXPECT_EQ(gallery_caption(lumivar, 0),
            std::string(lumivar.screenshots[0].caption) + " \u00B7 1/" + std::to_string(lumivar.screenshots.size()));
  EXPECT_EQ(gallery_caption(lumivar, 999), gallery_caption(lumivar, lumivar.screenshots.size() - 1));
}

}  // namespace
}  // namespace orvane::ui::pages

namespace orvane::ui::pages {
namespace {

std::vector<std::uint8_t> tiny_jpeg() {
  // A baseline JPEG's markers are all the picture check reads: SOI, SOF0 with 16 x 10, EOI.
  return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x0A, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00,
          0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
}

class Gallery : public ::testing::Test {
 protected:
  void SetUp() override { ORVANE_SKIP_WITHOUT_FONTS(); }
  testing::Page page;
  catalog::CatalogDetails details = *catalog::catalog_details("lumivar");
  std::function<void(gui::Ui&)> body() {
    return [this](gui::Ui& ui) {
      ui.child(gui::Layout::top_down(), [&](gui::Ui& col) {
        screenshot_gallery(col, page.app, details, theme::DARK_PALETTE, gui::Color::white());
      }, ImVec2(600, 900));
    };
  }
  void load(std::string_view stem) {
    app::ScreenshotImage img;
    img.state = app::ScreenshotImage::State::Ready;
    img.bytes = std::make_shared<const std::vector<std::uint8_t>>(tiny_jpeg());
    page.app.screenshot_images[{"lumivar", std::string(stem)}] = img;
  }
};

TEST_F(Gallery, OnePictureHasNoArrowsCounterOrStrip) {
  const catalog::Screenshot one[] = {details.screenshots[0]};
  details.screenshots = one;
  page.app.screenshot_index = 5;  // out of range: the reader keeps to the one picture
  page.frame(body());
  EXPECT_TRUE(page.find("Loading pictures\u2026"));
  EXPECT_TRUE(page.find(one[0].caption));
  EXPECT_FALSE(page.find("Next picture (\u2192)"));
  EXPECT_FALSE(page.find("Previous picture (\u2190)"));
  for (const auto& w : page.last.widgets) EXPECT_NE(w.id, "thumbnail") << w.label;
}

TEST_F(Gallery, ArrowsWrapAndThumbnailsSelect) {
  const std::size_t n = details.screenshots.size();
  ASSERT_GE(n, 3u);
  load(details.screenshots[0].stem);
  page.frame(body());
  page.frame(body());
  EXPECT_TRUE(page.find("Enlarge picture"));
  EXPECT_TRUE(page.find(gallery_caption(details, 0)));
  page.click("Previous picture (\u2190)", body());
  EXPECT_EQ(page.app.screenshot_index, n - 1);
  EXPECT_TRUE(page.find(gallery_caption(details, n - 1)));
  page.click("Next picture (\u2192)", body());
  EXPECT_EQ(page.app.screenshot_index, 0u);
  // Thumbnails: (600 - 8 (n - 1)) / n wide, rounded down; a click selects.
  const auto* third = page.find(details.screenshots[2].caption);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->rect.width(), thumbnail_size(600, n).width);
  page.click(details.screenshots[2].caption, body());
  EXPECT_EQ(page.app.screenshot_index, 2u);
  EXPECT_FALSE(page.app.lightbox_open);
  page.click("Previous picture (\u2190)", body());
  page.click("Previous picture (\u2190)", body());
  page.click("Enlarge picture", body());
  EXPECT_TRUE(page.app.lightbox_open);
}

// The hover text of the lead picture goes in the frame of the click that opens the lightbox
// over it, while the pointer stays where it was; the lightbox's own buttons keep theirs.
TEST_F(DetailsPage, TheLightboxTakesThePicturesHoverTextAtOnce) {
  for (const auto& shot : catalog::catalog_details("lumivar")->screenshots) {
    app::ScreenshotImage img;
    img.state = app::ScreenshotImage::State::Ready;
    img.bytes = std::make_shared<const std::vector<std::uint8_t>>(tiny_jpeg());
    page.app.screenshot_images[{"lumivar", std::string(shot.stem)}] = img;
  }
  show("lumivar", 1100);
  const auto frame = [&] {
    page.ctx->begin_frame(page.input);
    app::app_frame(page.app, *page.ctx, page.host);
    page.last = page.ctx->end_frame();
    *page.clock += 0.016;
  };
  const auto hover_text = [&]() -> std::string {
    for (const auto& w : page.last.widgets)
      if (w.role == gui::Role::Tooltip) return w.label;
    return {};
  };
  const auto* lead = page.find("Enlarge picture");
  ASSERT_TRUE(lead);
  page.input.pointer = lead->rect.center();
  frame();
  frame();
  EXPECT_EQ(hover_text(), "Click to enlarge");
  page.input.primary_down = true;
  frame();
  page.input.primary_down = false;
  frame();
  ASSERT_TRUE(page.app.lightbox_open);
  EXPECT_EQ(hover_text(), "");
  frame();
  EXPECT_EQ(hover_text(), "");
  page.input.pointer = ImVec2(page.input.screen_size.x - 33, 33);  // the lightbox's close button
  frame();
  frame();
  EXPECT_EQ(hover_text(), "Close (Esc)");
}

}  // namespace
}  // namespace orvane::ui::pages
