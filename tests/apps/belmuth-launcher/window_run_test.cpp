// The adapter choice, the window's options and stored place, and the window run with its
// tray-only loop, driven through a stand-in window shell.

#include <gtest/gtest.h>

#include <thread>

#include "apps/belmuth-launcher/window_run.h"
#include "shell_harness.h"
#include "tests/support/log_capture.h"

namespace orvane::launcher {
namespace {

using testing_support::ShellHarness;

// Shared pointers let one adapter stand in several rows of a table, and they are what the
// selection takes in its list.
std::shared_ptr<const GraphicsAdapter> adapter(std::string name, GraphicsBackend backend, DeviceType type) {
  return std::make_shared<const GraphicsAdapter>(GraphicsAdapter{std::move(name), backend, type});
}

// A key is compared by its first number, the backend, before its second, the device type.
// Direct3D12 gives 0 where OpenGl and Vulkan give 1. Asking for low power swaps the discrete and
// integrated numbers: a discrete Direct3D12 adapter goes from {0, 1} to {0, 2}, an integrated one
// the other way.
TEST(GraphicsAdapter, RanksByBackendThenDeviceType) {
  using B = GraphicsBackend;
  using D = DeviceType;
  const struct {
    B backend;
    D type;
    bool low_power;
    AdapterKey key;
  } rows[] = {{B::Direct3D12, D::DiscreteGpu, false, {0, 1}}, {B::Direct3D12, D::DiscreteGpu, true, {0, 2}},
              {B::Direct3D12, D::IntegratedGpu, false, {0, 2}}, {B::Direct3D12, D::IntegratedGpu, true, {0, 1}},
              {B::OpenGl, D::Other, false, {1, 3}},             {B::OpenGl, D::Other, true, {1, 3}},
              {B::Vulkan, D::VirtualGpu, false, {1, 4}},        {B::OpenGl, D::Cpu, true, {1, 5}}};
  for (const auto& row : rows) {
    EXPECT_EQ(rank_graphics_adapter({"", row.backend, row.type}, row.low_power), row.key)
        << static_cast<int>(row.backend) << " " << static_cast<int>(row.type) << " " << row.low_power;
  }
}

// The backend outweighs the device type: "gl discrete" has key {1, 1} and stands first in its
// list, yet loses to "d3d integrated" with {0, 2}. List order decides only between equal keys, as
// with the two discrete Direct3D12 adapters, both {0, 1}.
TEST(GraphicsAdapter, ChoosesTheSmallestKeyFirstInListOrder) {
  using B = GraphicsBackend;
  using D = DeviceType;
  const auto d3d_integrated = adapter("d3d integrated", B::Direct3D12, D::IntegratedGpu);
  const auto gl_discrete = adapter("gl discrete", B::OpenGl, D::DiscreteGpu);
  const auto d3d_discrete_a = adapter("d3d discrete a", B::Direct3D12, D::DiscreteGpu);
  const auto d3d_discrete_b = adapter("d3d discrete b", B::Direct3D12, D::DiscreteGpu);
  const auto software = adapter("llvmpipe", B::OpenGl, D::Cpu);
  const struct {
    std::vector<std::shared_ptr<const GraphicsAdapter>> list;
    bool low_power;
    // Without a check no adapter is ruled out. With one, a refused adapter is passed over however
    // good its key: the discrete one at {0, 1} gives way to llvmpipe at {1, 5}.
    std::optional<SurfaceCheck> surface;
    std::string chosen;  // empty: none can draw
  } rows[] = {
      {{gl_discrete, d3d_integrated}, false, std::nullopt, "d3d integrated"},
      {{d3d_discrete_a, d3d_discrete_b}, false, std::nullopt, "d3d discrete a"},
      {{d3d_discrete_b, d3d_integrated}, true, std::nullopt, "d3d integrated"},
      {{d3d_discrete_a, software}, false, SurfaceCheck([](const GraphicsAdapter& a) { return a.name == "llvmpipe"; }),
       "llvmpipe"},
      {{d3d_discrete_a, software}, false, SurfaceCheck([](const GraphicsAdapter&) { return false; }), ""},
      {{}, false, std::nullopt, ""},
  };
  for (const auto& row : rows) {
    const auto chosen = select_graphics_adapter(row.list, row.surface, row.low_power);
    if (row.chosen.empty()) {
      // The assertion stops the test here, because error() may only be read when no adapter was
      // chosen.
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error(), "no graphics adapter can draw to the window");
    } else {
      ASSERT_TRUE(chosen) << row.chosen;
      EXPECT_EQ((*chosen)->name, row.chosen);
    }
  }
  // Software rendering has to be recognised as Cpu, whose 5 is the largest device number in the
  // ranking table, so that it comes last within its backend.
  EXPECT_EQ(adapter_of({"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", true}).device_type, DeviceType::Cpu);
}

TEST(WindowOptions, AreFixedAndTakeTheStoredPlace) {
  // A null store stands for a first start: the size is the default one and no position is set. The
  // flag asks for a hidden start, so visible is its opposite.
  auto first = window_options(true, nullptr);
  EXPECT_EQ(first.title, "Orvane");
  EXPECT_EQ(first.app_id, "app.orvane.manager");
  EXPECT_EQ(first.width, 1120);
  EXPECT_EQ(first.height, 760);
  EXPECT_EQ(first.min_width, 720);
  EXPECT_EQ(first.min_height, 500);
  EXPECT_FALSE(first.decorated);
  EXPECT_FALSE(first.visible);
  ASSERT_TRUE(first.icon);
  EXPECT_EQ(first.icon->width, 256);
  EXPECT_FALSE(first.position);
  EXPECT_TRUE(window_options(false, nullptr).visible);

  SettingsStore store;
  // The height of 300 is written as it is. The minimum of 500 is applied when the options are
  // built, not when the text is stored.
  store.set(kWindowKey, window_geometry_text({40, -12, 1300, 300}));
  EXPECT_EQ(store.get(kWindowKey), "(x:40,y:-12,width:1300,height:300)");
  const auto stored = window_options(false, &store);
  EXPECT_EQ(stored.width, 1300);
  EXPECT_EQ(stored.height, 500);  // never below the minimum
  ASSERT_TRUE(stored.position);
  EXPECT_EQ(stored.position->x, 40);
  // A negative coordinate is kept, not moved to zero.
  EXPECT_EQ(stored.position->y, -12);

  // The text has to match in full: a missing field, a zero width, a trailing space, another field
  // order, a fraction or a number too large for 32 bits gives no geometry at all, rather than a
  // partly filled one.
  for (const char* bad : {"", "(x:1,y:2,width:3)", "(x:1,y:2,width:0,height:5)", "(x:1,y:2,width:3,height:4) ",
                          "(y:2,x:1,width:3,height:4)", "(x:1.5,y:2,width:3,height:4)", "(x:99999999999,y:2,width:3,height:4)"}) {
    EXPECT_EQ(read_window_geometry(bad), std::nullopt) << bad;
  }
}

TEST(AutoSave, SavesAndAsksForAFrameOnlyWhileSomethingDiffersFromTheFile) {
  using Kept = AutoSave::Kept;
  using std::chrono::seconds;
  // Times are handed to the timer as offsets from this point, so the test covers minutes without
  // sleeping.
  const auto open = AutoSave::Clock::now();
  const Kept stored{storage::default_settings(), {10, 20, 1120, 760}};
  Kept moved = stored;
  moved.place.x = 300;
  struct Case {
    const char* name;
    std::optional<Kept> stored;
    Kept current;
    int at;  // seconds after the window opened
    bool save_works;
    int want_saves;
    // Seconds until the timer needs another frame. With an interval of 30, a change seen at second
    // 5 asks for one in 30 - 5 = 25.
    std::optional<double> want_ask;
  };
  const Case cases[] = {
      {"unchanged: nothing saved, no frame asked", stored, stored, 5, true, 0, std::nullopt},
      {"unchanged past the interval", stored, stored, 45, true, 0, std::nullopt},
      {"moved early: a frame at the save time", stored, moved, 5, true, 0, 25.0},
      {"moved past the interval: saved in that frame", stored, moved, 31, true, 1, std::nullopt},
      {"nothing usable stored: the first save is due", std::nullopt, stored, 5, true, 0, 25.0},
      {"a failed save asks again an interval later", stored, moved, 31, false, 1, 30.0},
  };
  for (const auto& c : cases) {
    // Each case gets a new timer, since a save changes what the timer takes the file to hold and
    // when the next save is due.
    AutoSave timer(c.stored, open, seconds(30));
    int saves = 0;
    const auto ask = timer.frame(c.current, open + seconds(c.at), [&] {
      ++saves;
      return c.save_works;
    });
    EXPECT_EQ(saves, c.want_saves) << c.name;
    ASSERT_EQ(ask.has_value(), c.want_ask.has_value()) << c.name;
    if (ask) {
      EXPECT_NEAR(*ask, *c.want_ask, 1e-6) << c.name;
    }
  }

  // After a save the file holds it: later frames ask nothing, and a change long after is saved
  // in the frame that made it.
  AutoSave timer(stored, open, seconds(30));
  int saves = 0;
  // Counts the call and reports success, as the count is above zero after the increment.
  const auto save = [&] { return ++saves > 0; };
  (void)timer.frame(moved, open + seconds(31), save);
  EXPECT_EQ(timer.frame(moved, open + seconds(32), save), std::nullopt);
  Kept themed = moved;
  themed.settings.theme = storage::ThemeChoice::Light;
  // The last save was at second 31, so at 300 the interval is long over: the change is saved at
  // once and no further frame is needed.
  EXPECT_EQ(timer.frame(themed, open + seconds(300), save), std::nullopt);
  EXPECT_EQ(saves, 2);
}

TEST(AutoSave, TheStoreHoldsBothValuesOrNothingUsable) {
  SettingsStore store;
  EXPECT_EQ(stored_kept(store), std::nullopt);
  store.set(kWindowKey, "(x:10,y:20,width:1120,height:760)");
  EXPECT_EQ(stored_kept(store), std::nullopt);  // no settings
  store_settings(store, storage::default_settings());
  const auto kept = stored_kept(store);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->settings, storage::default_settings());
  EXPECT_EQ(kept->place, (ui::gui::WindowGeometry{10, 20, 1120, 760}));
  // The settings are still stored, but one unreadable value is enough to make the whole result
  // empty.
  store.set(kWindowKey, "(x:10)");
  EXPECT_EQ(stored_kept(store), std::nullopt);
}

