// Under a private X server: the whole window with the list page, both views, light and dark,
// in German, French, Japanese and Thai, kept as build/.../artifacts/list-{view}-{theme}-{lang}.png;
// and the cards over an owned inventory that could not be read, in English and Thai.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/machine.h"
#include "tests/support/cjk_test_font.h"
#include "tests/support/test_support.h"
#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/page_fixture.h"
#include "native/release/release_checks.h"
#include "ui/app/app_events.h"
#include "ui/app/frame.h"
#include "ui/gui/window.h"
#include "ui/pages/app_list_page.h"

namespace orvane::ui::pages {
namespace {

struct Shot {
  const char* name;
  storage::ViewMode view;
  theme::ThemeChoice theme;
  const char* language;
  const char* open_menu;  // the app whose "…" menu is open, or null
  float height = 800;
  bool unreadable_inventory = false;  // a first start whose owned inventory is cut short
};

// The first start of the damaged-inventory case: every release known (Belmuth's through the
// release pages, by its tag) and no installation reported.
void unreadable_inventory_start(app::App& a) {
  for (auto& e : a.apps) {
    const std::string id(e.app->id);
    e.release = app::ReleaseState{app::testing::release_of(id, "1.4.0", 86400 * 20000)};
  }
  a.entry("belmuth")->release =
      app::ReleaseState{release::github_release_page_urls("quorvale/belmuth", "belmuth-v2.4.0", {})};
  a.entry("farrowin")->release = app::ReleaseState{app::ReleaseState::NoRelease{}};
}
// Applied once the window runs, so that its toast is timed by the window's clock.
void detection_fails(app::App& a, gui::Context& ctx) {
  app::apply_backend_event(
      a, ctx,
      backend::BackendEvent{backend::BackendEvent::DetectionFailed{
          "Owned inventory is invalid JSON: EOF while parsing a list at line 1 column 31. Preserve it for recovery; "
          "do not treat it as empty."}});
}

void shoot(const Shot& s, theme::CjkFontCache& cjk) {
  app::testing::Harness h;
  if (s.unreadable_inventory) {
    unreadable_inventory_start(h.app);
  } else {
    testing::fill_thirteen(h.app);
  }
  h.app.settings.view = s.view;
  h.app.settings.theme = s.theme;
  h.app.settings.language = s.language;
  h.app.cjk_fonts = &cjk;
  h.app.selection = {"lumivar", "strakel"};
  h.app.chosen_versions["lumivar"] = "v1.1.0";
  install_list_page(h.app.seams);
  auto renderer = gui::OffscreenRenderer::create(*h.ctx, 1180, static_cast<int>(s.height));
  ASSERT_TRUE(renderer) << renderer.error();
  gui::FrameInput input;
  input.screen_size = ImVec2(1180, s.height);
  gui::FrameOutput out;
  auto frame = [&] {
    h.ctx->begin_frame(input);
    app::app_frame(h.app, *h.ctx, h.host);
    out = h.ctx->end_frame();
    *h.clock += 0.05;
  };
  auto centre_of = [&](std::string_view id) -> std::optional<ImVec2> {
    for (const auto& w : out.widgets)
      if (w.id == id || w.label == id) return w.rect.center();
    return std::nullopt;
  };
  for (int i = 0; i < 8; ++i) frame();
  if (s.unreadable_inventory) detection_fails(h.app, *h.ctx);
  if (s.open_menu) {
    const auto at = centre_of(std::string("more-") + s.open_menu);
    ASSERT_TRUE(at) << s.open_menu;
    input.pointer = *at;
    frame();
    input.primary_down = true;
    frame();
    input.primary_down = false;
    frame();
  } else if (s.view == storage::ViewMode::Grid) {
    // Hover the third card, away from its controls.
    int seen = 0;
    for (const auto& w : out.widgets)
      if (w.id == "card-open" && ++seen == 3) input.pointer = ImVec2(w.rect.center().x, w.rect.min.y + 150);
  }
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_FALSE(h.ctx->fonts().needs_rebuild());
  (*renderer)->render(out, theme::active_palette(*h.ctx).background);
  const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
  const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "artifacts";
  std::filesystem::create_directories(dir);
  const auto encoded = (*renderer)->png_bytes();
  ASSERT_TRUE(encoded);
  orvane::test::write_file(dir / s.name, std::string(encoded->begin(), encoded->end()));
  EXPECT_GT(std::filesystem::file_size(dir / s.name), 20000u);
}

TEST(Screenshot, ListPageBothViewsThemesAndScripts) {
  ORVANE_SKIP_WITHOUT_FONTS();
  orvane::test::TempDir root;
  const std::string font = orvane::test::install_japanese_test_font(root.path());
  EXPECT_EQ(font, "") << "the ja pictures show English";
  theme::CjkSearchPlaces places;
  places.machine = *platform::Machine::open({.root = root.path(), .user_name = std::string("tester")});
  theme::CjkFontCache cjk(places);
  using V = storage::ViewMode;
  using T = theme::ThemeChoice;
  const Shot shots[] = {
      {"list-grid-dark-de.png", V::Grid, T::Dark, "de", nullptr},
      {"list-grid-light-de.png", V::Grid, T::Light, "de", nullptr, 1700},
      {"list-table-dark-de.png", V::Table, T::Dark, "de", "strakel"},
      {"list-table-light-de.png", V::Table, T::Light, "de", nullptr, 1100},
      // French has the longest search hint.
      {"list-grid-dark-fr.png", V::Grid, T::Dark, "fr", nullptr},
      {"list-grid-light-fr.png", V::Grid, T::Light, "fr", nullptr},
      {"list-grid-light-ja.png", V::Grid, T::Light, "ja", nullptr},
      {"list-table-dark-ja.png", V::Table, T::Dark, "ja", nullptr},
      {"list-grid-dark-th.png", V::Grid, T::Dark, "th", "lumivar"},
      {"list-table-light-th.png", V::Table, T::Light, "th", nullptr},
      // Menus of the lowest rows, which fit neither below nor above their button.
      {"list-table-light-de-low-menu.png", V::Table, T::Light, "de", "vantrel"},
      {"list-table-dark-th-low-menu.png", V::Table, T::Dark, "th", "vantrel"},
      // An owned inventory that could not be read: nothing is offered over it.
      {"list-grid-dark-en-unreadable-inventory.png", V::Grid, T::Dark, "en", nullptr, 800, true},
      {"list-grid-light-en-unreadable-inventory.png", V::Grid, T::Light, "en", nullptr, 800, true},
      {"list-grid-dark-th-unreadable-inventory.png", V::Grid, T::Dark, "th", nullptr, 800, true},
      {"list-grid-light-th-unreadable-inventory.png", V::Grid, T::Light, "th", nullptr, 800, true},
  };
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.name);
    shoot(s, cjk);
  }
}

}  // namespace
}  // namespace orvane::ui::pages
