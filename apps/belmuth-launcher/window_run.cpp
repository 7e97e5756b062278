/*
 * Runs the launcher's window and, when it closes into the tray, a loop that keeps the launcher's
 * ticks going without one. window_run alternates between the two: the shell creates a window at
 * the stored place, draws frames until the event loop ends and saves, then tray_only_loop waits
 * for a command to quit or reopen. Both work on the same ShellState, whose carry_on_in_tray flag
 * decides after a run whether the program goes on. AutoSave compares what the store file holds
 * with the current settings and place, so during a run the window writes only after a change.
 */
#include "apps/belmuth-launcher/window_run.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <thread>

#include "apps/belmuth-launcher/logging.h"
#include "native/core/log.h"
#include "platform/app_theme.h"
#include "platform/test_switches.h"
#include "ui/gui/image.h"

namespace orvane::launcher {

namespace gui = ui::gui;

// The lower key wins and the backend is compared before the device type, so a Direct3D12 adapter
// of type Cpu (0, 5) comes ahead of a Vulkan DiscreteGpu (1, 1). low_power only swaps the discrete
// and integrated ranks.
AdapterKey rank_graphics_adapter(const GraphicsAdapter& adapter, bool low_power) {
  AdapterKey key;
  key.backend_mark = adapter.backend == GraphicsBackend::Direct3D12 ? 0 : 1;
  switch (adapter.device_type) {
    case DeviceType::DiscreteGpu: key.rank = low_power ? 2 : 1; break;
    case DeviceType::IntegratedGpu: key.rank = low_power ? 1 : 2; break;
    case DeviceType::Other: key.rank = 3; break;
    case DeviceType::VirtualGpu: key.rank = 4; break;
    case DeviceType::Cpu: key.rank = 5; break;
  }
  return key;
}

tl::expected<std::shared_ptr<const GraphicsAdapter>, std::string> select_graphics_adapter(
    const std::vector<std::shared_ptr<const GraphicsAdapter>>& adapters, const std::optional<SurfaceCheck>& surface,
    bool low_power) {
  std::shared_ptr<const GraphicsAdapter> best;
  AdapterKey best_key;
  for (const auto& adapter : adapters) {
    if (!adapter || (surface && !(*surface)(*adapter))) continue;
    const auto key = rank_graphics_adapter(*adapter, low_power);
    // Strictly less, so of two adapters with equal keys the earlier in the list stays. The test of
    // best is needed because the default key (1, 3) would otherwise shut out a first candidate
    // such as (1, 4).
    if (!best || key < best_key) {
      best = adapter;
      best_key = key;
    }
  }
  if (!best) return tl::make_unexpected(std::string(kNoAdapter));
  return best;
}

GraphicsAdapter adapter_of(const gui::GraphicsAdapterInfo& info) {
  return {info.renderer, GraphicsBackend::OpenGl, info.software ? DeviceType::Cpu : DeviceType::Other};
}

std::string window_geometry_text(const gui::WindowGeometry& g) {
  return "(x:" + std::to_string(g.x) + ",y:" + std::to_string(g.y) + ",width:" + std::to_string(g.width) +
         ",height:" + std::to_string(g.height) + ")";
}

// Each turn checks a prefix, parses the number after it and cuts both off, so the order of the
// fields is fixed. For "(x:-8,y:20,width:1120,height:760)" four turns leave ")", and anything more
// makes the read fail. x and y may be negative; a width or height of 0, or a number too large for
// int, gives none.
std::optional<gui::WindowGeometry> read_window_geometry(std::string_view text) {
  gui::WindowGeometry g;
  const std::pair<std::string_view, int*> fields[] = {{"(x:", &g.x}, {",y:", &g.y}, {",width:", &g.width},
                                                      {",height:", &g.height}};
  for (const auto& [prefix, out] : fields) {
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    text.remove_prefix(prefix.size());
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    if (ec != std::errc{}) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  if (text != ")" || g.width <= 0 || g.height <= 0) return std::nullopt;
  return g;
}

gui::WindowOptions window_options(bool start_hidden, const SettingsStore* store) {
  gui::WindowOptions o;
  o.title = std::string(kWindowTitle);
  o.app_id = std::string(kWindowAppId);
  o.width = 1120, o.height = 760;
  o.min_width = 720, o.min_height = 500;
  o.decorated = false;
  o.visible = !start_hidden;
  const auto png = window_icon_png();
  auto icon = gui::decode_image({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}, 0);
  if (icon && !icon->coverage) o.icon = std::move(*icon);
  if (store != nullptr) {
    if (const auto text = store->get(kWindowKey)) {
      if (const auto g = read_window_geometry(*text)) {
        // The minimum set above wins over a smaller stored size: 500 by 400 opens as 720 by 500.
        o.width = std::max(g->width, o.min_width);
        o.height = std::max(g->height, o.min_height);
        o.position = ImVec2(static_cast<float>(g->x), static_cast<float>(g->y));
      }
    }
  }
  return o;
}

std::optional<int> shown_frames_switch(const platform::Machine& machine) {
  const auto variable = platform::test_switch_variable(platform::TestSwitch::ShownFrames);
  if (!variable) return std::nullopt;
  const auto value = machine.environment_variable(*variable);
  if (!value) return std::nullopt;
  int frames = 0;
  const auto* end = value->data() + value->size();
  const auto [ptr, ec] = std::from_chars(value->data(), end, frames);
  // from_chars stops at the first character that isn't part of the number, so "12x" parses as 12
  // but leaves ptr short of end and is refused.
  if (ec != std::errc() || ptr != end || frames < 1) return std::nullopt;
  return frames;
}

// An empty stored value equals no current one, so a save is then tried at the first frame from now
// + interval on, even if nothing was changed.
AutoSave::AutoSave(std::optional<Kept> stored, Clock::time_point now, Clock::duration interval)
    : written_(std::move(stored)), next_(now + interval), interval_(interval) {}

// next_ moves before the attempt, so a failed save waits a full interval, which is also the delay
// answered. With a 30 s interval, a change 10 s after opening answers 20, while one first seen at
// 50 s is saved in that same frame. A change undone before its save answers none.
std::optional<double> AutoSave::frame(const Kept& current, Clock::time_point now, const std::function<bool()>& save) {
  if (written_ == current) return std::nullopt;
  if (now >= next_) {
    next_ = now + interval_;
    if (save()) {
      written_ = current;
      return std::nullopt;
    }
  }
  return std::chrono::duration<double>(next_ - now).count();
}

std::optional<AutoSave::Kept> stored_kept(const SettingsStore& store) {
  const auto text = store.get(kSettingsKey);
  const auto place = store.get(kWindowKey);
  // Both values must be present and readable. Otherwise AutoSave starts with nothing written, and
  // its next save writes both again.
  if (!text || !place) return std::nullopt;
  auto settings = read_settings(*text);
  const auto geometry = read_window_geometry(*place);
  if (!settings || !geometry) return std::nullopt;
  return AutoSave::Kept{std::move(*settings), *geometry};
}

namespace {

void warn_unsaved(const SaveSettingsError& error) {
  log::warn(kLauncherTarget, "couldn't save the settings: {}", save_settings_error_text(error));
}

// The window of a run that ends the program goes with the process, which ends at once after
// the run (desktop.md, "Threads at the end"): destroying it under Wine waits 2 s for a window
// manager to withdraw it, and Xvfb has none. Kept here, never destroyed.
void leave_to_the_end(std::unique_ptr<gui::Window> window, std::unique_ptr<gui::Context> ctx) {
  struct Left {
    std::unique_ptr<gui::Context> ctx;
    std::unique_ptr<gui::Window> window;
  };
  // Reached through a pointer that is never deleted: a plain static vector would be destroyed at
  // exit, and the windows with it.
  static auto* const left = new std::vector<Left>;
  left->push_back({std::move(ctx), std::move(window)});
}

}  // namespace

tl::expected<void, std::string> run_window_shell(ShellState& state, bool start_hidden,
                                                 const std::shared_ptr<orvane::UiWaker>& waker) {
  std::optional<SettingsStore> store;
  if (state.settings_path) store = load_store_file(state.machine, *state.settings_path);
  auto options = window_options(start_hidden, store ? &*store : nullptr);
  options.system_dark = [theme = platform::AppTheme(state.machine)] { return theme.dark(); };
  options.shown_frames = shown_frames_switch(state.machine);

  auto ctx = std::make_unique<gui::Context>();
  // The window is created with a reference to ctx, so ctx is declared first and outlives it when
  // both are destroyed on return.
  auto window = gui::Window::create(options, *ctx);
  if (!window) return tl::make_unexpected(std::move(window.error()));
  // This build draws through OpenGL: the context's one adapter, which presents to the window.
  const auto adapter = std::make_shared<const GraphicsAdapter>(adapter_of((*window)->graphics_adapter()));
  if (auto chosen = select_graphics_adapter({adapter}, std::nullopt, false); !chosen) {
    return tl::make_unexpected(std::move(chosen.error()));
  }

  const ShellCreation creation{*ctx, store ? &*store : nullptr, (*window)->on_wayland()};
  auto app = make_shell_app(state, creation, waker, start_hidden);
  // The folder dialog is the window's: shown on this thread, owned by it.
  state.host.set_dialog_owner((*window)->native_window());
  // Declared after window and app, so it is destroyed before them and the host lets go of the
  // native window while that still exists.
  struct OwnerReset {
    DesktopHost& host;
    ~OwnerReset() { host.set_dialog_owner(nullptr); }
  } owner_reset{state.host};
  ctx->set_raw_input_hook([&ctx, &app](gui::FrameInput& raw) { app->shell_raw_input_hook(*ctx, raw); });
  (*window)->set_url_opener([&app](const std::string& link) { return app->intercept_link(link); });

  const auto current = [&] { return AutoSave::Kept{state.app.settings, (*window)->geometry()}; };
  // False, for a missing path or a failed write, leaves AutoSave's written_ as it was, so the
  // change still counts as unsaved.
  const auto save = [&](const AutoSave::Kept& kept) {
    if (!state.settings_path) return false;
    auto saved = save_store_file(state.machine, *state.settings_path, [&](SettingsStore& s) {
      app->shell_save(s);
      s.set(kWindowKey, window_geometry_text(kept.place));
    });
    if (!saved) warn_unsaved(saved.error());
    return saved.has_value();
  };
  AutoSave auto_save(store ? stored_kept(*store) : std::nullopt, AutoSave::Clock::now(),
                     ShellApp::shell_auto_save_interval());
  (*window)->run(
      [&](gui::Context& c) {
        app->shell_logic(c);
        app->shell_update(c);
        // Without a path each save would fail, and AutoSave would go on asking for frames that
        // achieve nothing.
        if (!state.settings_path) return;
        const auto kept = current();
        if (const auto after = auto_save.frame(kept, AutoSave::Clock::now(), [&] { return save(kept); })) {
          c.request_repaint(*after);
        }
      },
      [&] { return ShellApp::shell_clear_color(ctx->effective_dark()); });
  // Saves whatever the interval says, so a change since the last automatic save gets its chance
  // too. It has to come while the window exists, as current() reads its geometry.
  save(current());
  // The hook refers to the local ctx and app, so it is removed before ctx is moved away and app is
  // destroyed.
  ctx->set_raw_input_hook(nullptr);
  if (!state.carry_on_in_tray) leave_to_the_end(std::move(*window), std::move(ctx));
  return {};
}

TrayLoopEnd tray_only_loop(ShellState& state, orvane::WakeReceiver& wake) {
  log::debug(kLauncherTarget, "no window: carrying on in the tray");
  auto last_saved = state.app.settings;
  // Each turn first drops the repaint requests left from before, so those taken after the tick are
  // the ones that decide how long to sleep.
  for (;;) {
    (void)state.repaint_requests->take();
    auto& ctx = *state.windowless;
    ctx.begin_frame(gui::FrameInput{});
    const auto commands = run_shell_tick(state, ctx);
    (void)ctx.end_frame();

    // Quit wins over other commands of the same tick, but both ways out come after the settings
    // are saved.
    const bool quit = std::find(commands.begin(), commands.end(), WindowCommand::Quit) != commands.end();
    if (state.app.settings != last_saved) {
      if (state.settings_path) {
        if (auto saved = save_settings_file(state.machine, *state.settings_path, state.app.settings); !saved) {
          warn_unsaved(saved.error());
        }
      }
      // A failed save waits for the next change (or the next window).
      last_saved = state.app.settings;
    }
    if (quit) return TrayLoopEnd::Quit;
    if (!commands.empty()) return TrayLoopEnd::Reopen;

    const auto delays = state.repaint_requests->take();
    // No tick was asked for, so only a wake can bring the next one; once the receiver is
    // disconnected none can come, and the loop ends.
    if (delays.empty()) {
      if (wake.recv() == orvane::WakeWait::Disconnected) return TrayLoopEnd::Quit;
      continue;
    }
    const double delay = std::max(0.0, *std::min_element(delays.begin(), delays.end()));
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    // Seconds left before the clock's largest time point. A longer delay, such as infinity, would
    // overflow the cast and now + wait, so it is handled as a wait without a deadline.
    const double room = std::chrono::duration<double>(Clock::time_point::max() - now).count();
    if (delay >= room) {
      if (wake.recv() == orvane::WakeWait::Disconnected) return TrayLoopEnd::Quit;
      continue;
    }
    const auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
    // On a disconnect the thread sleeps out the delay itself; otherwise the loop would spin
    // instead of ticking when asked.
    if (wake.recv_until(now + wait) == orvane::WakeWait::Disconnected) std::this_thread::sleep_for(wait);
  }
}

int window_run(ShellState& state, bool start_hidden, const std::shared_ptr<orvane::UiWaker>& waker,
               orvane::WakeReceiver& wake, const WindowShell& shell) {
  for (;;) {
    auto ran = shell(state, start_hidden, waker);
    // Done after failed runs too, so the waker doesn't keep the context of a window that has
    // ended.
    waker->set_wake_context(nullptr);
    if (!ran) {
      log::error(kLauncherTarget, "{}", ran.error());
      return 1;
    }
    if (!state.carry_on_in_tray) return 0;
    // Cleared for the next window, whose closing ends the program unless the flag is set anew.
    state.carry_on_in_tray = false;
    if (tray_only_loop(state, wake) == TrayLoopEnd::Quit) return 0;
    start_hidden = false;
  }
}

}  // namespace orvane::launcher
