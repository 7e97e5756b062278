// The real window on an X server of its own, watched from outside through X: the program
// starts with its window shown, a second start shows the first one again and ends, a close
// ends a program without a tray, and the store keeps the settings and the window's place. A
// window run in this process with a recording tray closes into the tray, comes back on a
// click and quits from the menu. Every step checks the settings file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../instance_peer.h"
#include "../shell_harness.h"
#include "apps/belmuth-launcher/window_run.h"
#include "platform/machine.h"
#include "tests/support/cjk_test_font.h"
#include "tests/support/test_support.h"
#include "toolbar_pictures.h"
#include "x_windows.h"

extern char** environ;

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;

// One orvane process beside the test, its standard error kept in a file.
class Background {
 public:
  Background(const std::vector<std::string>& extra_env, const fs::path& err_file) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const auto name = entry.substr(0, entry.find('=') + 1);
      if (std::none_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; })) {
        env_text.emplace_back(entry);
      }
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ORVANE_BINARY;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::optional<int> wait(std::chrono::milliseconds limit = test::kAnswerLimit) {
    std::optional<int> code;
    test::wait_until(
        [&] {
          int status = 0;
          if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          }
          return code.has_value();
        },
        limit);
    return code;
  }

 private:
  pid_t pid_ = -1;
};

// The check time of a finished (failed) update check is the run's own.
std::string without_check_time(std::string text) {
  const auto at = text.find("last_check:Some(");
  if (at != std::string::npos) text.replace(at, text.find(')', at) - at + 1, "last_check:None");
  return text;
}

// One connection for the whole run: Xvfb starts over when its last client leaves, and a
// connection made during that restart fails.
test::XWindows& x_server() {
  static test::XWindows x;
  return x;
}

fs::path profile_of(const fs::path& root) { return fs::directory_iterator(root / "drive_c/Users")->path(); }
fs::path store_of(const fs::path& root) { return profile_of(root) / "AppData/Roaming/app.orvane.manager/data/app.ron"; }

std::string default_store_with(const std::string& window) {
  auto text = test::read_file(test::fixture_path("settings/default-store.ron"));
  text.insert(text.rfind('}'), "    \"window\": \"" + window + "\",\r\n");
  return text;
}

void keep_picture(test::XWindows& x, Window w) {
  int width = 0, height = 0;
  // The first frame is there once the window holds more than its clear colour.
  std::vector<std::uint8_t> rgba;
  ASSERT_TRUE(test::wait_until([&] {
    rgba = x.picture(w, width, height);
    std::size_t lit = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) lit += rgba[i] > 120;
    return lit > 300;
  }));
  const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
  const fs::path dir = fs::path(bin ? bin : ".") / "artifacts";
  fs::create_directories(dir);
  EXPECT_NE(stbi_write_png((dir / "orvane-window.png").c_str(), width, height, 4, rgba.data(), width * 4), 0);
}

TEST(ProgramWindow, StartsHandsOverClosesAndKeepsItsPlace) {
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  test::TempDir temp;
  const auto root = temp.path() / "machine";
  const auto port = testing_support::free_port();
  // The update check goes to a proxy that isn't there, so nothing leaves the machine.
  const std::vector<std::string> env{"ORVANE_MACHINE_ROOT=" + root.string(),
                                     "ORVANE_INSTANCE_PORT=" + std::to_string(port), "HTTPS_PROXY=http://127.0.0.1:9",
                                     "https_proxy=http://127.0.0.1:9", "ALL_PROXY=", "all_proxy=", "NO_PROXY=",
                                     "no_proxy="};

  Background first(env, temp.path() / "first.err");
  // A store first written at close is only seen when the test reaches the close before the
  // first periodic save (30 s after the start); a slow machine may not.
  const auto started = std::chrono::steady_clock::now();
  const auto before_periodic_save = [&] { return std::chrono::steady_clock::now() - started < std::chrono::seconds(25); };
  std::optional<Window> window;
  ASSERT_TRUE(test::wait_until([&] { return (window = x.one()) && x.viewable(*window); }));
  const auto place = x.place(*window);
  EXPECT_EQ(place.width, 1120);
  EXPECT_EQ(place.height, 760);
  keep_picture(x, *window);
  if (before_periodic_save()) {
    EXPECT_FALSE(fs::exists(store_of(root)));  // saved at close and every 30 s
  }

  // A second start hands over: the first shows its window again.
  x.unmap(*window);
  ASSERT_TRUE(test::wait_until([&] { return !x.viewable(*window); }));
  const auto second = test::run_program(ORVANE_BINARY, {}, env);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_TRUE(test::wait_until([&] { return x.viewable(*window); }));
  EXPECT_EQ(x.find("Orvane", "app.orvane.manager").size(), 1u);
  if (before_periodic_save()) {
    EXPECT_FALSE(fs::exists(store_of(root)));
  }

  // Without a tray a close ends the program, which saves settings and place.
  x.request_close(*window);
  EXPECT_EQ(first.wait(), 0) << test::read_file(temp.path() / "first.err");
  EXPECT_EQ(without_check_time(test::read_file(store_of(root))),
            default_store_with(window_geometry_text({place.x, place.y, place.width, place.height})));
  EXPECT_NE(test::read_file(temp.path() / "first.err")
                .find(" WARN  orvane] no tray icon: this build has no system tray on Linux\n"),
            std::string::npos);

  // The stored place and settings come back; a stored Updates filter starts as All. A newer
  // build with this user's token takes over, and the program saves as it ends.
  auto stored = test::read_file(store_of(root));
  stored.replace(stored.find("filter:All"), 10, "filter:Updates");
  stored.replace(stored.find("theme:System"), 12, "theme:Light");
  stored.replace(stored.find("(x:"), stored.find(')', stored.find("(x:")) - stored.find("(x:") + 1,
                 "(x:30,y:40,width:900,height:600)");
  test::write_file(store_of(root), stored);
  Background again(env, temp.path() / "again.err");
  ASSERT_TRUE(test::wait_until([&] { return (window = x.one()) && x.viewable(*window); }));
  const auto restored = x.place(*window);
  EXPECT_EQ(std::vector<int>({restored.x, restored.y, restored.width, restored.height}),
            std::vector<int>({30, 40, 900, 600}));
  const auto token = test::read_file(profile_of(root) / "AppData/Local/Belmuth Launcher/.instance-token");
  EXPECT_EQ(testing_support::exchange(port, "orvane:hello 9.0.0 " + token), "orvane:running 0.1.0");
  EXPECT_EQ(again.wait(), 0) << test::read_file(temp.path() / "again.err");
  auto want = default_store_with("(x:30,y:40,width:900,height:600)");
  want.replace(want.find("theme:System"), 12, "theme:Light");
  EXPECT_EQ(without_check_time(test::read_file(store_of(root))), want);
}