// A window shell that records its calls and plays a scripted close.
struct FakeWindows {
  // One entry for each window run, so its size also tells how many windows were made.
  std::vector<bool> hidden_flags;
  std::function<tl::expected<void, std::string>(ShellState&)> script;
  // The returned shell keeps a pointer to this object, which must therefore outlive the run.
  WindowShell shell() {
    return [this](ShellState& state, bool start_hidden, const std::shared_ptr<orvane::UiWaker>&) {
      hidden_flags.push_back(start_hidden);
      return script(state);
    };
  }
};

TEST(WindowRun, AFailedWindowEndsWithOneAndNoTray) {
  ShellHarness h;
  test::LogCapture logs;
  FakeWindows windows;
  windows.script = [](ShellState& state) -> tl::expected<void, std::string> {
    state.carry_on_in_tray = true;  // never honoured after a failure
    return tl::make_unexpected(std::string("no graphics adapter can draw to the window"));
  };
  EXPECT_EQ(window_run(*h.state, false, h.waker, h.wake.receiver, windows.shell()), 1);
  EXPECT_TRUE(logs.has("orvane", "no graphics adapter can draw to the window"));
  // A single entry shows that the failed window was not tried again.
  EXPECT_EQ(windows.hidden_flags.size(), 1u);
}

