#include "tests/native/msi/msi_test_support.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/command_line.h"
#include "platform/process.h"
#include "tests/support/webview2/webview2_fixtures.h"

namespace orvane::test::msi {

#ifdef _WIN32
namespace {
// Windows trusts a signature only under a trusted root: the tests' own is added for this run
// (Wine does not ask). A child of run_case_in_child leaves it to its parent, as its end would
// take the root away.
[[maybe_unused]] const bool kRootTrusted = child_variable("ORVANE_MSI_TEST_ROOT").has_value() ||
                                           webview2::trust_code_signing_root().empty();
}  // namespace
#endif

MsiWorld& MsiWorld::get() {
  static MsiWorld* world = [] {
    auto* w = new MsiWorld{};
    platform::MachineOptions options;
    options.root = w->temp.path() / "windows";
    options.user_name = "alice";
    w->machine = *platform::Machine::open(options);
    // On the machine's drive C:, which has Windows names on both systems (a test machine on
    // Windows names no other folder of the real drive C:).
    w->packages = w->machine->drive_c() / "packages";
    std::filesystem::create_directories(w->packages);
    w->golden = w->packages / "golden.msi";
    w->golden_error = build_with_msibuild(golden_package(), w->golden.string());
    return w;
  }();
  return *world;
}

platform::FileHandle MsiWorld::open(const std::filesystem::path& host) const {
  auto path = machine->to_windows_path(host);
  EXPECT_TRUE(path.has_value());
  auto file = platform::open_path(*machine, *path, platform::OpenOptions{});
  EXPECT_TRUE(file.has_value()) << (file ? "" : file.error().message);
  return std::move(*file);
}

std::filesystem::path MsiWorld::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  auto path = packages / name;
  write_file(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

orvane::Result<orvane::msi::MsiMetadata> MsiWorld::read(const std::vector<std::uint8_t>& bytes,
                                                        const CancelCheck& cancel) const {
  static std::atomic<int> counter{0};
  auto path = write("package-" + std::to_string(counter++) + ".msi", bytes);
  auto file = open(path);
  auto result = orvane::msi::read_msi_metadata(file, cancel);
  file.close();  // the held package is shared for reading alone: Windows deletes no held file
  std::filesystem::remove(path);
  return result;
}

orvane::msi::MsiMetadata MsiWorld::golden_metadata() const {
  EXPECT_EQ(golden_error, "");
  auto file = open(golden);
  auto metadata = orvane::msi::read_msi_metadata(file, {});
  EXPECT_TRUE(metadata.has_value()) << (metadata ? "" : metadata.error().message());
  return metadata ? *metadata : orvane::msi::MsiMetadata{};
}

std::uint32_t run_case_in_child(const platform::Machine& machine, const std::string& test,
                                const std::vector<std::pair<std::string, std::string>>& variables) {
  const auto executable = machine.executable_host_path();
  EXPECT_TRUE(executable.has_value());
  if (!executable) return UINT32_MAX;
  auto program = machine.to_windows_path(*executable);
  if (!program) {
    // A build folder with no name on the test machine (the real drive C: on Windows): a copy
    // on the machine's own drive C:.
    const auto copy = machine.drive_c() / "test-child" / executable->filename();
    std::filesystem::create_directories(copy.parent_path());
    std::error_code ignored;
    std::filesystem::copy_file(*executable, copy, std::filesystem::copy_options::skip_existing, ignored);
    program = machine.to_windows_path(copy);
  }
  EXPECT_TRUE(program.has_value());
  if (!program) return UINT32_MAX;
  platform::ProcessCommand command;
  command.program = *program;
  command.command_line = platform::build_command_line(*program, {"--gtest_filter=" + test, "--gtest_also_run_disabled_tests"});
  command.environment = variables;
  auto child = platform::start_process(machine, command);
  // Wine, on a loaded machine, now and then fails a start with ERROR_INTERNAL_ERROR when its
  // new process is slow to report in; Windows never does. Such a start is tried again.
  constexpr std::uint32_t kInternalError = 1359;
  for (int attempt = 1; !child && child.error().code == kInternalError && attempt < 3; ++attempt) {
    child = platform::start_process(machine, command);
  }
  EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message);
  if (!child) return UINT32_MAX;
  auto code = child->wait();
  EXPECT_TRUE(code.has_value()) << (code ? "" : code.error().message);
  return code ? *code : UINT32_MAX;
}

std::optional<std::string> child_variable(const std::string& name) { return platform::host_environment_variable(name); }

}  // namespace orvane::test::msi
