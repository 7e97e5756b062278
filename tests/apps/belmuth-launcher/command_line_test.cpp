#include "apps/belmuth-launcher/command_line.h"

#include <gtest/gtest.h>

#include "console_text.h"
#include "instance_peer.h"
#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

TEST(CommandLine, BinaryAnswersItsOptions) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  } cases[] = {
      {{"--version"}, 0, "orvane 0.1.0\n"},
      {{"-V"}, 0, "orvane 0.1.0\n"},
      {{"--hidden", "--version"}, 0, "orvane 0.1.0\n"},
      {{"--version", "--hidden"}, 0, "orvane 0.1.0\n"},
      {{"x", "-V", "y"}, 0, "orvane 0.1.0\n"},
      {{"--finish-update"}, 1, ""},
      {{"--finish-update", "--version"}, 1, ""},
      // Only the first argument counts for --finish-update.
      {{"--version", "--finish-update"}, 0, "orvane 0.1.0\n"},
      // Case-sensitive and whole-argument; unknown arguments are ignored, so these runs go on
      // to the window, which has no display here.
      {{"-v"}, 1, ""},
      {{"--Version"}, 1, ""},
      {{"--version=1"}, 1, ""},
  };
  // A machine of its own, so runs that go on past the options leave the user's files alone.
  test::TempDir machine;
  const std::vector<std::string> env{"ORVANE_MACHINE_ROOT=" + (machine.path() / "root").string(),
                                     "ORVANE_INSTANCE_PORT=" + std::to_string(testing_support::free_port()),
                                     "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"};
  for (const auto& c : cases) {
    const auto result = test::run_program(ORVANE_BINARY, c.args, env);
    EXPECT_EQ(result.exit_code, c.exit_code) << testing::PrintToString(c.args);
    EXPECT_EQ(result.out, testing_support::console_text(c.out)) << testing::PrintToString(c.args);
  }
}

TEST(CommandLine, HiddenFlag) {
  EXPECT_TRUE(read_command_line({"a", "--hidden"}).start_hidden);
  EXPECT_FALSE(read_command_line({"--HIDDEN"}).start_hidden);
  EXPECT_FALSE(read_command_line({}).start_hidden);
  EXPECT_FALSE(wants_finish_update({"x", "--finish-update"}));
  EXPECT_TRUE(wants_finish_update({"--finish-update", "x"}));
}

}  // namespace
}  // namespace orvane::launcher