TEST(WindowRun, ClosedIntoTheTrayItTicksSavesAndReopensVisible) {
  ShellHarness h;
  ui::gui::Context window_ctx;
  h.window(window_ctx, false);  // the first window built the tray
  test::LogCapture logs;
  FakeWindows windows;
  int runs = 0;
  windows.script = [&](ShellState& state) -> tl::expected<void, std::string> {
    // Only the first run asks to carry on in the tray. The second closes without asking, which
    // lets window_run return 0.
    if (++runs == 1) {
      state.carry_on_in_tray = true;
      // While in the tray: a finished check changes the settings (saved by the loop), then the
      // tray icon is clicked from another thread.
      h.backend->events.push_back(backend::BackendEvent{backend::BackendEvent::UpdateCheckFinished{std::nullopt, 777, {}}});
    }
    return {};
  };
  std::thread clicker;
  const auto file = h.settings_file();
  std::atomic<bool> saw_file{false};
  // The capture copies the earlier script before the assignment replaces it, so inner calls that
  // one and not itself.
  windows.script = [&, inner = windows.script](ShellState& state) {
    auto result = inner(state);
    if (runs == 1) {
      clicker = std::thread([&] {
        // Waits up to 500 x 10 ms, 5 seconds, for the loop's save. The click is sent even if no
        // file came, so a missing save fails the check on saw_file instead of leaving the loop
        // waiting for a click.
        for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        saw_file = std::filesystem::exists(file);
        h.tray->left_click();
      });
    }
    return result;
  };
  EXPECT_EQ(window_run(*h.state, true, h.waker, h.wake.receiver, windows.shell()), 0);
  // Joined before saw_file is checked, and because destroying a thread that is still joinable
  // would end the process.
  clicker.join();
  EXPECT_TRUE(saw_file);
  EXPECT_EQ(windows.hidden_flags, (std::vector<bool>{true, false}));  // the re-created window is visible
  EXPECT_TRUE(logs.has("orvane", "no window: carrying on in the tray"));
  EXPECT_EQ(h.state->app.settings.last_check, 777);
  // The store as the window shell writes it, with the check time.
  auto want = test::read_file(test::fixture_path("settings/default-store.ron"));
  // 15 is the length of "last_check:None". The rest of the fixture stays, so the comparison covers
  // the whole file.
  want.replace(want.find("last_check:None"), 15, "last_check:Some(777)");
  EXPECT_EQ(test::read_file(file), want);
}

