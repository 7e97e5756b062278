// The simulated machine starts a Windows program through the program runner its root names.

#include <gtest/gtest.h>

#include "tests/native/backend/launch_test_support.h"
#include "tests/support/pe/pe_builder.h"

namespace orvane::backend::test {
namespace {

TEST_F(Launching, AnInstalledWindowsProgramStartsThroughTheMachinesRunner) {
  const std::filesystem::path host = *machine.to_host_path(kLumivarExe);
  // The bytes form a Windows program image, which Linux can't start without a runner.
  const auto pe = orvane::test::pe::build_pe(std::nullopt).bytes;
  orvane::test::write_file(host, std::string(pe.begin(), pe.end()));
  // With no runner named, the message gives both the program's host path and the file where a
  // runner is expected. 193 is the Windows error code for a bad executable format.
  const auto refused = launch_installed_app(services, lumivar, at(std::string(kLumivarExe)));
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "Couldn't open Lumivar: couldn't start it (" + host.string() +
                          " is a Windows program and no program runner is named in " +
                          (dir.path() / "program-runner.txt").string() + " (os error 193))");

  // The same services are used again, so the runner's name must be read at launch and not once
  // when the machine is opened.
  orvane::test::write_file(dir.path() / "program-runner.txt", ORVANE_PROGRAM_RUNNER_STANDIN);
  EXPECT_EQ(launch_installed_app(services, lumivar, at(std::string(kLumivarExe))), std::nullopt);
  // The runner receives the host path as its argument, but the recorded command line keeps the
  // quoted Windows path. The prefix is the machine's root.
  EXPECT_EQ(orvane::test::read_file(dir.path() / "runner-launches.txt"),
            "launch\narg=" + std::string(ORVANE_PROGRAM_RUNNER_STANDIN) + "\narg=" + host.string() + "\ncwd=" +
                host.parent_path().string() + "\nprefix=" + dir.path().string() + "\nline=\"" +
                std::string(kLumivarExe) + "\"\nend\n");
}

}  // namespace
}  // namespace orvane::backend::test