// A Japanese start finds the CJK face in the machine's fonts folder for its window.
TEST(ProgramWindow, AJapaneseStartDrawsWithTheMachinesCjkFace) {
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  test::TempDir temp;
  const auto root = temp.path() / "machine";
  const std::string font = test::install_japanese_test_font(root);
  ASSERT_TRUE(font.empty()) << font;
  const std::vector<std::string> env{"ORVANE_MACHINE_ROOT=" + root.string(),
                                     "ORVANE_INSTANCE_PORT=" + std::to_string(testing_support::free_port()),
                                     "BELMUTH_LAUNCHER_LOCALE=ja", "ORVANE_LOG=info", "HTTPS_PROXY=http://127.0.0.1:9",
                                     "https_proxy=http://127.0.0.1:9", "ALL_PROXY=", "all_proxy=", "NO_PROXY=",
                                     "no_proxy="};
  Background program(env, temp.path() / "program.err");
  std::optional<Window> window;
  ASSERT_TRUE(test::wait_until([&] { return (window = x.one()) && x.viewable(*window); }));
  x.request_close(*window);
  EXPECT_EQ(program.wait(), 0) << test::read_file(temp.path() / "program.err");
  const auto err = test::read_file(temp.path() / "program.err");
  EXPECT_NE(err.find("] Japanese text uses MS Gothic from C:\\Windows\\Fonts\\msgothic.ttc (face 0)\n"),
            std::string::npos)
      << err;
}

// The window's picture once it holds a drawn frame and two readings in a row agree.
std::vector<std::uint8_t> settled_picture(test::XWindows& x, Window w, int& width, int& height) {
  std::vector<std::uint8_t> last, now;
  EXPECT_TRUE(test::wait_until([&] {
    now = x.picture(w, width, height);
    std::size_t lit = 0;
    for (std::size_t i = 0; i + 3 < now.size(); i += 4) lit += now[i] > 120;
    const bool settled = lit > 300 && now == last;
    last = now;
    return settled;
  })) << "the window's picture never held a drawn frame";
  return now;
}

void keep_png(const std::string& name, const std::vector<std::uint8_t>& rgba, int width, int height) {
  const char* bin = std::getenv("ORVANE_TEST_BINARY_DIR");
  const fs::path dir = fs::path(bin ? bin : ".") / "artifacts";
  fs::create_directories(dir);
  EXPECT_NE(stbi_write_png((dir / name).c_str(), width, height, 4, rgba.data(), width * 4), 0);
}

