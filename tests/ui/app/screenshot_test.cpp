// Under a private X server: whole frames of the window as app_frame draws them, kept as
// build/.../artifacts/frame-*.png for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"
#include "tests/ui/app/app_fixture.h"
#include "ui/app/chrome.h"
#include "ui/app/drawer.h"
#include "ui/app/frame.h"
#include "ui/app/settings_body.h"
#include "ui/gui/controls.h"
#include "ui/gui/window.h"
#include "ui/i18n/lookup.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/social.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::app {
namespace {

// Fields of the notice that are not passed here keep their defaults.
feed::FeedNotice notice(std::string id, std::string title, std::string body, std::optional<std::string> link) {
  feed::FeedNotice n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.body = std::move(body);
  n.link = std::move(link);
  return n;
}

// Holds one window for a test: set the app state and the pointer first, then call save, which
// draws the frames. The renderer is declared after the harness, so it is destroyed before the
// context it was created from. The details page seam captures this to reach the kinds, so a Shot
// has to stay where it was built.
struct Shot {
  testing::Harness h;
  gui::FrameInput input;
  std::vector<PackageKind> kinds{PackageKind::PortableZip};

  Shot(storage::ThemeChoice theme, std::string language, ImVec2 size) : h(settings(theme, std::move(language))) {
    input.screen_size = size;
    // Fixed content takes the place of the list page, so the picture depends on the frame around
    // it and on no list of apps. The notice banners are drawn here because app_frame leaves the
    // centre to this seam.
    h.app.seams.central_panel = [](gui::Ui& ui, App& app, const theme::Palette& p, HostServices&, std::uint64_t) {
      notice_banners(ui, app);
      widgets::numbered_heading(ui, "01", i18n::t("Apps"));
      ui.horizontal([&](gui::Ui& row) {
        widgets::primary_button(row, i18n::t("Check for updates"), widgets::ButtonStyle::Primary, 90);
        gui::spinner(row, 16, p.text_muted);
      });
    };
    h.app.seams.details_page = [this](gui::Ui& ui, App& app, const DetailsPageView& v, std::uint64_t) {
      gui::Frame margin = gui::Frame::with_margins(gui::Color::transparent(), 28, 28, 24, 24);
      gui::framed(ui, margin, [&](gui::Ui& page) {
        widgets::window_header(page, widgets::compass_svg(), v.entry->app->name, v.palette.text_strong,
                               v.details->tagline, v.palette.text_faint);
        page.add_space(16);
        windows_kind_section(page, "INSTALLING ON WINDOWS", v.palette.text_faint, kinds);
        page.add_space(12);
        widgets::primary_button(page, "Close", widgets::ButtonStyle::Secondary, 90);
        (void)app;
      });
    };
  }
  static storage::Settings settings(storage::ThemeChoice theme, std::string language) {
    storage::Settings s = storage::default_settings();
    s.theme = theme;
    s.language = std::move(language);
    return s;
  }
  // The clock moves by a fixed 0.05 s a frame, never by real time, so the same number of frames
  // reaches the same moment: the default eight in save make 0.4 s.
  gui::FrameOutput frame() {
    *h.clock += 0.05;
    h.ctx->begin_frame(input);
    app_frame(h.app, *h.ctx, h.host);
    return h.ctx->end_frame();
  }
  // One renderer per window: the pictures it uploaded stay its own.
  std::unique_ptr<gui::OffscreenRenderer> renderer;
  // Renders only the last of the frames it draws; the earlier ones give fonts, layout and
  // animations time to settle. The renderer is made on the first call at the screen size of that
  // moment, so set the size before it. A failed ASSERT here leaves save alone, and the test that
  // called it goes on.
  void save(const char* name, int frames = 8) {
    if (!renderer) {
      auto made = gui::OffscreenRenderer::create(*h.ctx, static_cast<int>(input.screen_size.x),
                                                 static_cast<int>(input.screen_size.y));
      ASSERT_TRUE(made) << made.error();
      renderer = std::move(*made);
    }
    gui::FrameOutput out;
    for (int i = 0; i < frames; ++i) out = frame();

    // Glyphs still waiting for a font rebuild would be missing from the picture, so the frames
    // drawn above have to be enough to load them.
    EXPECT_FALSE(h.ctx->fonts().needs_rebuild());
    renderer->render(out, theme::active_palette(*h.ctx).background);
    const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
    const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "artifacts";
    std::filesystem::create_directories(dir);
    const auto encoded = renderer->png_bytes();
    ASSERT_TRUE(encoded);
    orvane::test::write_file(dir / name, std::string(encoded->begin(), encoded->end()));
    // No picture is compared with a stored one. The floor of 5000 bytes only catches an image that
    // is almost empty, since flat colour compresses to very little.
    EXPECT_GT(std::filesystem::file_size(dir / name), 5000u);
  }
  // The deadlines are counted from the harness clock, 60 s ahead, so the 0.4 s that a save takes
  // cannot expire them. One toast is short and one long enough to need wrapping.
  void with_toasts() {
    const double now = *h.clock;
    h.app.toasts = {Toast{"Vantrel installed: 2.4.0", now + 60, false},
                    Toast{"Couldn't open Vantrel: the program file is missing from its folder, so it cannot start",
                          now + 60, true}};
  }
};

TEST(FrameScreenshot, DarkWithToastsAndTheGearHovered) {
  Shot s(storage::ThemeChoice::Dark, "en", ImVec2(1120, 760));
  s.with_toasts();
  // One notice has a title and a link, the other has neither, so both shapes of the banner are in
  // the picture.
  s.h.app.feed_announcements = {
      notice("a", "Spring release week", "Every app of the suite gets a new version this week.",
             "https://example.org/news"),
      notice("b", "", "Scheduled maintenance of the download servers on Sunday.", std::nullopt)};
  // Measured from the right edge, where the chrome's buttons sit: 1120 - 163 puts the pointer at x
  // 957. A change to the button layout has to be followed here, as nothing checks what is hovered.
  s.input.pointer = ImVec2(1120 - 163, 24);
  s.save("frame-dark.png");
}

TEST(FrameScreenshot, LightWithToasts) {
  Shot s(storage::ThemeChoice::Light, "en", ImVec2(1120, 760));
  s.with_toasts();
  s.input.pointer = ImVec2(1120 - 23, 24);  // the Close button hovered
  s.save("frame-light.png");
}

TEST(FrameScreenshot, DrawerWithTheKindListOpenThenTheLightbox) {
  Shot s(storage::ThemeChoice::Dark, "en", ImVec2(1120, 760));
  s.h.app.details_app = "vantrel";
  // Eight frames, 0.4 s on the clock, let the drawer arrive before a rectangle is read from it;
  // one taken during the movement would send the click to the wrong place.
  for (int i = 0; i < 8; ++i) s.frame();
  // Open the "windows-kind" list with a click on it.
  gui::FrameOutput out = s.frame();
  // The recorder gives the box's place from the frame just drawn. If there were several combo
  // boxes, the last one would be used.
  for (const auto& w : out.widgets) {
    if (w.role == gui::Role::ComboBox) s.input.pointer = w.rect.center();
  }
  // One frame with the pointer over the box comes before the press, and the release is seen by the
  // first frame that save draws.
  s.frame();
  s.input.primary_down = true;
  s.frame();
  s.input.primary_down = false;
  s.save("frame-drawer.png", 4);
  s.input.pointer = ImVec2(1120 - 33, 33);  // over the lightbox's close button
  // A failed image needs no decoded picture, so the lightbox shows its message instead.
  s.h.app.screenshot_images[{"vantrel", "color"}] =
      ScreenshotImage{ScreenshotImage::State::Failed, nullptr, "the picture's dimensions are too large"};
  // The drawer stays open underneath, and the second save reuses the renderer made by the first.
  s.h.app.lightbox_open = true;
  s.save("frame-lightbox.png");
}

TEST(FrameScreenshot, ThaiLight) {
  // Thai needs glyphs that the English frames do not, so the font check in save matters most here.
  Shot s(storage::ThemeChoice::Light, "th", ImVec2(1120, 760));
  s.with_toasts();
  s.save("frame-thai.png");
}

TEST(FrameScreenshot, RussianInANarrowWindow) {
  // Longer Russian labels in a window 260 points narrower show how the chrome, banner and toasts
  // cope with little room. The notice itself stays English, as it is feed text and not a
  // translated string.
  Shot s(storage::ThemeChoice::Dark, "ru", ImVec2(860, 620));
  s.with_toasts();
  s.h.app.feed_announcements = {notice("a", "Spring release week", "Every app gets a new version.",
                                       "https://example.org/news")};
  s.save("frame-russian.png");
}

}  // namespace
}  // namespace orvane::ui::app
