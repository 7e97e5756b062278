#pragma once
// The shell around the user interface: the state the entry point owns for the whole run
// (`ShellState`), the shell tick that runs before every frame and every tray-only pass, and
// the window wrapper `ShellApp` that connects one window to that state. Main thread only;
// other threads reach it through the UiWaker alone.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/belmuth-launcher/desktop_host.h"
#include "apps/belmuth-launcher/settings_file.h"
#include "apps/belmuth-launcher/single_instance.h"
#include "apps/belmuth-launcher/tray.h"
#include "native/core/wake.h"
#include "platform/machine.h"
#include "platform/tray.h"
#include "ui/app/app.h"
#include "ui/gui/context.h"
#include "ui/theme/cjk_font.h"

namespace orvane::launcher {

// Delays of the repaint requests made on the windowless context; only the tray-only loop
// reads them.
class RepaintRequests {
 public:
  void push(double after_seconds);
  std::vector<double> take();

 private:
  std::mutex mutex_;
  std::vector<double> delays_;
};

// The context the tray-only loop runs its passes on, with its repaint requests channelled.
struct WindowlessContext {
  std::unique_ptr<ui::gui::Context> context;
  std::shared_ptr<RepaintRequests> repaint_requests;
};
WindowlessContext make_windowless_context(ui::gui::Clock clock = ui::gui::steady_clock());

// What the shell reaches outside itself; tests give fakes.
struct ShellServices {
  std::shared_ptr<platform::TrayService> tray = platform::system_tray();
  TrayHandlerServices tray_handlers = process_tray_handler_services();
  // Opens a link with the file manager: the error sentence, or none.
  std::function<std::optional<std::string>(std::string_view)> open_link;
  // The primary link on a thread of its own, the fallback when the primary can't start.
  std::function<void(std::string, std::string)> open_with_fallback;
  ui::theme::CjkFontCache* cjk_fonts = nullptr;  // none: the process's
};
// Links open through the backend's launch services on this machine.
ShellServices process_shell_services(const platform::Machine& machine);

struct ShellState {
  ShellState(ui::app::App app, ShowRequests show_requests, WindowlessContext windowless,
             std::optional<std::string> settings_path, platform::Machine machine, DesktopServices desktop,
             ShellServices services);

  ui::app::App app;
  ShowRequests show_requests;
  std::shared_ptr<RepaintRequests> repaint_requests;
  std::optional<TrayState> tray;
  std::optional<std::string> settings_path;
  std::unique_ptr<ui::gui::Context> windowless;
  std::shared_ptr<orvane::UiWaker> waker;
  DesktopHost host;  // its flags tray_exists and quit_requested are the shell's first two
  bool settings_loaded = false;
  bool carry_on_in_tray = false;
  ShellServices services;
  platform::Machine machine;
};

// One tick: the user interface's tick, single-instance requests, tray commands, the tray's
// labels and tooltip, the user interface's quit request; the window commands in order.
std::vector<WindowCommand> run_shell_tick(ShellState& state, ui::gui::Context& ctx);

// True when nothing runs that a take-over would cut off.
bool everything_idle(const ui::app::App& app);

// What the window shell hands over when it makes a window.
struct ShellCreation {
  ui::gui::Context& context;
  const SettingsStore* store = nullptr;  // the shell's store, when it has one
  bool wayland = false;                  // the window's native handle is of the Wayland kind
};

inline constexpr std::chrono::seconds kAutoSaveInterval{30};
inline constexpr ui::gui::Color kDarkClear{18, 19, 22, 255};
inline constexpr ui::gui::Color kLightClear{242, 241, 238, 255};

// The frame the window draws; one place, so the frame can be swapped in one line.
void draw_frame(ui::app::App& app, ui::gui::Context& ctx, ui::app::HostServices& host);

class ShellApp {
 public:
  ShellApp(ShellState& state, bool can_hide, bool visible) : state(state), can_hide(can_hide), visible(visible) {}

  ShellState& state;
  bool can_hide;
  bool visible;
  bool quitting = false;

  // Slot 0 and 1 of every frame: the tick and its commands, then the frame.
  void shell_logic(ui::gui::Context& ctx);
  void shell_update(ui::gui::Context& ctx);
  // Every 30 s and at close.
  void shell_save(SettingsStore& store) const;
  static std::chrono::seconds shell_auto_save_interval() { return kAutoSaveInterval; }
  static ui::gui::Color shell_clear_color(bool dark) { return dark ? kDarkClear : kLightClear; }
  void shell_raw_input_hook(const ui::gui::Context& ctx, ui::gui::FrameInput& raw) const;
  // The window shell's link opener: the community application link goes with its fallback;
  // false for every other link (the window shell opens it).
  bool intercept_link(const std::string& link) const;

  // Commands made outside a frame (at creation) go out with the next frame.
  std::vector<ui::gui::WindowCommand> pending;

 private:
  void send(ui::gui::Context& ctx, ui::gui::WindowCommand command);
};

void create_shell_app(ShellState& state, const ShellCreation& creation, const std::shared_ptr<orvane::UiWaker>& waker);
std::unique_ptr<ShellApp> make_shell_app(ShellState& state, const ShellCreation& creation,
                                         const std::shared_ptr<orvane::UiWaker>& waker, bool start_hidden);

}  // namespace orvane::launcher
