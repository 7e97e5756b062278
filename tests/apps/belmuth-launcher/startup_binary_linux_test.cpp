// The executable's start-up seen from inside, through a recorder preloaded into it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "apps/belmuth-launcher/single_instance.h"
#include "instance_peer.h"
#include "platform/machine.h"
#include "tests/support/patience.h"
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

// The sanitizer's options with the preloaded module's own (it is loaded ahead of the runtime).
std::string asan_options_for_preload() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" +
         (inherited != nullptr && *inherited != '\0' ? std::string(inherited) + ":" : std::string()) +
         "verify_asan_link_order=0";
}

// A later start hands its request over and ends while its probe threads still work: the
// preloaded module holds "locale-probe" until the exit handlers run (the static objects it
// reads are then destroyed) and slows "discord-detect" as it makes the machine's registry at
// its first use. Rounds of eight first starts at once, each on a new machine: every one ends
// with its code (0 handed over), none with a sanitizer's report, and no temporary file stays.
TEST(StartupBinary, HandOversEndWhileTheirProbesStillWork) {
  for (int round = 0; round < 3; ++round) {
    test::TempDir temp;
    const auto root = temp.path() / "machine";
    auto machine = platform::Machine::open({.root = root});
    ASSERT_TRUE(machine) << machine.error().message;
    InstanceOptions options;
    options.port = testing_support::free_port();
    ASSERT_NE(options.port, 0);
    // This test is the primary, with the same machine and so the same token.
    auto primary = acquire_single_instance(*machine, std::make_shared<ShowHook>(), options);
    ASSERT_TRUE(primary);
    const auto env = without_display({"ORVANE_MACHINE_ROOT=" + root.string(),
                                      "ORVANE_INSTANCE_PORT=" + std::to_string(options.port),
                                      std::string("LD_PRELOAD=") + ORVANE_PROBES_AT_EXIT, asan_options_for_preload()});
    std::vector<std::future<test::ProgramResult>> starts;
    for (int i = 0; i < 8; ++i) {
      starts.push_back(std::async(std::launch::async, [&] {
        return test::run_program(ORVANE_BINARY, {}, env, test::kAnswerLimit);
      }));
    }
    for (auto& start : starts) {
      const auto run = start.get();
      // 0: handed over. 1: on a busy machine the primary's proof came too late, so the start
      // went on alone and its window could not be made; it ends the same way.
      EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1)
          << "round " << round << ": " << run.exit_code << (run.timed_out ? " (killed after the time limit)" : "")
          << ":\n" << run.err;
      EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
    // A crashed start may hang in its report until the time limit: one round shows it.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace orvane::launcher
