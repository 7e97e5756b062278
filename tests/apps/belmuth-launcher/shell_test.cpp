// The tray menu and tooltip, the tray handlers and the quit watchdog, the shell tick's order,
// and the window wrapper's answers to creation, commands and close requests.

#include <gtest/gtest.h>

#include "apps/belmuth-launcher/shell.h"
#include "apps/belmuth-launcher/tray.h"
#include "shell_harness.h"
#include "tests/support/log_capture.h"
#include "ui/app/app_list.h"
#include "ui/i18n/locale.h"

namespace orvane::launcher {
namespace {

using testing_support::ShellHarness;
using Kind = TrayCommand::Kind;
using GuiCmd = ui::gui::WindowCommand;

// The code must be one that find_locale knows, as the result is dereferenced unchecked.
const ui::i18n::UiLocale& locale(std::string_view code) { return *ui::i18n::find_locale(code); }

TEST(TrayMenu, ItemsEnabledStatesAndTooltipsAreExact) {
  const auto menu = tray_menu_entries(locale("en"));
  struct Row {
    bool separator;
    std::string label;
    bool enabled;
  };
  const Row want[] = {{false, "Show Orvane", true},
                      {false, "Check for Updates", true},
                      {true, "", false},
                      {false, "Original creative apps", false},
                      {false, "Visit belmuth.com", true},
                      {false, "Belmuth on GitHub", true},
                      {false, "Join the Belmuth Discord", true},
                      {true, "", false},
                      {false, "Quit Orvane", true}};
  ASSERT_EQ(menu.size(), std::size(want));
  // Rows are traced from 1, the same positions that RecordingTray::choose takes in the tests
  // below.
  for (std::size_t i = 0; i < menu.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(menu[i].separator, want[i].separator);
    EXPECT_EQ(menu[i].label, want[i].label);
    // For a separator the enabled state carries no meaning, so the false in its row is not
    // compared.
    if (!want[i].separator) {
      EXPECT_EQ(menu[i].enabled, want[i].enabled);
    }
  }
  EXPECT_EQ(website_root_url(), "https://belmuth.com/");
  EXPECT_EQ(organisation_url(), "https://github.com/quorvale");
  EXPECT_EQ(tray_menu_entries(locale("ru"))[0].label, "Показать Orvane");

  const struct {
    const char* code;
    std::size_t n;
    std::string text;
  } tooltips[] = {{"en", 0, "Orvane"},
                  {"en", 1, "Orvane \u00b7 1 update available"},
                  {"en", 3, "Orvane \u00b7 3 updates available"},
                  {"ru", 0, "Orvane"},
                  {"ru", 5, "Orvane \u00b7 доступно 5 обновлений"}};
  for (const auto& t : tooltips) EXPECT_EQ(tray_tooltip(locale(t.code), t.n), t.text) << t.code << " " << t.n;
}

// Reads the tray's channel directly instead of ticking, so the commands are seen exactly as the
// handlers sent them. Each choice must give its command and one wake together: a command without a
// wake could wait unseen until something else woke the window.
TEST(TrayHandlers, MenuItemsBecomeCommandsAndWakeTheWindow) {
  ShellHarness h;
  ui::gui::Context window_ctx;
  h.window(window_ctx, false);
  ASSERT_TRUE(h.state->tray);
  auto& channel = *h.state->tray->receiver;
  (void)h.wake.receiver.try_recv();

  const struct {
    std::size_t position;
    std::optional<TrayCommand> command;
  } rows[] = {{1, TrayCommand{Kind::Show, {}}},
              {2, TrayCommand{Kind::CheckForUpdates, {}}},
              {4, std::nullopt},  // the heading sends nothing
              {5, TrayCommand{Kind::OpenUrl, "https://belmuth.com/"}},
              {6, TrayCommand{Kind::OpenUrl, "https://github.com/quorvale"}},
              {7, TrayCommand{Kind::OpenUrl, "https://discord.gg/belmuth0"}},
              {9, TrayCommand{Kind::Quit, {}}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.position);
    h.tray->choose(row.position);
    EXPECT_EQ(channel.try_recv(), row.command);
    EXPECT_EQ(h.wake.receiver.try_recv(), row.command.has_value());
  }
  // The Quit item set the flag and started one watchdog.
  EXPECT_TRUE(h.waker->quit_flag.load());
  EXPECT_EQ(h.watchdogs.size(), 1u);

  // Once the probe found a handler, the community item opens the application link.
  h.discord_found = true;
  h.tray->choose(7);
  EXPECT_EQ(channel.try_recv(), (TrayCommand{Kind::OpenUrl, "discord://-/invite/belmuth0"}));

  // Only a left button's release is a click.
  using E = platform::TrayIconEvent;
  const E ignored[] = {{E::Kind::Click, platform::TrayMouseButton::Left, platform::TrayButtonState::Down},
                       {E::Kind::Click, platform::TrayMouseButton::Right, platform::TrayButtonState::Up},
                       {E::Kind::Click, platform::TrayMouseButton::Middle, platform::TrayButtonState::Up},
                       {E::Kind::DoubleClick, platform::TrayMouseButton::Left, platform::TrayButtonState::Up},
                       {E::Kind::Enter, platform::TrayMouseButton::Left, platform::TrayButtonState::Up},
                       {E::Kind::Move, platform::TrayMouseButton::Left, platform::TrayButtonState::Up}};
  for (const auto& e : ignored) h.tray->icon_handler(e);
  EXPECT_EQ(channel.try_recv(), std::nullopt);
  h.tray->left_click();
  EXPECT_EQ(channel.try_recv(), (TrayCommand{Kind::Toggle, {}}));
}

// Choosing Quit raises quit_flag and stores a watchdog body, which the test then calls by hand.
// With a tick in between the flag is down and the body does nothing. Without one it finds the flag
// still up, removes the icon, logs, exits and lowers the flag.
TEST(QuitWatchdog, EndsTheProcessOnlyWhenTheQuitWasNotAnswered) {
  ShellHarness h;
  ui::gui::Context window_ctx;
  h.window(window_ctx, false);
  test::LogCapture logs;

  h.tray->choose(9);
  (void)h.tick();  // the tick answers: the flag is cleared
  EXPECT_FALSE(h.waker->quit_flag.load());
  h.watchdogs.back()();
  EXPECT_EQ(h.exits, 0);

  EXPECT_EQ(h.tray->removed_now, 0);

  h.tray->choose(9);  // nobody ticks
  h.watchdogs.back()();
  EXPECT_EQ(h.exits, 1);
  // The icon left the notification area before the end.
  EXPECT_EQ(h.icon_removals_at_exit, std::vector<int>{1});
  EXPECT_TRUE(logs.has("orvane", "the window did not answer a quit from the tray: exiting"));
  EXPECT_FALSE(h.waker->quit_flag.load());
}

// Makes one app count as having an update: 1.0.0 is installed and 2.0.0 is released. An index past
// the end of the app list throws.
void give_update(ShellHarness& h, std::size_t index) {
  auto& entry = h.state->app.apps.at(index);
  entry.installed_known = true;
  entry.installed = ui::app::testing::installed_at("1.0.0");
  entry.release = ui::app::ReleaseState{ui::app::testing::release_of(entry.app->id, "2.0.0")};
}

TEST(ShellTick, KeepsItsOrderAndTheTrayCurrent) {
  ShellHarness h;
  ui::gui::Context window_ctx;
  h.window(window_ctx, false);
  ASSERT_TRUE(h.state->host.tray_exists);

  // The first tick relabels the menu and sets the tooltip once.
  EXPECT_TRUE(h.tick().empty());
  // The menu has nine entries and two are separators, which leaves seven labels to set. The second
  // tick must add none.
  EXPECT_EQ(h.icon().relabels, 7);
  EXPECT_EQ(h.icon().tooltips, std::vector<std::string>{"Orvane"});
  EXPECT_TRUE(h.tick().empty());
  EXPECT_EQ(h.icon().relabels, 7);
  EXPECT_EQ(h.icon().tooltips.size(), 1u);

  // Single-instance requests make one command, before the tray's; the user interface's quit
  // comes last.
  h.deliver(false);
  h.deliver(false);
  h.tray->left_click();
  h.tray->choose(1);
  h.tray->choose(9);
  h.state->host.request_quit();
  // In order: one Show for both deliveries, Toggle for the click, Show and Quit for the menu
  // choices, and Quit for request_quit. The two deliveries were made first and collapse into one
  // command.
  EXPECT_EQ(h.tick(), (std::vector<WindowCommand>{WindowCommand::Show, WindowCommand::Toggle, WindowCommand::Show,
                                                  WindowCommand::Quit, WindowCommand::Quit}));
  EXPECT_FALSE(h.state->host.quit_requested);
  EXPECT_FALSE(h.waker->quit_flag.load());

  // A take-over while idle quits; with something busy the window is shown instead.
  h.deliver(false);
  // The argument true asks for a take-over. It wins over the plain request queued before it, so
  // the tick gives Quit alone and no Show.
  h.deliver(true);
  EXPECT_EQ(h.tick(), std::vector<WindowCommand>{WindowCommand::Quit});
  // Quitting now would cut off an installation, so the same take-over request gives Show.
  h.state->app.apps[2].activity.value = backend::AppActivity::Installing{};
  h.deliver(true);
  EXPECT_EQ(h.tick(), std::vector<WindowCommand>{WindowCommand::Show});
  h.state->app.apps[2].activity.value = backend::AppActivity::Idle{};

  // The tooltip counts the apps with updates; the text is set only when it changes.
  give_update(h, 0);
  (void)h.tick();
  // Two apps gain an update before the next tick, so the count goes from 1 straight to 3. The
  // second tick after it finds the same text and must not set it again.
  give_update(h, 3);
  give_update(h, 4);
  (void)h.tick();
  (void)h.tick();
  EXPECT_EQ(h.icon().tooltips, (std::vector<std::string>{"Orvane", "Orvane \u00b7 1 update available",
                                                         "Orvane \u00b7 3 updates available"}));

  // A language switch relabels on the next tick.
  h.state->app.settings.language = "ru";
  (void)h.tick();
  // Seven labels from the first tick and seven more for the new language.
  EXPECT_EQ(h.icon().relabels, 14);
  EXPECT_EQ(h.icon().menu[8].label, "Выйти из Orvane");
  EXPECT_EQ(h.icon().tooltips.back(), "Orvane \u00b7 доступно 3 обновления");
}

TEST(ShellTick, HandlesTrayCommandsWithoutWindowCommands) {
  ShellHarness h;
  ui::gui::Context window_ctx;
  h.window(window_ctx, false);
  (void)h.tick();
  // Drops what start-up and the first tick sent to the backend, so the count below covers only the
  // menu choice.
  h.backend->commands.clear();
  test::LogCapture logs;

  h.tray->choose(2);
  h.tray->choose(5);
  h.discord_found = true;
  h.tray->choose(7);
  // The choices so far are only queued, and links are opened during the tick below, so this error
  // applies to both web addresses. The community link goes through open_with_fallback and is not
  // affected.
  h.open_error = "couldn't start it (no file manager)";
  h.tray->choose(6);
  EXPECT_TRUE(h.tick().empty());
  const auto forced = std::count(h.backend->commands.begin(), h.backend->commands.end(),
                                 backend::BackendCommand{backend::BackendCommand::CheckForUpdates{true}});
  EXPECT_EQ(forced, 1);
  EXPECT_EQ(h.opened, (std::vector<std::string>{"https://belmuth.com/", "https://github.com/quorvale"}));
  EXPECT_EQ(h.opened_with_fallback,
            (std::vector<std::pair<std::string, std::string>>{{"discord://-/invite/belmuth0", "https://discord.gg/belmuth0"}}));
  EXPECT_TRUE(logs.has("orvane", "couldn't open https://github.com/quorvale: couldn't start it (no file manager)"));
}

TEST(ShellTick, WithoutATrayOnlyTheUserInterfaceQuits) {
  ShellHarness h;
  // Has to be set before window(), which is where the tray icon is created.
  h.tray->failure = "no tray here";
  test::LogCapture logs;
  ui::gui::Context window_ctx;
  h.window(window_ctx, false);
  EXPECT_TRUE(logs.has("orvane", "no tray icon: no tray here"));
  EXPECT_FALSE(h.state->host.tray_exists);
  EXPECT_FALSE(h.state->tray);
  EXPECT_TRUE(h.tick().empty());
  h.state->host.request_quit();
  EXPECT_EQ(h.tick(), std::vector<WindowCommand>{WindowCommand::Quit});
}

// Runs one frame of a window and returns the commands it gave the context. It is the counterpart
// of ShellHarness::tick, which runs the shell without a window. close_requested stands for the
// user closing the window in that frame.
std::vector<GuiCmd> frame(ShellApp& app, ui::gui::Context& ctx, bool close_requested = false) {
  ui::gui::FrameInput input;
  input.window.close_requested = close_requested;
  ctx.begin_frame(input);
  app.shell_logic(ctx);
  return ctx.end_frame().commands;
}

const GuiCmd kShow{GuiCmd::Kind::SetVisible, true};
const GuiCmd kHide{GuiCmd::Kind::SetVisible, false};
const GuiCmd kFocus{GuiCmd::Kind::Focus};
const GuiCmd kClose{GuiCmd::Kind::Close};
const GuiCmd kCancel{GuiCmd::Kind::CancelClose};
const GuiCmd kAttention{GuiCmd::Kind::RequestAttention};

// All rows ask for a hidden start. With a tray the window hides. Without one it is shown, as
// nothing could bring it back. On Wayland it can't be hidden, so it closes in its first frame and
// carry_on_in_tray keeps the program going.
TEST(ShellApp, StartsHiddenOnlyWhereTheTrayCanBringItBack) {
  const struct {
    bool tray, wayland;
    std::vector<GuiCmd> first_frame;
    bool visible, carry_on;
  } rows[] = {{true, false, {kHide}, false, false},
              {false, false, {kShow}, true, false},
              {true, true, {kClose}, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.tray) + std::to_string(row.wayland));
    ShellHarness h;
    if (!row.tray) h.tray->failure = "none";
    ui::gui::Context ctx;
    auto app = h.window(ctx, true, row.wayland);
    EXPECT_EQ(app->visible, row.visible);
    EXPECT_EQ(h.state->carry_on_in_tray, row.carry_on);
    EXPECT_EQ(frame(*app, ctx), row.first_frame);
  }
}

TEST(ShellApp, CarriesOutCommandsAndClosesIntoTheTray) {
  ShellHarness h;
  ui::gui::Context ctx;
  auto app = h.window(ctx, false);
  EXPECT_TRUE(frame(*app, ctx).empty());

  // The click is a toggle, so its effect depends on app->visible: the first hides the shown
  // window, the second shows it again and gives it focus.
  h.tray->left_click();
  EXPECT_EQ(frame(*app, ctx), std::vector<GuiCmd>{kHide});
  h.tray->left_click();
  EXPECT_EQ(frame(*app, ctx), (std::vector<GuiCmd>{kShow, kFocus}));
  EXPECT_TRUE(app->visible);

  // A close with close_to_tray on hides the window; off, the window closes.
  EXPECT_EQ(frame(*app, ctx, true), (std::vector<GuiCmd>{kCancel, kHide}));
  EXPECT_FALSE(app->visible);
  h.state->app.settings.close_to_tray = false;
  EXPECT_TRUE(frame(*app, ctx, true).empty());
  // Switched back on so that the close after Quit is tested with the setting that would normally
  // turn it into hiding.
  h.state->app.settings.close_to_tray = true;

  // A tray Quit closes for good: its close is never turned into hiding.
  h.tray->choose(9);
  EXPECT_EQ(frame(*app, ctx), std::vector<GuiCmd>{kClose});
  EXPECT_TRUE(app->quitting);
  EXPECT_TRUE(frame(*app, ctx, true).empty());
  // Must stay false after a Quit, or the program would go on in the tray instead of ending.
  EXPECT_FALSE(h.state->carry_on_in_tray);
}

TEST(ShellApp, AWindowThatCantHideGoesOnInTheTrayWithoutIt) {
  ShellHarness h;
  ui::gui::Context ctx;
  // The last argument is wayland. The window starts visible and can't be hidden or raised, so Show
  // only asks for attention, and a toggle closes the window while the program goes on in the tray.
  auto app = h.window(ctx, false, true);
  h.tray->choose(1);
  EXPECT_EQ(frame(*app, ctx), std::vector<GuiCmd>{kAttention});
  h.tray->left_click();
  EXPECT_EQ(frame(*app, ctx), std::vector<GuiCmd>{kClose});
  EXPECT_TRUE(h.state->carry_on_in_tray);

  // A fresh harness, because carry_on_in_tray is already true in the first one and would prove
  // nothing about the close request.
  ShellHarness closing;
  ui::gui::Context ctx2;
  auto app2 = closing.window(ctx2, false, true);
  EXPECT_TRUE(frame(*app2, ctx2, true).empty());  // the close goes through
  EXPECT_TRUE(closing.state->carry_on_in_tray);
}

TEST(ShellApp, AppliesTheStoredSettingsAtTheFirstWindowOnly) {
  ShellHarness h;
  auto stored = storage::default_settings();
  // A filter that is not kept across starts: loading turns Updates into All, while the theme and
  // close_to_tray are taken as stored.
  stored.filter = storage::Filter::Updates;
  stored.theme = storage::ThemeChoice::Light;
  stored.close_to_tray = false;
  SettingsStore store;
  store_settings(store, stored);
  ui::gui::Context ctx;
  // A notice left from before the first window; applying the stored settings must clear it.
  h.state->app.toasts.push_back({"old", 99, false});
  auto first = h.window(ctx, false, false, &store);
  EXPECT_TRUE(h.state->settings_loaded);
  EXPECT_EQ(h.state->app.settings.filter, storage::Filter::All);
  EXPECT_EQ(h.state->app.settings.theme, storage::ThemeChoice::Light);
  EXPECT_FALSE(h.state->app.settings.close_to_tray);
  EXPECT_TRUE(h.state->app.toasts.empty());
  EXPECT_EQ(h.waker, h.state->waker);

  // A later window: nothing read again, no second tray icon.
  h.state->app.settings.theme = storage::ThemeChoice::Dark;
  ui::gui::Context again;
  auto second = h.window(again, false, false, &store);
  EXPECT_EQ(h.state->app.settings.theme, storage::ThemeChoice::Dark);
  EXPECT_EQ(h.tray->created, 1);

  SettingsStore saved;
  // Saving writes the settings now in the state, not those the first window loaded.
  second->shell_save(saved);
  EXPECT_EQ(stored_settings(saved)->theme, storage::ThemeChoice::Dark);

  // Only the community application link is taken from the window shell.
  EXPECT_TRUE(second->intercept_link("discord://-/invite/belmuth0"));
  // False leaves the link to the window shell, so nothing is opened here and the count below stays
  // at 1.
  EXPECT_FALSE(second->intercept_link("https://discord.gg/belmuth0"));
  EXPECT_EQ(h.opened_with_fallback.size(), 1u);
  EXPECT_EQ(ShellApp::shell_clear_color(true), (ui::gui::Color{18, 19, 22, 255}));
  EXPECT_EQ(ShellApp::shell_clear_color(false), (ui::gui::Color{242, 241, 238, 255}));
}

}  // namespace
}  // namespace orvane::launcher
