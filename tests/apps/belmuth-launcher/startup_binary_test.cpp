// The executable's start-up as a whole, on a machine of its own.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;

// The logs folder of the one profile the machine has.
fs::path logs_folder(const fs::path& root) {
  for (const auto& user : fs::directory_iterator(root / "drive_c/Users")) {
    const auto logs = user.path() / "AppData/Local/Orvane/logs";
    if (fs::exists(logs)) return logs;
  }
  return {};
}

TEST(StartupBinary, OpensTheLogFileAndReportsTheSelfUpdate) {
  test::TempDir temp;
  const auto root = temp.path() / "machine";
  const std::vector<std::string> env{"ORVANE_MACHINE_ROOT=" + root.string()};

  auto first = test::run_program(ORVANE_BINARY, {}, env);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  const auto logs = logs_folder(root);
  ASSERT_FALSE(logs.empty());
  // The default filter keeps the start line out.
  EXPECT_EQ(test::read_file(logs / "belmuth-launcher.log"), "");

  test::write_file(logs / "self-update-error.txt", "the installer said no");
  auto second = test::run_program(ORVANE_BINARY, {"--hidden"}, env);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  const auto log = test::read_file(logs / "belmuth-launcher.log");
  EXPECT_NE(log.find(" WARN  orvane] the last self-update didn't install: the installer said no\n"), std::string::npos)
      << log;
  EXPECT_EQ(second.err, log);  // every record is echoed
  EXPECT_FALSE(fs::exists(logs / "self-update-error.txt"));
  EXPECT_TRUE(fs::exists(logs / "belmuth-launcher.1.log"));

  auto verbose = test::run_program(ORVANE_BINARY, {}, {env[0], "ORVANE_LOG=info"});
  EXPECT_EQ(verbose.exit_code, 0);
  const auto start_line = test::read_file(logs / "belmuth-launcher.log");
  EXPECT_NE(start_line.find(" INFO  orvane] Belmuth Launcher 0.1.0, log file C:\\Users\\"), std::string::npos)
      << start_line;
  EXPECT_NE(start_line.find("\\AppData\\Local\\Orvane\\logs\\belmuth-launcher.log\n"), std::string::npos);
  EXPECT_EQ(test::read_file(logs / "belmuth-launcher.2.log"), "");
}

TEST(StartupBinary, EarlyExitsTouchNothing) {
  test::TempDir temp;
  const auto root = temp.path() / "machine";
  const std::vector<std::string> env{"ORVANE_MACHINE_ROOT=" + root.string()};
  EXPECT_EQ(test::run_program(ORVANE_BINARY, {"--finish-update"}, env).exit_code, 1);
  EXPECT_EQ(test::run_program(ORVANE_BINARY, {"--version"}, env).exit_code, 0);
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace orvane::launcher
