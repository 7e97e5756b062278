// Under a private X server: the details page wide and narrow with test-made pictures, the
// lightbox in the frame of the click that opened it, and the release notes window with a long
// note folded and open, in both themes and in German, Thai and Japanese. Kept as build/.../artifacts/details-*.png and notes-*.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "tests/support/cjk_test_font.h"
#include "tests/support/test_support.h"
#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/pages_fixture.h"
#include "ui/app/frame.h"
#include "ui/gui/window.h"
#include "ui/i18n/locale.h"
#include "ui/pages/app_list_page.h"
#include "ui/pages/details_layout.h"
#include "ui/pages/details_page.h"
#include "ui/pages/release_notes_window.h"

namespace orvane::ui::pages {
namespace {

// A 16:10 picture: a two-colour gradient with a few bars, so the lead picture, the
// thumbnails and the fit are easy to tell apart.
std::vector<std::uint8_t> test_jpeg(int seed) {
  const int w = 480, h = 300;
  // The product is formed in int before the cast: 480 * 300 * 3 = 432000 bytes, three per pixel
  // with no padding between rows.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h * 3));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
      const float fx = static_cast<float>(x) / w, fy = static_cast<float>(y) / h;
      // Parity of the seed picks the red ramp: at the right edge an odd seed comes close to 200,
      // an even one only to 104. Seeds divisible by 3 halve the blue ramp. The highest sums, 200,
      // 170 and 210, stay below 256, so the casts never overflow.
      px[0] = static_cast<std::uint8_t>(40 + 160 * fx * (seed % 2 ? 1 : 0.4f));
      px[1] = static_cast<std::uint8_t>(50 + 120 * fy);
      px[2] = static_cast<std::uint8_t>(90 + 120 * (1 - fx) * (seed % 3 ? 1 : 0.5f));
      // The pale bar moves 30 pixels right per seed: seed 0 covers x 41 to 119, seed 1 covers 71
      // to 149. This tells pictures apart even where their gradients match.
      if (x > 40 + seed * 30 && x < 120 + seed * 30 && y > 60 && y < 240) px[0] = px[1] = px[2] = 235;
    }
  }
  std::vector<std::uint8_t> out;
  // The encoder hands over the JPEG in pieces, so the callback has to append to the vector passed
  // as its context; assigning would keep just the last piece.
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &out, w, h, 3, rgb.data(), 85);
  return out;
}

// Builds a Markdown note of a heading, an introduction, twelve change lines and a changelog link.
// NotesWindow clicks "Show 6 more changes", so adding or removing a line here can change that
// label and break the click.
std::string long_note() {
  std::string s = "## What's Changed\n\nThis release brings faster exports and a calmer interface.\n\n";
  const char* changes[] = {"Faster PNG and JPEG export", "Brush presets sync between windows",
                           "Layers panel keeps its scroll position", "Fix a crash when closing a locked document",
                           "Smoother zoom on trackpads", "New soft-light blend mode", "Curves remember their last preset",
                           "Better colour picker contrast", "Fewer redraws while painting", "Translations updated",
                           "Text layers keep kerning after resize", "Selection edges render crisply"};
  // One counter feeds both the author and the pull number: the first line gets 101 % 7 = 3, so
  // @dev3 and pull/101, and the last gets pull/112.
  int n = 101;
  for (const char* c : changes) {
    s += fmt::format("* {} by @dev{} in https://github.com/quorvale/lumivar/pull/{}\n", c, n % 7, n);
    ++n;
  }
  s += "\n**Full Changelog**: https://github.com/quorvale/lumivar/compare/v2.3.0...v2.4.0\n";
  return s;
}

// Holds one app with its page, input and renderer for a single theme, language and size. The modal
// callback captures this object's address, so a Shooter must not be copied or moved once built.
struct Shooter {
  testing::Page page;
  std::unique_ptr<gui::OffscreenRenderer> renderer;
  // Read by the modal callback on every call, so a test can set it after construction and before
  // the next frame.
  bool notes_open = false;

