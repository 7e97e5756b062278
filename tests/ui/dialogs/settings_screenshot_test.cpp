// Under a private X server: the settings window in two columns and in one, light and dark,
// in German (both themes, two columns and one) and Thai, and with Japanese chosen on a system without its font. Kept as
// build/.../artifacts/settings-*.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"
#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/pages_fixture.h"
#include "ui/app/frame.h"
#include "ui/dialogs/modal.h"
#include "ui/gui/window.h"
#include "ui/i18n/locale.h"
#include "ui/pages/app_list_page.h"

namespace orvane::ui::dialogs {
namespace {

// Holds one settings window from set-up to saved picture. Each shot makes its own, so theme,
// language and layout do not carry over.
struct Shooter {
  pages::testing::Page page;
  std::unique_ptr<gui::OffscreenRenderer> renderer;

  Shooter(theme::ThemeChoice choice, const char* language, ImVec2 size) {
    page.app.settings.theme = choice;
    page.app.settings.language = language;
    // frames() does not move the clock, so an animation could be caught half-way; without motion a
    // few frames give a still picture.
    page.app.reduce_motion = true;
    page.all_known();
    page.host.tray = true;
    page.app.settings.install_locations.root = "D:\\Creative Apps";
    pages::install_list_page(page.app.seams);
    install_dialogs(page.app.seams);
    page.app.modal = app::ModalKind{app::ModalKind::Settings{}};
    page.input.screen_size = size;
    auto made = gui::OffscreenRenderer::create(*page.ctx, static_cast<int>(size.x), static_cast<int>(size.y));
    // EXPECT and not ASSERT, which returns from the function and cannot be used in a constructor.
    // After a failure the renderer stays null and save() stops on it.
    EXPECT_TRUE(made) << (made ? "" : made.error());
    if (made) renderer = std::move(*made);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      page.ctx->begin_frame(page.input);
      app::app_frame(page.app, *page.ctx, page.host);
      page.last = page.ctx->end_frame();
    }
  }
  void save(const char* name) {
    ASSERT_TRUE(renderer);
    // Drawn before rendering because page.last is empty until a frame has ended; eight frames let
    // the layout settle.
    frames(8);
    renderer->render(page.last, theme::active_palette(*page.ctx).background);
    const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
    const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "artifacts";
    std::filesystem::create_directories(dir);
    const auto png = renderer->png_bytes();
    ASSERT_TRUE(png);
    orvane::test::write_file(dir / name, std::string(png->begin(), png->end()));
    // A flat, empty window would compress to less than this.
    EXPECT_GT(std::filesystem::file_size(dir / name), 5000u);
  }
};

TEST(SettingsScreenshots, ColumnsThemesAndLanguages) {
  ORVANE_SKIP_WITHOUT_FONTS();
  struct Shot {
    theme::ThemeChoice theme;
    const char* language;
    ImVec2 size;
    const char* name;
  };
  using T = theme::ThemeChoice;
  // 1280 wide gives two columns, 800 gives one. The last row asks for Japanese with no font for
  // it, so the interface stays in English.
  for (const Shot& s : {Shot{T::Dark, "en", {1280, 900}, "settings-wide-dark.png"},
                        Shot{T::Light, "en", {1280, 900}, "settings-wide-light.png"},
                        Shot{T::Dark, "en", {800, 860}, "settings-narrow-dark.png"},
                        Shot{T::Light, "en", {800, 860}, "settings-narrow-light.png"},
                        Shot{T::Light, "de", {1280, 900}, "settings-de-light.png"},
                        Shot{T::Dark, "de", {1280, 900}, "settings-de-dark.png"},
                        Shot{T::Light, "de", {800, 860}, "settings-de-narrow-light.png"},
                        Shot{T::Dark, "th", {1280, 900}, "settings-th-dark.png"},
                        Shot{T::Light, "ja", {1280, 900}, "settings-ja-nofont-light.png"}}) {
    Shooter shooter(s.theme, s.language, s.size);
    shooter.save(s.name);
  }
  // Drawing in a chosen language changes the locale of the whole process, and later tests look
  // widgets up by their English labels.
  i18n::set_active_locale(i18n::english());
}

}  // namespace
}  // namespace orvane::ui::dialogs
