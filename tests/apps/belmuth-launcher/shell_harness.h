/*
 * Builds a ShellState whose outside effects land in the harness's own members, where a test can
 * read them or change the answers. A test first calls window(), which creates the tray icon, then
 * acts through tray, deliver or state, and then runs tick() or a window frame to have the queued
 * requests handled. Threads, sleeping and process exit are replaced too, so the quit watchdog runs
 * only when a test calls it.
 */
#pragma once
// A ShellState on a private machine: the recording backend, a recording tray that can be
// clicked, recorded link openers and watchdogs, and a windowless context on a settable clock.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/belmuth-launcher/launcher_dirs.h"
#include "apps/belmuth-launcher/shell.h"
#include "launcher_test_machine.h"
#include "tests/support/desktop_fakes.h"
#include "tests/support/tray_fake.h"
#include "tests/ui/app/app_fixture.h"

namespace orvane::launcher::testing_support {

// The service callbacks capture this, so a harness must stay where it was constructed and must not
// be moved.
struct ShellHarness {
  TestMachine machine;
  std::shared_ptr<ui::app::testing::FakeBackend::Record> backend =
      std::make_shared<ui::app::testing::FakeBackend::Record>();
  std::shared_ptr<double> clock = std::make_shared<double>(10.0);
  ui::theme::CjkFontCache no_cjk{ui::theme::CjkSearchPlaces{}};
  std::shared_ptr<test::RecordingTray> tray = std::make_shared<test::RecordingTray>();
  std::shared_ptr<test::RecordingNotifications> notifications = std::make_shared<test::RecordingNotifications>();
  DiscordProbe probe;
  bool discord_found = false;
  std::function<void(bool)> deliver;  // a single-instance request
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, std::string>> opened_with_fallback;
  // Empty means that opening a link succeeds; a text is returned as the reason it failed. The link
  // is recorded in opened either way.
  std::optional<std::string> open_error;
  std::vector<std::function<void()>> watchdogs;  // started, not yet run
  int exits = 0;
  std::vector<int> icon_removals_at_exit;  // the tray's remove_icons_now calls at each exit
  orvane::WakeChannel wake = orvane::WakeChannel::make();
  std::shared_ptr<orvane::UiWaker> waker = std::make_shared<orvane::UiWaker>(wake.sender);
  // Declared last so that it is destroyed first, while the probe, the font cache and the machine
  // it was given still exist.
  std::unique_ptr<ShellState> state;

  explicit ShellHarness(storage::Settings settings = storage::default_settings()) {
    auto c = clock;
    auto windowless = make_windowless_context([c] { return *c; });
    // The app needs the windowless context, so it has to be made before windowless is moved into
    // the state below.
    auto app = ui::app::app_new(*windowless.context, std::make_unique<ui::app::testing::FakeBackend>(backend),
                                std::move(settings), &no_cjk);
    ShellServices services;
    services.tray = tray;
    services.tray_handlers.start_discord_probe = [] {};
    services.tray_handlers.discord_handler_found = [this] { return discord_found; };
    // Reports success without starting anything; the test runs the stored body itself, at the
    // moment it chooses.
    services.tray_handlers.start_thread = [this](std::function<void()> body) {
      watchdogs.push_back(std::move(body));
      return true;
    };
    services.tray_handlers.sleep = [](std::chrono::milliseconds) {};
    // Returns to the caller, unlike a real exit. The icon removals are noted at this moment so
    // that a test can tell whether the icon went before the process ended or after.
    services.tray_handlers.exit_process = [this] {
      ++exits;
      icon_removals_at_exit.push_back(tray->removed_now);
    };
    services.open_link = [this](std::string_view link) {
      opened.emplace_back(link);
      return open_error;
    };
    services.open_with_fallback = [this](std::string a, std::string b) { opened_with_fallback.emplace_back(a, b); };
    services.cjk_fonts = &no_cjk;
    DesktopServices desktop{notifications, std::make_shared<test::RecordingFolderPicker>(), &probe};
    state = std::make_unique<ShellState>(std::move(app), ShowRequests::local(deliver), std::move(windowless),
                                         settings_file_path(*machine), *machine, std::move(desktop),
                                         std::move(services));
  }

  // A window's creation on `ctx` (the store is what the window shell read).
  std::unique_ptr<ShellApp> window(ui::gui::Context& ctx, bool start_hidden, bool wayland = false,
                                   const SettingsStore* store = nullptr) {
    return make_shell_app(*state, ShellCreation{ctx, store, wayland}, waker, start_hidden);
  }
  // One windowless tick at the clock's time.
  std::vector<WindowCommand> tick() {
    auto& ctx = *state->windowless;
    ctx.begin_frame(ui::gui::FrameInput{});
    auto commands = run_shell_tick(*state, ctx);
    (void)ctx.end_frame();
    return commands;
  }
  // Valid only after window() has created the tray icon.
  test::RecordingTray::Icon& icon() { return *tray->icon; }
  std::filesystem::path settings_file() const { return machine.host(*settings_file_path(*machine)); }
};

}  // namespace orvane::launcher::testing_support
