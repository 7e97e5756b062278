// A real window with the install dialog open: a folder path put on the system clipboard and
// pasted with Ctrl+V (keys delivered through SDL's event queue) becomes the dialog's folder,
// Ctrl+Z takes it away and Ctrl+Y and Ctrl+Shift+Z bring it back; the window's text-editing
// events reach the field as a composition. Where to press comes from
// the same window drawn headless at the real window's size, as the journeys find their clicks.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <iterator>
#include <optional>
#include <string>

#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/page_fixture.h"
#include "ui/app/frame.h"
#include "ui/dialogs/modal.h"
#include "ui/gui/window.h"
#include "ui/pages/app_list_page.h"
#include "ui/theme/fonts.h"

namespace orvane::ui::dialogs {
namespace {

using app::ModalKind;

constexpr const char* kFolder = "C:\\Users\\tester\\AppData\\Local\\Programs";

void open_install_dialog(app::testing::Harness& h) {
  pages::testing::fill_thirteen(h.app);
  theme::install_fonts(*h.ctx, std::nullopt);
  pages::install_list_page(h.app.seams);
  install_dialogs(h.app.seams);
  h.app.host_os = Os::Windows;
  h.app.modal = ModalKind{ModalKind::Install{"hesperel", ""}};
}

// The folder field's rectangle in the dialog drawn at `size`, once the dialog has settled.
std::optional<gui::Rect> field_at(ImVec2 size) {
  app::testing::Harness probe;
  open_install_dialog(probe);
  gui::FrameInput input;
  input.screen_size = size;
  std::optional<gui::Rect> field;
  for (int i = 0; i < 12; ++i) {
    *probe.clock += 0.05;
    probe.ctx->begin_frame(input);
    app::app_frame(probe.app, *probe.ctx, probe.host);
    for (const auto& w : probe.ctx->end_frame().widgets)
      if (w.role == gui::Role::TextField && w.id == "install_folder") field = w.rect;
  }
  return field;
}

std::string dialog_folder(const app::App& a) {
  const auto* install = a.modal ? std::get_if<ModalKind::Install>(&a.modal->value) : nullptr;
  return install ? install->folder : "(no install dialog)";
}

// The keys pushed one after the other, each once the folder shows what the one before made.
struct KeyStep {
  SDL_Keycode key;
  Uint16 mod;
  std::string folder;
};

void push_key(SDL_Keycode key, Uint16 mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

TEST(PasteWindow, AFolderPathOnTheClipboardPastedWithCtrlVBecomesTheDialogsFolder) {
  ORVANE_SKIP_WITHOUT_FONTS();
  app::testing::Harness h;
  open_install_dialog(h);
  gui::WindowOptions options;
  options.title = "paste test";
  auto window = gui::Window::create(options, *h.ctx);
  ASSERT_TRUE(window) << window.error();

  enum class Phase { Settle, Press, Release, Paste, Pasted, Compose, Composed, Done } phase = Phase::Settle;
  std::optional<gui::Rect> field;
  bool composition_seen = false;
  std::string after_composition;
  const KeyStep keys[] = {{SDLK_v, KMOD_LCTRL, kFolder},
                          {SDLK_z, KMOD_LCTRL, ""},
                          {SDLK_y, KMOD_LCTRL, kFolder},
                          {SDLK_z, KMOD_LCTRL, ""},
                          {SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, kFolder}};
  std::size_t key = 0;
  int frames = 0, phase_frames = 0;
  const auto next = [&](Phase p) { phase = p, phase_frames = 0; };
  h.ctx->set_raw_input_hook([&](gui::FrameInput& in) {
    // The press that focuses the field, where the headless window put it.
    if (field && (phase == Phase::Press || phase == Phase::Release)) {
      in.pointer = field->center();
      in.primary_down = phase == Phase::Press;
    }
  });
  (*window)->run(
      [&](gui::Context& ctx) {
        *h.clock += 0.016;
        ++frames, ++phase_frames;
        for (const gui::RawEvent& e : ctx.input().events)
          if (const auto* c = std::get_if<gui::CompositionEvent>(&e); c && c->text == "nihon") composition_seen = true;
        app::app_frame(h.app, ctx, h.host);
        ctx.request_repaint(0);  // every step below answers within a few frames
        switch (phase) {
          case Phase::Settle:
            if (phase_frames == 12) {
              field = field_at(ctx.input().screen_size);
              next(field ? Phase::Press : Phase::Done);
            }
            break;
          case Phase::Press: next(Phase::Release); break;
          case Phase::Release:
            if (ctx.focused() != 0) next(Phase::Paste);
            break;
          case Phase::Paste:
            // As a file manager's "Copy path" leaves it: with a line break after it.
            if (key == 0) SDL_SetClipboardText((std::string(kFolder) + "\r\n").c_str());
            push_key(keys[key].key, keys[key].mod);
            next(Phase::Pasted);
            break;
          case Phase::Pasted:
            if (dialog_folder(h.app) == keys[key].folder) next(++key < std::size(keys) ? Phase::Paste : Phase::Compose);
            break;
          case Phase::Compose: {
            SDL_Event e{};
            e.type = SDL_TEXTEDITING;
            SDL_strlcpy(e.edit.text, "nihon", sizeof(e.edit.text));
            e.edit.start = 5;
            SDL_PushEvent(&e);
            next(Phase::Composed);
            break;
          }
          case Phase::Composed:
            if (composition_seen) {
              after_composition = dialog_folder(h.app);
              next(Phase::Done);
            }
            break;
          case Phase::Done: break;
        }
        // A step that never comes true ends the run; the checks below say which.
        if (phase == Phase::Done || phase_frames > 600) ctx.send(gui::WindowCommand{gui::WindowCommand::Kind::Close});
      },
      nullptr);
  h.ctx->set_raw_input_hook(nullptr);
  ASSERT_TRUE(field) << "the headless window drew no folder field";
  EXPECT_EQ(dialog_folder(h.app), kFolder);
  EXPECT_EQ(key, std::size(keys)) << "the folder did not follow the key pushed as number " << key + 1;
  EXPECT_TRUE(composition_seen) << "the window's text-editing event did not reach the frame";
  EXPECT_EQ(after_composition, kFolder);  // a composition is shown, not yet typed
  EXPECT_EQ(phase, Phase::Done) << "stuck after " << frames << " frames";
}

}  // namespace
}  // namespace orvane::ui::dialogs
