// The executable's start-up as a whole, on a machine of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "instance_peer.h"
#include "tests/support/test_support.h"

extern char** environ;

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
  const std::vector<std::string> env{"ORVANE_MACHINE_ROOT=" + root.string(),
                                     "ORVANE_INSTANCE_PORT=" + std::to_string(testing_support::free_port())};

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

  auto verbose = test::run_program(ORVANE_BINARY, {}, {env[0], env[1], "ORVANE_LOG=info"});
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

// One orvane process running beside the test, its standard error kept in a file.
class Background {
 public:
  Background(const std::vector<std::string>& extra_env, const fs::path& err_file) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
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
  // The exit code once it ended within `limit`; none while it still runs.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Connects and leaves at once until something listens on the port (the listener drops an
// empty request without a word).
bool wait_for_listener(std::uint16_t port) {
  for (int i = 0; i < 500; ++i) {
    if (platform::LoopbackStream::connect(port, std::chrono::milliseconds(100))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(StartupBinary, ASecondStartHandsOverAndANewerBuildTakesOver) {
  test::TempDir temp;
  const auto root = temp.path() / "machine";
  const auto port = testing_support::free_port();
  const std::vector<std::string> env{"ORVANE_MACHINE_ROOT=" + root.string(),
                                     "ORVANE_INSTANCE_PORT=" + std::to_string(port)};
  Background first({env[0], env[1], "ORVANE_LOG=info", "ORVANE_STAY_MS=30000"}, temp.path() / "first.err");
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_for_listener(port));

  auto second = test::run_program(ORVANE_BINARY, {"--hidden"}, env);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.err, "");

  // A take-over needs this user's token: a wrong one only shows the window.
  EXPECT_EQ(testing_support::exchange(port, "orvane:hello 9.0.0 not-the-token"), "orvane:running 0.1.0");
  EXPECT_EQ(first.wait(std::chrono::milliseconds(200)), std::nullopt);
  fs::path token_file;
  for (const auto& user : fs::directory_iterator(root / "drive_c/Users")) {
    if (fs::exists(user.path() / "AppData/Local/Belmuth Launcher/.instance-token")) {
      token_file = user.path() / "AppData/Local/Belmuth Launcher/.instance-token";
    }
  }
  ASSERT_FALSE(token_file.empty());
  EXPECT_EQ(testing_support::exchange(port, "orvane:hello 9.0.0 " + test::read_file(token_file)),
            "orvane:running 0.1.0");
  EXPECT_EQ(first.wait(std::chrono::seconds(10)), 0);

  const auto err = test::read_file(temp.path() / "first.err");
  EXPECT_EQ(count(err, " INFO  orvane] a later start asked for the window, which this build does not have yet\n"), 2u)
      << err;
  EXPECT_EQ(count(err, " INFO  orvane] a newer Orvane asked to take over; quitting\n"), 1u) << err;
}

TEST(StartupBinary, ASquatterOnThePortCannotStopTheStart) {
  test::TempDir temp;
  const auto port = testing_support::free_port();
  testing_support::OnePeer squatter(port, "orvane:running 0.1.0");
  ASSERT_TRUE(squatter.bound());
  auto run = test::run_program(ORVANE_BINARY, {},
                               {"ORVANE_MACHINE_ROOT=" + (temp.path() / "machine").string(),
                                "ORVANE_INSTANCE_PORT=" + std::to_string(port)});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find(" WARN  belmuth_launcher_native::single_instance] the program on the single-instance port "
                         "(127.0.0.1:" + std::to_string(port) + ") didn't prove it is this user's Orvane; starting anyway\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(squatter.request().find("orvane:hello 0.1.0 challenge="), 0u);
}

}  // namespace
}  // namespace orvane::launcher
