// End to end: the stand-in for msiexec, started through platform/process with the
// installer's /i line, installs the golden package on a temporary machine.
#include <gtest/gtest.h>

#include <filesystem>

#include "native/core/sha256.h"
#include "native/msi/msi_guid.h"
#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/native/msi/msi_test_support.h"

namespace orvane::test::msi {
namespace {

using namespace orvane::platform;

struct StandinTest : ::testing::Test {
  TempDir temp;
  // Members are initialised in declaration order, so temp must stay above machine, whose root lies
  // inside it.
  Machine machine = [this] {
    MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    return *Machine::open(options);
  }();
  const std::string msiexec = "C:\\Windows\\System32\\msiexec.exe";
  const std::string package = "C:\\Users\\alice\\Downloads\\belmuth 3.0.7.msi";
  const std::string log = "C:\\Users\\alice\\AppData\\Local\\Orvane\\state\\.orvane-ai-1.msi.log";
  const std::string destination = "C:\\Program Files\\Belmuth";

  void SetUp() override {
    // A golden package that failed to build ends SetUp here, and GoogleTest then skips the test
    // body.
    ASSERT_EQ(MsiWorld::get().golden_error, "");
    // The log's folder is made too, although no file is copied there: the run itself has to write
    // the log into it.
    for (const auto* p : {&msiexec, &package, &log}) {
      std::filesystem::create_directories(machine.to_host_path(*p)->parent_path());
    }
    std::filesystem::copy_file(ORVANE_MSIEXEC_STANDIN, *machine.to_host_path(msiexec));
    std::filesystem::copy_file(MsiWorld::get().golden, *machine.to_host_path(package));
  }

  std::string install_line() const {
    // Only the value of INSTALLDIR is quoted, with the property name outside the quotes. The form
    // matters: the second test quotes name and value together and is refused.
    return "\"" + msiexec + "\" /i " + quote_argument(package) + " /qb /norestart /L*V " + quote_argument(log) +
           " INSTALLDIR=\"" + destination + "\" AUTOLAUNCHAPP=\"\" LAUNCHAPPARGS=\"\" WIXUI_EXITDIALOGOPTIONALCHECKBOX=\"\"";
  }

  std::uint32_t run(const std::string& line) {
    ProcessCommand command;
    command.program = msiexec;
    command.command_line = line;
    auto process = start_process(machine, command);
    EXPECT_TRUE(process.has_value()) << (process ? "" : process.error().message);
    return *process->wait();
  }

  std::string call_log() { return read_file(*machine.to_host_path("C:\\Windows\\Temp\\msiexec-standin.log")); }
};

TEST_F(StandinTest, InstallsWhatThePackageTablesSay) {
  const auto recipe = golden_recipe();
  const std::string line = install_line();
  ASSERT_EQ(run(line), 0u);

  Sha256 digest;
  digest.update(read_file(MsiWorld::get().golden));
  const auto sha = digest.finish_hex();
  // Equality of the whole log shows a single call, with the line unchanged and the digest of the
  // original golden file, so the copy was read intact.
  EXPECT_EQ(call_log(), "line: " + line + "\nsha256: " + sha + "\n");
  EXPECT_EQ(std::filesystem::file_size(*machine.to_host_path(destination + "\\" + recipe.executable)),
            recipe.executable_bytes);
  Registry registry(machine);
  auto uninstall = registry.open_key(RegistryRoot::LocalMachine,
                                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + recipe.product,
                                     RegistryView::View64);
  ASSERT_TRUE(uninstall.has_value());
  EXPECT_EQ(*uninstall->read_string("DisplayVersion"), recipe.version);
  EXPECT_EQ(*uninstall->read_string("DisplayName"), "Belmuth");
  EXPECT_EQ(*uninstall->read_dword("WindowsInstaller"), 1u);
  // The line passes the folder without a closing backslash; the registry holds it with one.
  EXPECT_EQ(*uninstall->read_string("InstallLocation"), destination + "\\");
  auto upgrade = registry.open_key(RegistryRoot::LocalMachine,
                                   "SOFTWARE\\Classes\\Installer\\UpgradeCodes\\" +
                                       *orvane::msi::pack_msi_guid(recipe.upgrade),
                                   RegistryView::View64);
  ASSERT_TRUE(upgrade.has_value());
  // The product is a value name under the upgrade code's key, and both codes are in packed form.
  EXPECT_TRUE(upgrade->query_value(*orvane::msi::pack_msi_guid(recipe.product)).has_value());
  auto app = registry.open_key(RegistryRoot::CurrentUser, "Software\\belmuth\\Belmuth");
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(*app->read_string("InstallDir"), destination + "\\");
  EXPECT_EQ(*app->read_dword("Desktop Shortcut"), 1u);
  EXPECT_NE(read_file(*machine.to_host_path(log)).find("Installation completed successfully."), std::string::npos);
}

TEST_F(StandinTest, RefusesAnyOtherLineAndInstallsNothing) {
  const std::string line = install_line();
  // Each line departs from the accepted one in its own way: an extra switch, another action, or
  // other quoting.
  for (const std::string& other : {
           line + " /passive",
           "\"" + msiexec + "\" /x {3F2504E0-4F89-41D3-9A0C-0305E82C3301} /qb",
           // INSTALLDIR in quotes as a whole is not the installer's form.
           "\"" + msiexec + "\" /i " + quote_argument(package) + " /qb /norestart /L*V " + quote_argument(log) +
               " \"INSTALLDIR=" + destination + "\" AUTOLAUNCHAPP=\"\" LAUNCHAPPARGS=\"\" WIXUI_EXITDIALOGOPTIONALCHECKBOX=\"\"",
       }) {
    EXPECT_EQ(run(other), 1639u) << other;
  }
  EXPECT_FALSE(std::filesystem::exists(*machine.to_host_path(destination)));
  EXPECT_NE(call_log().find("line: " + line + " /passive\n"), std::string::npos);
}

}  // namespace
}  // namespace orvane::test::msi
