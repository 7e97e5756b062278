// The executable's start-up as a whole, on a machine of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "console_text.h"
#include "instance_peer.h"
#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;

// These runs have no window system: start-up runs whole, then the window can't be made (exit
// 1). SDL's x11 driver finds no display on Linux, and SDL for Windows has no driver of that name.
const std::vector<std::string> kNoDisplay{"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"};
// Takes the list by value, so the caller's entries stay unchanged and come first.
std::vector<std::string> headless(std::vector<std::string> env) {
  env.insert(env.end(), kNoDisplay.begin(), kNoDisplay.end());
  return env;
}
constexpr std::string_view kNoWindow = " ERROR orvane] couldn't start the window system: ";

// The logs folder of the one profile the machine has.
fs::path logs_folder(const fs::path& root) {
  // The iterator throws if the folder is missing, so a start must have made the machine first. A
  // profile without logs gives an empty path, which the caller has to check.
  for (const auto& user : fs::directory_iterator(root / "drive_c/Users")) {
    const auto logs = user.path() / "AppData/Local/Orvane/logs";
    if (fs::exists(logs)) return logs;
  }
  return {};
}

// Three starts share one machine, and each moves the earlier logs on by one number: the first
// start's record is in belmuth-launcher.log, then in .1.log, then in .2.log.
TEST(StartupBinary, OpensTheLogFileAndReportsTheSelfUpdate) {
  test::TempDir temp;
  const auto root = temp.path() / "machine";
  const auto env = headless({"ORVANE_MACHINE_ROOT=" + root.string(),
                             "ORVANE_INSTANCE_PORT=" + std::to_string(testing_support::free_port())});

  auto first = test::run_program(ORVANE_BINARY, {}, env);
  EXPECT_EQ(first.exit_code, 1) << first.err;
  const auto logs = logs_folder(root);
  // Stops here because an empty path would turn every later file name into one relative to the
  // working directory.
  ASSERT_FALSE(logs.empty());
  // The default filter keeps the start line out; the window's failure is the one record.
  const auto only = test::read_file(logs / "belmuth-launcher.log");
  EXPECT_NE(only.find(kNoWindow), std::string::npos) << only;
  EXPECT_EQ(std::count(only.begin(), only.end(), '\n'), 1) << only;

  // Planted between two starts, in the folder the first one made. The second start must log its
  // text as a warning and then remove it.
  test::write_file(logs / "self-update-error.txt", "the installer said no");
  // Starting hidden still needs the window system, so this run ends with 1 too.
  auto second = test::run_program(ORVANE_BINARY, {"--hidden"}, env);
  EXPECT_EQ(second.exit_code, 1) << second.err;
  const auto log = test::read_file(logs / "belmuth-launcher.log");
  EXPECT_NE(log.find(" WARN  orvane] the last self-update didn't install: the installer said no\n"), std::string::npos)
      << log;
  EXPECT_EQ(second.err, testing_support::console_text(log));  // every record is echoed
  EXPECT_FALSE(fs::exists(logs / "self-update-error.txt"));
  EXPECT_TRUE(fs::exists(logs / "belmuth-launcher.1.log"));

  // A copy, so the wider filter applies to the third start only.
  auto verbose_env = env;
  verbose_env.push_back("ORVANE_LOG=info");
  auto verbose = test::run_program(ORVANE_BINARY, {}, verbose_env);
  EXPECT_EQ(verbose.exit_code, 1);
  // The start line is matched in two pieces because the profile's folder name between them isn't
  // fixed here.
  const auto start_line = test::read_file(logs / "belmuth-launcher.log");
  EXPECT_NE(start_line.find(" INFO  orvane] Belmuth Launcher 0.1.0, log file C:\\Users\\"), std::string::npos)
      << start_line;
  EXPECT_NE(start_line.find("\\AppData\\Local\\Orvane\\logs\\belmuth-launcher.log\n"), std::string::npos);
  EXPECT_NE(test::read_file(logs / "belmuth-launcher.2.log").find(kNoWindow), std::string::npos);
}

// Both runs must end before the machine's folder is made, so neither needs the display settings or
// a port.
TEST(StartupBinary, EarlyExitsTouchNothing) {
  test::TempDir temp;
  const auto root = temp.path() / "machine";
  const std::vector<std::string> env{"ORVANE_MACHINE_ROOT=" + root.string()};
  EXPECT_EQ(test::run_program(ORVANE_BINARY, {"--finish-update"}, env).exit_code, 1);
  EXPECT_EQ(test::run_program(ORVANE_BINARY, {"--version"}, env).exit_code, 0);
  EXPECT_FALSE(fs::exists(root));
}

// The squatter claims to be a running instance but gives no proof. Exit code 1 shows that the
// start went on to the window failure; a hand-over would end with 0.
TEST(StartupBinary, ASquatterOnThePortCannotStopTheStart) {
  test::TempDir temp;
  const auto port = testing_support::free_port();
  testing_support::OnePeer squatter(port, "orvane:running 0.1.0");
  // With the port not held, the start would meet no squatter and the checks below would mean
  // nothing.
  ASSERT_TRUE(squatter.bound());
  auto run = test::run_program(ORVANE_BINARY, {},
                               headless({"ORVANE_MACHINE_ROOT=" + (temp.path() / "machine").string(),
                                         "ORVANE_INSTANCE_PORT=" + std::to_string(port)}));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find(testing_support::console_text(
                " WARN  belmuth_launcher_native::single_instance] the program on the single-instance port (127.0.0.1:" +
                std::to_string(port) + ") didn't prove it is this user's Orvane; starting anyway\n")),
            std::string::npos)
      << run.err;
  // Position 0 means the request begins with this text; the challenge's value is left unchecked.
  EXPECT_EQ(squatter.request().find("orvane:hello 0.1.0 challenge="), 0u);
}

}  // namespace
}  // namespace orvane::launcher