  // Sets up everything a picture needs but draws no frame. The font cache is borrowed, so it must
  // outlive the Shooter.
  Shooter(theme::ThemeChoice choice, const char* language, ImVec2 size, theme::CjkFontCache* cjk = nullptr) {
    if (cjk) page.app.cjk_fonts = cjk;
    page.app.settings.theme = choice;
    page.app.settings.language = language;
    // The active locale lives outside this object and stays set afterwards. Each Shooter sets its
    // own, so the language left by an earlier test does not matter. The language must be one that
    // find_locale knows, as the result is dereferenced.
    i18n::set_active_locale(*i18n::find_locale(language));
    page.app.reduce_motion = true;
    page.all_known();
    install_list_page(page.app.seams);
    install_details_page(page.app.seams);
    page.app.seams.show_modal = [this](app::App& app, gui::Context& ctx, app::HostServices&) {
      if (!notes_open) return;
      const ImVec2 content = notes_window_size(ctx.screen_rect().size());
      const ImVec2 screen = ctx.screen_rect().size();
      // The scrim is declared before the notes area: both use the Foreground layer, and no option
      // here ranks one above the other.
      gui::AreaOptions scrim;
      scrim.layer = gui::Context::Layer::Foreground;
      scrim.size = screen;
      gui::area(ctx, "modal-scrim", scrim, [&](gui::Ui& ui) {
        gui::paint_rect(ui.painter(), gui::Rect{ImVec2(0, 0), screen}, gui::Color::black(110));
      });
      gui::AreaOptions o;
      o.layer = gui::Context::Layer::Foreground;
      // Centres the window: on a screen 1120 wide, content 720 wide would start at x = 200.
      o.position = ImVec2((screen.x - content.x) / 2, (screen.y - content.y) / 2);
      o.size = content;
      gui::area(ctx, "notes", o, [&](gui::Ui& ui) {
        const theme::Palette& p = theme::active_palette(ctx);
        const gui::Rect r = gui::Rect::from_min_size(o.position, content);
        gui::paint_rect(ui.painter(), r, p.background);
        gui::paint_outline_inside(ui.painter(), r, gui::Stroke{1, p.border_strong});
        // The flag is dropped after the call; whether the window is drawn next time depends on
        // notes_open alone.
        bool close = false;
        release_notes_window(ui, app, "lumivar", close);
      });
    };
    page.input.screen_size = size;
    // Gives every app a 2.4.0 release, but only lumivar the long note, so tests that need folding
    // must use lumivar.
    for (auto& e : page.app.apps) {
      release::Release r = app::testing::release_of(e.app->id, "2.4.0", 1'760'000'000);
      r.notes = e.app->id == std::string_view("lumivar") ? long_note() : "- Stability fixes";
      r.html_url = "https://github.com/quorvale/" + std::string(e.app->id) + "/releases/tag/v2.4.0";
      e.release = app::ReleaseState{r};
    }
    const auto& shots = catalog::catalog_details("lumivar")->screenshots;
    // Stores finished pictures under the app id and file stem, for lumivar only. The index is the
    // seed, so neighbouring pictures differ.
    for (std::size_t i = 0; i < shots.size(); ++i) {
      app::ScreenshotImage img;
      img.state = app::ScreenshotImage::State::Ready;
      img.bytes = std::make_shared<const std::vector<std::uint8_t>>(test_jpeg(static_cast<int>(i)));
      page.app.screenshot_images[{"lumivar", std::string(shots[i].stem)}] = img;
    }
    auto made = gui::OffscreenRenderer::create(*page.ctx, static_cast<int>(size.x), static_cast<int>(size.y));
    // An ASSERT returns from its function and cannot be used in a constructor. On failure the
    // renderer stays null and save() stops at its own check.
    EXPECT_TRUE(made) << (made ? "" : made.error());
    if (made) renderer = std::move(*made);
  }

  // Draws n frames and keeps the last output for save() to render. With n = 0 nothing is drawn and
  // the earlier output stands. The reference returned is to page.last, which the next call
  // overwrites.
  const gui::FrameOutput& frames(int n = 6) {
    for (int i = 0; i < n; ++i) {
      page.ctx->begin_frame(page.input);
      app::app_frame(page.app, *page.ctx, page.host);
      page.last = page.ctx->end_frame();
    }
    return page.last;
  }
  // Needs at least one earlier frame, since it looks for the label among widgets already drawn.
  // Hover, press and release each get their own frame. A missing label ends this function but not
  // the calling test.
  void click(std::string_view label) {
    const auto* w = page.find(label);
    ASSERT_TRUE(w) << label;
    page.input.pointer = w->rect.center();
    frames(1);
    page.input.primary_down = true;
    frames(1);
    page.input.primary_down = false;
    frames(1);
    // Without this the pointer would stay on the control, and a later picture could show its hover
    // look.
    page.input.pointer.reset();
  }
  // Negative values move down the page. The pointer is put mid-screen so the wheel has something
  // beneath it.
  void scroll(float dy) {
    page.input.pointer = ImVec2(page.input.screen_size.x / 2, page.input.screen_size.y / 2);
    page.input.events = {gui::WheelEvent{gui::WheelUnit::Point, ImVec2(0, dy)}};
    page.input.scroll = ImVec2(0, dy);
    frames(1);
    // The wheel input must last one frame only; left in place, the two frames that follow would
    // scroll again.
    page.input.events.clear();
    page.input.scroll = ImVec2(0, 0);
    frames(2);
    page.input.pointer.reset();
  }
  // Draws the settling frames, renders the last one and writes it as a PNG. A settle of 0 keeps
  // exactly the frame the test has just made.
  void save(const char* name, int settle = 3) {
    ASSERT_TRUE(renderer);
    frames(settle);
    renderer->render(page.last, theme::active_palette(*page.ctx).background);
    const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
    const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "artifacts";
    std::filesystem::create_directories(dir);
    const auto png = renderer->png_bytes();
    ASSERT_TRUE(png);
    orvane::test::write_file(dir / name, std::string(png->begin(), png->end()));
    // A rough check on file size only; the picture is not compared with a reference.
    EXPECT_GT(std::filesystem::file_size(dir / name), 5000u);
  }
};

TEST(DetailsScreenshots, WideAndNarrow) {
  ORVANE_SKIP_WITHOUT_FONTS();
  {
    Shooter s(theme::ThemeChoice::Dark, "en", ImVec2(1280, 900));
    s.page.app.details_app = "lumivar";
    s.frames();
    s.click("Release history");
    s.frames();
    s.save("details-wide-dark.png");
  }
  {
    Shooter s(theme::ThemeChoice::Light, "en", ImVec2(800, 1000));
    s.page.app.details_app = "lumivar";
    s.frames();
    s.click("Next picture (\u2192)");
    s.save("details-narrow-light.png");
    // Further down: features, the release panel and an opened history with versions.
    app::HistoryState& h = s.page.app.histories["lumivar"];
    h.checked_at = 1'760'000'000;
    h.history.next_page = 2;
    // Gives v2.4.0-beta.1, v2.3.0 and v2.2.0, newest first; only id 3 is a prerelease.
    for (std::uint64_t id : {3, 2, 1}) {
      release::HistoryRelease r;
      r.id = id;
      r.release.tag = fmt::format("v2.{}.0{}", id + 1, id == 3 ? "-beta.1" : "");
      r.release.prerelease = id == 3;
      r.release.notes = fmt::format("- Fixes for 2.{} by @dev in https://github.com/quorvale/lumivar/pull/{}", id + 1, 90 + id);
      h.history.releases.push_back(r);
    }
    h.include_prereleases = true;
    // The click aims at where the button was last drawn, so the page is scrolled to it first and
    // scrolled on once the history is open.
    s.scroll(-1700);
    s.click("Release history");
    s.scroll(-1200);
    s.save("details-narrow-lower-light.png");
  }
  {
    Shooter s(theme::ThemeChoice::Light, "de", ImVec2(1280, 900));
    // The constructor prepares pictures for lumivar only, so this page is drawn without any.
    s.page.app.details_app = "quillot";
    s.save("details-wide-de-light.png");
  }
  {
    Shooter s(theme::ThemeChoice::Dark, "th", ImVec2(900, 900));
    s.page.app.details_app = "lumivar";
    s.save("details-narrow-th-dark.png");
  }
}

// The frame of the click that opens the lightbox, the pointer still over the lead picture:
// no hover text of the picture over the lightbox.
TEST(DetailsScreenshots, TheLightboxInTheFrameOfItsClick) {
  ORVANE_SKIP_WITHOUT_FONTS();
  for (const auto& [choice, name] : {std::pair{theme::ThemeChoice::Dark, "dark"}, std::pair{theme::ThemeChoice::Light, "light"}}) {
    Shooter s(choice, "en", ImVec2(1280, 900));
    s.page.app.details_app = "lumivar";
    s.frames();
    const auto* lead = s.page.find("Enlarge picture");
    ASSERT_TRUE(lead);
    // The click is spelled out here because click() clears the pointer at the end, and this test
    // needs it to stay over the picture.
    s.page.input.pointer = lead->rect.center();
    s.frames(2);
    s.page.input.primary_down = true;
    s.frames(1);
    s.page.input.primary_down = false;
    s.frames(1);
    EXPECT_TRUE(s.page.app.lightbox_open);
    // Settling frames would show a later state than the click frame, hence 0.
    s.save(fmt::format("details-lightbox-click-{}.png", name).c_str(), 0);
  }
}

TEST(DetailsScreenshots, Japanese) {
  ORVANE_SKIP_WITHOUT_FONTS();
  // Declared before the cache and the Shooters, so the folder is removed only after they are gone.
  orvane::test::TempDir root;
  EXPECT_EQ(orvane::test::install_japanese_test_font(root.path()), "") << "the ja pictures show English";
  theme::CjkSearchPlaces places;
  // Points the font search at the temporary folder instead of the real machine's root.
  places.machine = *platform::Machine::open({.root = root.path(), .user_name = std::string("tester")});
  theme::CjkFontCache cjk(places);
  {
    Shooter s(theme::ThemeChoice::Dark, "ja", ImVec2(1280, 900), &cjk);
    s.page.app.details_app = "quillot";
    s.save("details-wide-ja-dark.png");
  }
  {
    Shooter s(theme::ThemeChoice::Light, "ja", ImVec2(1120, 760), &cjk);
    s.notes_open = true;
    s.page.app.modal = app::ModalKind{app::ModalKind::Notes{"lumivar"}};
    // Copies the release set by the constructor and empties only its note, so the version and link
    // remain.
    s.page.entry("lumivar").release = app::ReleaseState{[&] {
      release::Release r = *s.page.entry("lumivar").release.release();
      r.notes = "";
      return r;
    }()};
    s.save("notes-empty-ja-light.png");
  }
}

TEST(DetailsScreenshots, NotesWindow) {
  ORVANE_SKIP_WITHOUT_FONTS();
  for (const auto& [choice, name] : {std::pair{theme::ThemeChoice::Dark, "dark"}, std::pair{theme::ThemeChoice::Light, "light"}}) {
    Shooter s(choice, "en", ImVec2(1120, 760));
    s.notes_open = true;
    s.page.app.modal = app::ModalKind{app::ModalKind::Notes{"lumivar"}};
    s.frames();
    // Has to be saved before the click below, as the same Shooter then goes on to the open state.
    s.save(fmt::format("notes-folded-{}.png", name).c_str());
    s.click("Show 6 more changes");
    s.frames();
    s.save(fmt::format("notes-open-{}.png", name).c_str());
  }
  {
    Shooter s(theme::ThemeChoice::Light, "de", ImVec2(1000, 700));
    s.notes_open = true;
    s.page.app.modal = app::ModalKind{app::ModalKind::Notes{"lumivar"}};
    s.page.app.notes_zoom = 1.3f;
    s.save("notes-de-zoomed-light.png");
  }
}

}  // namespace
}  // namespace orvane::ui::pages
