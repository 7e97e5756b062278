// Windows starts an installed Windows program itself (CreateProcessW): no runner, whatever a
// machine root's program-runner.txt names.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/native/backend/launch_test_support.h"

namespace orvane::backend::test {
namespace {

using ::testing::ElementsAre;

TEST_F(Launching, AnInstalledWindowsProgramStartsItselfWithoutARunner) {
  const std::string runner = tool("runner.exe");
  orvane::test::write_file(dir.path() / "program-runner.txt", machine.to_host_path(runner)->string());
  EXPECT_EQ(launch_installed_app(services, lumivar, at(std::string(kLumivarExe))), std::nullopt);
  EXPECT_THAT(starts(kLumivarExe),
              ElementsAre(Start{host_folder("C:\\Apps\\Lumivar"), "\"" + std::string(kLumivarExe) + "\"", {}}));
  EXPECT_TRUE(starts(runner).empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "runner-launches.txt"));
}

}  // namespace
}  // namespace orvane::backend::test