std::vector<std::string> program_env(const fs::path& root, std::vector<std::string> more = {}) {
  std::vector<std::string> env{"ORVANE_MACHINE_ROOT=" + root.string(),
                               "ORVANE_INSTANCE_PORT=" + std::to_string(testing_support::free_port()),
                               "HTTPS_PROXY=http://127.0.0.1:9", "https_proxy=http://127.0.0.1:9", "ALL_PROXY=",
                               "all_proxy=", "NO_PROXY=", "no_proxy="};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// The window shows one frame (then two) and keeps its picture: the toolbar of the first frame
// is that of the second, with the same faces and the gear and arrow glyphs.
TEST(ProgramWindow, ItsFirstFrameHasTheToolbarOfTheFramesAfterIt) {
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  test::TempDir temp;
  std::vector<std::vector<std::uint8_t>> pictures;
  int width = 0, height = 0;
  for (const int frames : {1, 2}) {
    const auto name = std::to_string(frames);
    const auto err = temp.path() / ("program-" + name + ".err");
    Background program(program_env(temp.path() / ("machine-" + name),
                                   {"ORVANE_SHOWN_FRAMES=" + name, "ORVANE_LOG=info"}),
                       err);
    std::optional<Window> window;
    ASSERT_TRUE(test::wait_until([&] { return (window = x.one()) && x.viewable(*window); }));
    const std::string kept = "] the window keeps the picture of its frame " + name + "\n";
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(err).find(kept) != std::string::npos; }))
        << test::read_file(err);
    pictures.push_back(settled_picture(x, *window, width, height));
    keep_png("orvane-frame-" + name + ".png", pictures.back(), width, height);
    x.request_close(*window);
    EXPECT_EQ(program.wait(), 0) << test::read_file(err);
  }
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  ASSERT_GE(height, test::kToolbarRows);
  EXPECT_EQ(test::toolbar_pixels_differing(pictures[0], pictures[1], width), 0u) << "pixels of the toolbar differ between the first frame and the second "
                           "(artifacts/orvane-frame-1.png, orvane-frame-2.png)";
}

// "Match system" (the default) takes the app mode the machine reports, follows a change with
// no restart, and falls back to dark when the value goes.
TEST(ProgramWindow, MatchSystemFollowsTheAppModeWhileItRuns) {
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  test::TempDir temp;
  const auto root = temp.path() / "machine";
  test::write_app_mode(root, 0);
  Background program(program_env(root), temp.path() / "program.err");
  std::optional<Window> window;
  ASSERT_TRUE(test::wait_until([&] { return (window = x.one()) && x.viewable(*window); }));
  // The top bar's fill, clear of its contents.
  const auto bar_fill = [&] {
    int width = 0, height = 0;
    const auto rgba = x.picture(*window, width, height);
    const std::size_t at = (static_cast<std::size_t>(4) * width + 600) * 4;
    return rgba.size() > at + 2 ? (rgba[at] << 16 | rgba[at + 1] << 8 | rgba[at + 2]) : -1;
  };
  const int dark = 0x121316, light = 0xF2F1EE;
  const auto shows = [&](int fill, const std::string& picture) {
    EXPECT_TRUE(test::wait_until([&] { return bar_fill() == fill; })) << std::hex << bar_fill();
    if (picture.empty()) return;
    int width = 0, height = 0;
    const auto rgba = settled_picture(x, *window, width, height);
    keep_png(picture, rgba, width, height);
  };
  shows(dark, "orvane-app-mode-dark.png");
  test::write_app_mode(root, 1);
  shows(light, "orvane-app-mode-light.png");
  test::write_app_mode(root, std::nullopt);
  shows(dark, "");
  x.request_close(*window);
  EXPECT_EQ(program.wait(), 0) << test::read_file(temp.path() / "program.err");
}

TEST(ShellWindow, ClosesIntoTheTrayShowsAgainAndQuitsFromTheTray) {
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  testing_support::ShellHarness h;
  const auto store = h.settings_file();
  std::optional<Window> window;
  std::vector<std::string> failures;
  const auto expect = [&](bool ok, const char* what) {
    if (!ok) failures.emplace_back(what);
    return ok;
  };
  std::thread driver([&] {
    if (!expect(test::wait_until([&] { return (window = x.one()) && x.viewable(*window); }), "window shown")) return;
    x.request_close(*window);
    if (!expect(test::wait_until([&] { return !x.viewable(*window); }), "closed into the tray")) return;
    expect(!fs::exists(store), "nothing saved while hidden");
    h.tray->left_click();
    if (!expect(test::wait_until([&] { return x.viewable(*window); }), "shown again")) return;
    expect(x.find("Orvane", "app.orvane.manager").size() == 1, "the same window");
    expect(!fs::exists(store), "nothing saved while shown");
    h.tray->choose(9);
  });
  const int code = window_run(*h.state, false, h.waker, h.wake.receiver);
  driver.join();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_TRUE(h.state->host.tray_exists);
  const auto text = test::read_file(store);
  EXPECT_EQ(text.substr(0, text.find("    \"window\"")),
            test::read_file(test::fixture_path("settings/default-store.ron")).substr(0, text.find("    \"window\"")));
  // The quit was answered: its watchdog ends quietly.
  ASSERT_EQ(h.watchdogs.size(), 1u);
  h.watchdogs[0]();
  EXPECT_EQ(h.exits, 0);
}

}  // namespace
}  // namespace orvane::launcher
