#pragma once
// The last step of start-up: the window, run through the window shell, and the tray-only loop
// that keeps the per-tick logic going while no window exists. Also the choice of graphics
// adapter, kept pure so that it can be checked against any list of adapters.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/belmuth-launcher/shell.h"
#include "native/core/wake.h"
#include "native/core/expected.h"
#include "ui/gui/window.h"

namespace orvane::launcher {

inline constexpr std::string_view kWindowTitle = "Orvane";
inline constexpr std::string_view kWindowAppId = "app.orvane.manager";
inline constexpr std::string_view kNoAdapter = "no graphics adapter can draw to the window";
// The window shell keeps the window's place under this key of the store.
inline constexpr std::string_view kWindowKey = "window";

enum class GraphicsBackend : std::uint8_t { Direct3D12, Vulkan, Metal, OpenGl, Other };
enum class DeviceType : std::uint8_t { DiscreteGpu, IntegratedGpu, Other, VirtualGpu, Cpu };

struct GraphicsAdapter {
  std::string name;
  GraphicsBackend backend = GraphicsBackend::Other;
  DeviceType device_type = DeviceType::Other;
};

// Compared in order, lowest first.
struct AdapterKey {
  std::uint8_t backend_mark = 1;
  std::uint8_t rank = 3;
  friend auto operator<=>(const AdapterKey&, const AdapterKey&) = default;
};

AdapterKey rank_graphics_adapter(const GraphicsAdapter& adapter, bool low_power);

// Adapters that can present to a surface; none given: every adapter is a candidate.
using SurfaceCheck = std::function<bool(const GraphicsAdapter&)>;
tl::expected<std::shared_ptr<const GraphicsAdapter>, std::string> select_graphics_adapter(
    const std::vector<std::shared_ptr<const GraphicsAdapter>>& adapters, const std::optional<SurfaceCheck>& surface,
    bool low_power);

// The window's OpenGL adapter as the driver names it.
GraphicsAdapter adapter_of(const ui::gui::GraphicsAdapterInfo& info);

// The options of a new window: the first one invisible when started hidden, a re-created one
// always visible; the stored place when the store has one.
ui::gui::WindowOptions window_options(bool start_hidden, const SettingsStore* store);

// The frames the window shows before it keeps its picture, as the tests' switch asks (a
// whole number from 1); none without the switch or with any other text.
std::optional<int> shown_frames_switch(const platform::Machine& machine);

// "(x:10,y:20,width:1120,height:760)" and back; a text of any other form reads as none.
std::string window_geometry_text(const ui::gui::WindowGeometry& geometry);
std::optional<ui::gui::WindowGeometry> read_window_geometry(std::string_view text);

// The window shell's periodic save of the store file: at a frame at least the interval after
// the last save, and only while the settings or the window's place differ from what the file
// holds. Only then does a frame ask for another at the save time, so an idle window sleeps.
class AutoSave {
 public:
  using Clock = std::chrono::steady_clock;
  struct Kept {
    Settings settings;
    ui::gui::WindowGeometry place;
    bool operator==(const Kept&) const = default;
  };
  // `stored`: what the store holds when the window opens (none: nothing usable, so the first
  // save is due).
  AutoSave(std::optional<Kept> stored, Clock::time_point now, Clock::duration interval);
  // Once per frame with what a save would write now: saves through `save` (true when the file
  // was written) when due, and answers the delay to ask the next frame for, none when nothing
  // waits to be saved. A failed save is tried again an interval later.
  std::optional<double> frame(const Kept& current, Clock::time_point now, const std::function<bool()>& save);

 private:
  std::optional<Kept> written_;
  Clock::time_point next_;
  Clock::duration interval_;
};

// What the store read at a window's opening holds of the two values the window saves.
std::optional<AutoSave::Kept> stored_kept(const SettingsStore& store);

// Runs one window until its event loop ends: the failure text when it can't be run.
using WindowShell = std::function<tl::expected<void, std::string>(ShellState&, bool start_hidden,
                                                                  const std::shared_ptr<orvane::UiWaker>&)>;
// The SDL window with the store at the state's settings path.
tl::expected<void, std::string> run_window_shell(ShellState& state, bool start_hidden,
                                                 const std::shared_ptr<orvane::UiWaker>& waker);

enum class TrayLoopEnd : std::uint8_t { Quit, Reopen };
TrayLoopEnd tray_only_loop(ShellState& state, orvane::WakeReceiver& wake);

// The window, then the tray-only loop whenever the window closes into the tray: 0, or 1 when
// the window can't be run.
int window_run(ShellState& state, bool start_hidden, const std::shared_ptr<orvane::UiWaker>& waker,
               orvane::WakeReceiver& wake, const WindowShell& shell = run_window_shell);

}  // namespace orvane::launcher