TEST(TrayOnlyLoop, QuitWinsAndUnchangedSettingsAreNotWritten) {
  ShellHarness h;
  ui::gui::Context window_ctx;
  h.window(window_ctx, false);
  h.tray->choose(1);
  // Both choices are waiting before the loop starts. Entry 1 alone reopens the window, as the
  // second half shows, yet the later quit decides.
  h.tray->choose(9);
  EXPECT_EQ(tray_only_loop(*h.state, h.wake.receiver), TrayLoopEnd::Quit);
  EXPECT_FALSE(std::filesystem::exists(h.settings_file()));

  // A settings change with a broken store file: one warning, then only the settings key.
  std::filesystem::create_directories(h.settings_file().parent_path());
  test::write_file(h.settings_file(), "{\"other\": \"kept?\", oops");
  test::LogCapture logs;
  h.backend->events.push_back(backend::BackendEvent{backend::BackendEvent::UpdateCheckFinished{std::nullopt, 778, {}}});
  // The reopen is already waiting together with the event, so the loop has to save the changed
  // settings before it returns.
  h.tray->choose(1);
  EXPECT_EQ(tray_only_loop(*h.state, h.wake.receiver), TrayLoopEnd::Reopen);
  const auto text = test::read_file(h.settings_file());
  EXPECT_EQ(text.find("other"), std::string::npos) << text;
  EXPECT_NE(text.find("last_check:Some(778)"), std::string::npos) << text;
  std::size_t warnings = 0;
  // The comparison adds 1 for each record at warning level and 0 for the others.
  for (const auto& r : logs.records()) warnings += r.level == log::Level::Warn;
  EXPECT_EQ(warnings, 1u);
}

}  // namespace
}  // namespace orvane::launcher
