// The executable's start-up seen from inside, through a recorder preloaded into it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "instance_peer.h"
#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWindowSystemFailed = " ERROR orvane] couldn't start the window system: ";
std::vector<std::string> without_display(std::vector<std::string> env) {
  env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"});
  return env;
}

// Starting the window system may fork (libdbus autolaunches a session bus where none is set);
// a child forked while another thread holds a lock can hang before it execs, and the start
// with it. So the program starts the window system before any other thread, and only when it
// may show a window. A recorder preloaded into the program notes the threads at each start.
TEST(StartupBinary, TheWindowSystemStartsBeforeAnyThread) {
  test::TempDir temp;
  const auto record = temp.path() / "window-starts.txt";
  // The recorder is loaded ahead of the sanitizer's runtime, which would refuse that.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::string asan = inherited != nullptr && *inherited != '\0' ? std::string(inherited) + ":" : std::string();
  const auto env = without_display({"ORVANE_MACHINE_ROOT=" + (temp.path() / "machine").string(),
                             "ORVANE_INSTANCE_PORT=" + std::to_string(testing_support::free_port()),
                             std::string("LD_PRELOAD=") + ORVANE_WINDOW_START_RECORDER,
                             "ORVANE_TEST_WINDOW_START_RECORD=" + record.string(),
                             "ASAN_OPTIONS=" + asan + "verify_asan_link_order=0"});

  const auto run = test::run_program(ORVANE_BINARY, {}, env);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find(kWindowSystemFailed), std::string::npos) << run.err;
  ASSERT_TRUE(fs::exists(record)) << run.err;
  EXPECT_EQ(test::read_file(record), "SDL_Init with 1 threads\n");

  // A version run and the self-updater's hand-over end without it.
  for (const std::string option : {"--version", "--finish-update"}) {
    fs::remove(record);
    const auto early = test::run_program(ORVANE_BINARY, {option}, env);
    EXPECT_EQ(early.exit_code, option == "--version" ? 0 : 1) << option << early.err;
    EXPECT_FALSE(fs::exists(record)) << option;
  }
}

}  // namespace
}  // namespace orvane::launcher
