/*
 * Connects the application's state to its window and tray. At each tick shell_logic sends queued
 * window commands, lets run_shell_tick advance the app and gather what other instances, the tray
 * and the app itself ask for, and turns the result into commands for the window. ShellState
 * outlives single windows: settings and tray are set up at the first window, while fonts, theme
 * and toasts start again with each one. Where a window can't be hidden it is closed instead, and
 * carry_on_in_tray marks that the program should go on without it.
 */
#include "apps/belmuth-launcher/shell.h"

#include <utility>

#include "apps/belmuth-launcher/logging.h"
#include "native/backend/launch.h"
#include "native/core/log.h"
#include "ui/app/app_list.h"
#include "ui/app/app_tick.h"
#include "ui/app/raw_input.h"
#include "ui/i18n/font_language.h"
#include "ui/i18n/locale.h"
#include "ui/theme/fonts.h"

namespace orvane::launcher {

namespace gui = ui::gui;

void RepaintRequests::push(double after_seconds) {
  std::lock_guard lock(mutex_);
  delays_.push_back(after_seconds);
}

std::vector<double> RepaintRequests::take() {
  std::lock_guard lock(mutex_);
  // Takes the whole list under the lock, so a request pushed meanwhile is either in this batch or
  // the next, and none is handed out twice.
  return std::exchange(delays_, {});
}

WindowlessContext make_windowless_context(gui::Clock clock) {
  WindowlessContext out{std::make_unique<gui::Context>(std::move(clock)), std::make_shared<RepaintRequests>()};
  // The callback shares ownership of the queue, so it stays usable even after the struct returned
  // here is gone.
  out.context->repaint_signal()->set_callback([requests = out.repaint_requests](double after) { requests->push(after); });
  return out;
}

ShellServices process_shell_services(const platform::Machine& machine) {
  ShellServices services;
  const backend::LaunchServices launch{machine, {}, "explorer", "flatpak-spawn", {}};
  // Both callbacks hold their own copy of `launch`, so they don't depend on this function's
  // locals.
  services.open_link = [launch](std::string_view link) { return backend::open_in_explorer(launch, link); };
  services.open_with_fallback = [launch](std::string primary, std::string fallback) {
    backend::open_with_fallback(launch, std::move(primary), std::move(fallback));
  };
  return services;
}

ShellState::ShellState(ui::app::App app, ShowRequests show_requests, WindowlessContext windowless,
                       std::optional<std::string> settings_path, platform::Machine machine, DesktopServices desktop,
                       ShellServices services)
    : app(std::move(app)),
      show_requests(std::move(show_requests)),
      repaint_requests(std::move(windowless.repaint_requests)),
      settings_path(std::move(settings_path)),
      windowless(std::move(windowless.context)),
      host(machine, std::move(desktop)),
      services(std::move(services)),
      machine(std::move(machine)) {}

// Decides whether a take-over may end this instance: one running execution or one busy app is
// enough to say no.
bool everything_idle(const ui::app::App& app) {
  if (app.execution.running() || !app.launcher_activity.idle()) return false;
  for (const auto& entry : app.apps) {
    if (!entry.activity.idle()) return false;
  }
  return true;
}

namespace {

void open_tray_link(ShellState& state, const std::string& link) {
  if (link == kCommunityAppLink) {
    // The community link has its own route, with the web address as the fallback.
    if (state.services.open_with_fallback) state.services.open_with_fallback(link, std::string(kCommunityWebLink));
    return;
  }
  if (!state.services.open_link) return;
  if (auto error = state.services.open_link(link)) log::warn(kLauncherTarget, "couldn't open {}: {}", link, *error);
}

// Needs state.tray to be set. Labels and tooltip are compared with what was last applied, so a
// tick without changes doesn't touch the icon.
void refresh_tray(ShellState& state) {
  auto& tray = *state.tray;
  std::size_t updates = 0;
  for (const auto& entry : state.app.apps) {
    if (ui::app::passes_filter(state.app, entry, storage::Filter::Updates)) ++updates;
  }
  const auto& locale = ui::i18n::active_locale();
  if (locale.code != tray.labels_locale) {
    // The English label is the lookup key for the translation, so switching languages starts from
    // the same text each time.
    for (const auto& [item, english] : tray.tray_labels) tray.icon->set_item_label(item, tray_label(locale, english));
    tray.labels_locale = std::string(locale.code);
  }
  auto tooltip = tray_tooltip(locale, updates);
  if (tooltip != tray.tooltip) {
    // A tooltip the tray refuses is tried again only when the text changes.
    (void)tray.icon->set_tooltip(tooltip);
    tray.tooltip = std::move(tooltip);
  }
}

}  // namespace

std::vector<WindowCommand> run_shell_tick(ShellState& state, gui::Context& ctx) {
  std::vector<WindowCommand> commands;
  // Runs first, so the idle check, the update count and the quit request below see the state this
  // tick has produced.
  ui::app::app_tick(state.app, ctx, state.host);

  bool any_request = false, take_over = false;
  while (auto value = state.show_requests.try_recv()) {
    any_request = true;
    // All waiting requests merge into one command, and a single take-over among them is enough.
    // With false and true waiting, an idle app gets Quit and a busy one gets Show.
    take_over = take_over || *value;
  }
  if (any_request) {
    commands.push_back(take_over && everything_idle(state.app) ? WindowCommand::Quit : WindowCommand::Show);
  }

  if (state.tray) {
    while (auto command = state.tray->receiver->try_recv()) {
      switch (command->kind) {
        case TrayCommand::Kind::Toggle: commands.push_back(WindowCommand::Toggle); break;
        case TrayCommand::Kind::Show: commands.push_back(WindowCommand::Show); break;
        case TrayCommand::Kind::CheckForUpdates: ui::app::check_for_updates_now(state.app); break;
        case TrayCommand::Kind::OpenUrl: open_tray_link(state, command->link); break;
        case TrayCommand::Kind::Quit:
          if (state.waker) state.waker->quit_flag.store(false);
          commands.push_back(WindowCommand::Quit);
          break;
      }
    }
    refresh_tray(state);
  }

  if (state.host.quit_requested) {
    // Cleared so that one request leads to one Quit.
    state.host.quit_requested = false;
    commands.push_back(WindowCommand::Quit);
  }
  return commands;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Holds the repaint signal rather than the context, so a wake-up that comes after the window has
// gone doesn't reach a destroyed context.
class ContextRepaint final : public orvane::RepaintTarget {
 public:
  explicit ContextRepaint(std::shared_ptr<gui::RepaintSignal> signal) : signal_(std::move(signal)) {}
  void request_repaint() override { signal_->request(0); }

 private:
  std::shared_ptr<gui::RepaintSignal> signal_;
};

using Cmd = gui::WindowCommand;
Cmd visible_command(bool on) { return Cmd{Cmd::Kind::SetVisible, on}; }

}  // namespace

void create_shell_app(ShellState& state, const ShellCreation& creation, const std::shared_ptr<orvane::UiWaker>& waker) {
  waker->set_wake_context(std::make_shared<ContextRepaint>(creation.context.repaint_signal()));
  // This block runs for the first window alone; a later one keeps the live settings and the
  // existing tray.
  if (!state.settings_loaded) {
    if (creation.store != nullptr) {
      // Has to come before the tray is built, since the tray's labels use the language from the
      // settings.
      if (auto stored = stored_settings(*creation.store)) state.app.settings = std::move(*stored);
    }
    state.settings_loaded = true;
    state.waker = waker;
    auto tray = build_tray(*state.services.tray, waker, ui::app::settings_locale(state.app.settings),
                           state.services.tray_handlers);
    if (tray) {
      state.tray = std::move(*tray);
    } else {
      log::warn(kLauncherTarget, "no tray icon: {}", tray.error());
    }
    state.host.tray_exists = state.tray.has_value();
  }
  // Every window's context starts bare: fonts for the current language, no theme applied yet,
  // and no toast of an earlier window (their times belong to its clock).
  const auto& locale = ui::app::settings_locale(state.app.settings);
  const auto language = ui::i18n::font_language(locale);
  ui::theme::install_fonts(creation.context, language, state.services.cjk_fonts);
  // Null records that the locale asked for no font language of its own.
  state.app.fonts_locale = language ? &locale : nullptr;
  state.app.applied_theme.reset();
  state.app.applied_reduce_motion.reset();
  state.app.fonts_settled = false;
  state.app.next_animation_poll = 0.0;
  state.app.toasts.clear();
}

std::unique_ptr<ShellApp> make_shell_app(ShellState& state, const ShellCreation& creation,
                                         const std::shared_ptr<orvane::UiWaker>& waker, bool start_hidden) {
  create_shell_app(state, creation, waker);
  auto app = std::make_unique<ShellApp>(state, !creation.wayland, true);
  // Without a tray there would be no icon to bring a hidden window back, so it is shown after all.
  // The commands are queued because shell_logic is what sends them, at its first run.
  if (start_hidden) {
    if (!state.tray) {
      app->pending.push_back(visible_command(true));
    } else if (app->can_hide) {
      app->pending.push_back(visible_command(false));
      app->visible = false;
    } else {
      state.carry_on_in_tray = true;
      app->pending.push_back(Cmd{Cmd::Kind::Close});
    }
  }
  return app;
}

void ShellApp::send(gui::Context& ctx, gui::WindowCommand command) { ctx.send(command); }

void ShellApp::shell_logic(gui::Context& ctx) {
  // The queue is emptied as it is read, so start-up commands go out once, ahead of those from this
  // tick.
  for (const auto& c : std::exchange(pending, {})) send(ctx, c);
  const auto commands = run_shell_tick(state, ctx);
  const auto show = [&] {
    visible = true;
    if (can_hide) {
      send(ctx, visible_command(true));  // the window shell restores a minimised window with it
      send(ctx, Cmd{Cmd::Kind::Focus});
    } else {
      send(ctx, Cmd{Cmd::Kind::RequestAttention});
    }
  };
  for (const auto command : commands) {
    switch (command) {
      case WindowCommand::Toggle:
        if (visible) {
          if (can_hide) {
            send(ctx, visible_command(false));
            visible = false;
          } else {
            // Set before the Close goes out, so the close check further down doesn't treat it as
            // the user closing the window.
            state.carry_on_in_tray = true;
            send(ctx, Cmd{Cmd::Kind::Close});
          }
        } else {
          show();
        }
        break;
      case WindowCommand::Show: show(); break;
      case WindowCommand::Quit:
        // Keeps the check below from turning this close into a hide when close_to_tray is on.
        // Clearing carry_on_in_tray as well makes the program end with the window.
        quitting = true;
        state.carry_on_in_tray = false;
        send(ctx, Cmd{Cmd::Kind::Close});
        break;
    }
  }
  // Handles a close that comes from outside this code. With a tray and close_to_tray on, a window
  // that can hide has its close cancelled and is hidden; one that can't is allowed to close while
  // the program stays in the tray.
  if (ctx.input().window.close_requested && !quitting && !state.carry_on_in_tray) {
    if (!state.tray || !state.app.settings.close_to_tray) return;  // the window closes
    if (can_hide) {
      send(ctx, Cmd{Cmd::Kind::CancelClose});
      send(ctx, visible_command(false));
      visible = false;
    } else {
      state.carry_on_in_tray = true;
    }
  }
}

void ShellApp::shell_update(gui::Context& ctx) { draw_frame(state.app, ctx, state.host); }

void ShellApp::shell_save(SettingsStore& store) const { store_settings(store, state.app.settings); }

void ShellApp::shell_raw_input_hook(const gui::Context& ctx, gui::FrameInput& raw) const {
  ui::app::rewrite_raw_input(state.app, ctx, raw);
}

bool ShellApp::intercept_link(const std::string& link) const {
  if (link != kCommunityAppLink) return false;
  if (state.services.open_with_fallback) state.services.open_with_fallback(link, std::string(kCommunityWebLink));
  // True means the link was dealt with here, even when no fallback service is set; for other links
  // the caller goes on itself.
  return true;
}

}  // namespace orvane::launcher
