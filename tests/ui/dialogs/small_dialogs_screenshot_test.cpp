// Under a private X server: the whole window with each small dialog open over the list (the
// install dialog also in its first frame), and
// the manager's update banner idle and downloading, light and dark, in German, French, Japanese
// and Thai, kept as build/.../artifacts/dialog-{what}-{theme}-{lang}.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/machine.h"
#include "tests/support/cjk_test_font.h"
#include "tests/support/test_support.h"
#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/page_fixture.h"
#include "ui/app/frame.h"
#include "ui/dialogs/modal.h"
#include "ui/gui/window.h"
#include "ui/pages/app_list_page.h"

namespace orvane::ui::dialogs {
namespace {

using app::ModalKind;

// An offer of version 2.1.0, which shoot puts into the app for every picture before any set-up
// runs.
release::Release launcher_offer() {
  release::Release r;
  r.tag = "v2.1.0";
  r.version = app::testing::version("2.1.0");
  r.html_url = "https://github.com/quorvale/orvane/releases/tag/v2.1.0";
  return r;
}

// Gives an empty string both when no install dialog is open and when its folder is empty, so a
// caller can only tell them apart by expecting some text.
std::string dialog_folder_of(const app::App& a) {
  const auto* install = a.modal ? std::get_if<ModalKind::Install>(&a.modal->value) : nullptr;
  return install ? install->folder : "";
}

// One picture to take: the file name, the look, and a set-up that puts the harness into the state
// to be shown.
struct Shot {
  const char* name;
  theme::ThemeChoice theme;
  const char* language;
  std::function<void(app::testing::Harness&)> set_up;
  // The set-up comes after the list has settled, and the picture is the next frame's: a
  // dialog's first frame.
  bool first_frame = false;
};

// Builds a fresh harness, runs the app's frames without a real window, draws the last one
// offscreen and writes it as a PNG. It has to return void, since the ASSERT macros leave it with a
// plain return; the caller then goes on with the next picture.
void shoot(const Shot& s, theme::CjkFontCache& cjk) {
  app::testing::Harness h;
  pages::testing::fill_thirteen(h.app);
  h.app.settings.theme = s.theme;
  h.app.settings.language = s.language;
  // Only a pointer is stored, so the cache has to outlive the harness. The caller keeps one cache
  // for all its pictures.
  h.app.cjk_fonts = &cjk;
  h.app.launcher_release = app::ReleaseState{launcher_offer()};
  pages::install_list_page(h.app.seams);
  install_dialogs(h.app.seams);
  // Runs after the theme, language and offer are in place, because a set-up may read or replace
  // them: the launcher one copies the offer into its dialog, the alert one removes it.
  if (!s.first_frame) s.set_up(h);
  auto renderer = gui::OffscreenRenderer::create(*h.ctx, 1180, 760);
  ASSERT_TRUE(renderer) << renderer.error();
  gui::FrameInput input;
  // Matches the renderer's size, so the layout fills the picture exactly.
  input.screen_size = ImVec2(1180, 760);
  gui::FrameOutput out;
  // One full frame, leaving its output in `out` for the renderer. The clock moves on by 0.05 s
  // afterwards, so time-based drawing makes progress between frames.
  const auto frame = [&] {
    h.ctx->begin_frame(input);
    app::app_frame(h.app, *h.ctx, h.host);
    out = h.ctx->end_frame();
    *h.clock += 0.05;
  };
  // Eighteen frames cover 0.9 s of the harness's clock, time for the layout, the fonts and any
  // fades to settle.
  for (int i = 0; i < 18; ++i) frame();
  // The dialog appears only now, so the nineteenth frame is the first to contain it and is the one
  // drawn.
  if (s.first_frame) {
    s.set_up(h);
    frame();
  }
  if (!s.first_frame) {
    // A picture drawn while glyphs are still waiting to be added would lack them. The first-frame
    // pictures are exempt, since the dialog may have just asked for new ones.
    EXPECT_FALSE(h.ctx->fonts().needs_rebuild());
  }
  (*renderer)->render(out, theme::active_palette(*h.ctx).background);
  // Without the variable the pictures go under the current directory.
  const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
  const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "artifacts";
  std::filesystem::create_directories(dir);
  const auto encoded = (*renderer)->png_bytes();
  ASSERT_TRUE(encoded);
  orvane::test::write_file(dir / s.name, std::string(encoded->begin(), encoded->end()));
  // A blank picture of this size compresses to far less than 20000 bytes, so this catches a window
  // that drew next to nothing.
  EXPECT_GT(std::filesystem::file_size(dir / s.name), 20000u);
}

TEST(Screenshot, SmallDialogsAndTheUpdateBanner) {
  ORVANE_SKIP_WITHOUT_FONTS();
  orvane::test::TempDir root;
  const std::string font = orvane::test::install_japanese_test_font(root.path());
  // An expectation and not an assertion: the remaining pictures are still worth taking without the
  // Japanese font.
  EXPECT_EQ(font, "") << "the ja pictures show English";
  theme::CjkSearchPlaces places;
  // The machine is rooted in the temporary directory, so the font search finds the font installed
  // there and does not depend on what the host has.
  places.machine = *platform::Machine::open({.root = root.path(), .user_name = std::string("tester")});
  theme::CjkFontCache cjk(places);
  using T = theme::ThemeChoice;
  // The dialog's own folder is empty here too, but the settings name a root for installs, unlike
  // in the next set-up.
  const auto install = [](app::testing::Harness& h) {
    app::App& a = h.app;
    a.host_os = Os::Linux;
    a.settings.install_locations.root = "/home/tester/Apps";
    a.modal = ModalKind{ModalKind::Install{"hesperel", ""}};
  };
  // No default folder: the field shows its hint.
  const auto install_default = [](app::testing::Harness& h) {
    h.app.host_os = Os::Windows;
    h.app.modal = ModalKind{ModalKind::Install{"hesperel", ""}};
  };
  const auto uninstall = [](app::testing::Harness& h) {
    // A backend without reviewed plans shows the dialog itself.
    h.backend->reviewed = false;
    app::App& a = h.app;
    // The entry has to be among those fill_thirteen adds, and installed, as both pointers are used
    // unchecked.
    a.entry("strakel")->installed->kind = 3;
    a.modal = ModalKind{ModalKind::Uninstall{"strakel"}};
  };
  const auto replace = [](app::testing::Harness& h) {
    app::App& a = h.app;
    a.modal = ModalKind{ModalKind::Replace{"C:\\Users\\tester\\AppData\\Local\\Programs\\Hesperel", "hesperel"}};
  };
  const auto launcher = [](app::testing::Harness& h) {
    // Copies the offer as it stands, so this dialog depends on shoot having set launcher_release
    // first.
    app::App& a = h.app; a.modal = ModalKind{ModalKind::LauncherUpdate{a.launcher_release}}; };
  const auto alert = [](app::testing::Harness& h) {
    app::App& a = h.app;
    feed::FeedNotice n;
    n.id = "alert:1:Service notice";
    n.title = "Downloads may be slow today";
    for (int i = 1; i <= 40; ++i)
      n.body += "Paragraph " + std::to_string(i) + ": the download service is being moved to new machines.\n";
    n.link = "https://example.com/status";
    // No modal is set: the alert in the feed is what brings up this dialog.
    a.feed_alerts = {n};
    // Takes away the offer shoot made, so this picture is about the notice alone.
    a.launcher_release = app::ReleaseState{app::ReleaseState::NoRelease{}};
  };
  // Nothing to do: the offer from shoot is already the idle state.
  const auto banner_idle = [](app::testing::Harness&) {};
  const auto banner_downloading = [](app::testing::Harness& h) {
    app::App& a = h.app;
    // 40 MiB of 120 MiB, so a third of the download is done.
    a.launcher_activity = backend::AppActivity{backend::AppActivity::Downloading{40u << 20, 120u << 20}};
  };
  const Shot shots[] = {
      {"dialog-install-dark-de.png", T::Dark, "de", install},
      {"dialog-install-light-ja.png", T::Light, "ja", install},
      {"dialog-install-default-dark-fr.png", T::Dark, "fr", install_default},
      {"dialog-install-default-light-fr.png", T::Light, "fr", install_default},
      {"dialog-install-default-dark-th.png", T::Dark, "th", install_default},
      {"dialog-install-default-light-th.png", T::Light, "th", install_default},
      {"dialog-install-first-frame-dark-en.png", T::Dark, "en", install, true},
      {"dialog-install-first-frame-light-de.png", T::Light, "de", install, true},
      {"dialog-uninstall-light-th.png", T::Light, "th", uninstall},
      {"dialog-replace-dark-th.png", T::Dark, "th", replace},
      {"dialog-replace-light-de.png", T::Light, "de", replace},
      {"dialog-launcher-dark-ja.png", T::Dark, "ja", launcher},
      {"dialog-launcher-light-de.png", T::Light, "de", launcher},
      {"dialog-alert-dark-de.png", T::Dark, "de", alert},
      {"dialog-alert-light-th.png", T::Light, "th", alert},
      {"banner-idle-light-de.png", T::Light, "de", banner_idle},
      {"banner-idle-dark-th.png", T::Dark, "th", banner_idle},
      {"banner-downloading-dark-de.png", T::Dark, "de", banner_downloading},
      {"banner-downloading-light-ja.png", T::Light, "ja", banner_downloading},
  };
  for (const Shot& s : shots) {
    // Failures inside shoot all point at the same lines; the trace adds which picture they belong
    // to.
    SCOPED_TRACE(s.name);
    shoot(s, cjk);
  }
}

// The install dialog's folder field being edited: the caret inside a long path, and a word
// selected by a double click, light and dark: dialog-field-{editing,selection}-{theme}.png.
TEST(Screenshot, TheFolderFieldWhileEditingAndWithASelection) {
  ORVANE_SKIP_WITHOUT_FONTS();
  // Each theme starts from a new harness, so the text and selection of the dark round do not reach
  // the light one.
  for (const auto theme : {theme::ThemeChoice::Dark, theme::ThemeChoice::Light}) {
    const std::string tone = theme == theme::ThemeChoice::Dark ? "dark" : "light";
    app::testing::Harness h;
    pages::testing::fill_thirteen(h.app);
    h.app.settings.theme = theme;
    pages::install_list_page(h.app.seams);
    install_dialogs(h.app.seams);
    h.app.host_os = Os::Windows;
    h.app.modal = ModalKind{ModalKind::Install{"hesperel", ""}};
    auto renderer = gui::OffscreenRenderer::create(*h.ctx, 1180, 760);
    ASSERT_TRUE(renderer) << renderer.error();
    // Kept from frame to frame: the pointer and the button stay as last set, while keys and events
    // are replaced each time.
    gui::FrameInput input;
    input.screen_size = ImVec2(1180, 760);
    gui::FrameOutput out;
    gui::Rect field;
    // Runs one frame with the given events. Key presses go in twice, in `keys` and in `events`,
    // and have to be copied out before the vector is moved into the input.
    const auto frame = [&](std::vector<gui::RawEvent> events = {}) {
      input.keys.clear();
      for (const auto& e : events)
        if (const auto* k = std::get_if<gui::KeyPress>(&e)) input.keys.push_back(*k);
      input.events = std::move(events);
      *h.clock += 0.05;
      h.ctx->begin_frame(input);
      app::app_frame(h.app, *h.ctx, h.host);
      out = h.ctx->end_frame();
      // Notes where the folder field was drawn last, so that later clicks aim at its current
      // place.
      for (const auto& w : out.widgets)
        if (w.id == "install_folder") field = w.rect;
    };
    // A click in two frames, down and then up, with the pointer left where it was.
    const auto press = [&](ImVec2 at) {
      input.pointer = at;
      input.primary_down = true;
      frame();
      input.primary_down = false;
      frame();
    };
    const auto shoot = [&](const std::string& name) {
      // Typed text can need glyphs the atlas does not hold yet. Up to four more frames let them
      // arrive; the bound keeps a rebuild that never ends from hanging the test.
      for (int i = 0; i < 4 && h.ctx->fonts().needs_rebuild(); ++i) frame();
      (*renderer)->render(out, theme::active_palette(*h.ctx).background);
      const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
      const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "artifacts";
      std::filesystem::create_directories(dir);
      const auto encoded = (*renderer)->png_bytes();
      ASSERT_TRUE(encoded);
      orvane::test::write_file(dir / name, std::string(encoded->begin(), encoded->end()));
    };
    // The field's rectangle is only known once the dialog has been drawn, so these frames have to
    // come before the first click.
    for (int i = 0; i < 18; ++i) frame();
    // Gives the field the focus, without which the text that follows would go nowhere.
    press(field.center());
    frame({gui::TextEvent{"C:\\Users\\tester\\AppData\\Local\\Programs\\Wrenn Apps"}});
    // Three steps back in one frame put the caret inside the path instead of at its end.
    frame({gui::KeyPress{gui::Key::Left, true}, gui::KeyPress{gui::Key::Left, true}, gui::KeyPress{gui::Key::Left, true}});
    // With no pointer on the window the picture shows the field without any hover effect.
    input.pointer = std::nullopt;
    frame();
    shoot("dialog-field-editing-" + tone + ".png");
    // A double click a third of the way in: the word there.
    const ImVec2 word(field.min.x + field.width() / 3, field.center().y);
    // The two presses start two frames apart, 0.1 s on the harness's clock, close enough to count
    // as a double click.
    press(word);
    press(word);
    input.pointer = std::nullopt;
    frame();
    // Selecting must not alter the text, and what was typed must have reached the modal's own
    // folder.
    EXPECT_EQ(dialog_folder_of(h.app), "C:\\Users\\tester\\AppData\\Local\\Programs\\Wrenn Apps");
    shoot("dialog-field-selection-" + tone + ".png");
  }
}

}  // namespace
}  // namespace orvane::ui::dialogs
