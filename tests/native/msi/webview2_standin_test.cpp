// End to end with the stand-in runtime installer: the fixture bundle holds it, preparation
// proves and holds the bundle, the installer runs through the platform's process start with
// "/silent /install", and verification then accepts (or refuses) what it installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "native/msi/runtime_bundle.h"
#include "native/msi/webview2_runtime.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"
#include "tests/support/webview2/webview2_fixtures.h"

namespace orvane::msi {
namespace {

namespace fs = std::filesystem;
namespace texts = webview2_texts;

// Members are built in declaration order, and each draws on those above it: root on temp, machine
// on root, registry on machine, context on the last three. Moving one up would hand it an object
// not yet constructed.
struct StandinWorld {
  test::TempDir temp;
  fs::path root = temp.path() / "windows";
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = root;  // the account of the login, as the stand-in sees it
    options.executable = root / "drive_c" / "Program Files" / "Orvane" / "orvane.exe";
    return *platform::Machine::open(options);
  }();
  platform::Registry registry{machine};
  WebView2Pins pins = shipped_webview2_pins();
  WebView2Context context{machine, registry, pins};

  // Lays out a bundle beside the executable named in the machine options. The pins are computed
  // from the same signed files that are written there, so preparation compares the bundle with
  // matching values.
  explicit StandinWorld(const std::string& scenario) {
    test::webview2::BundleFiles files;
    const auto image = test::read_file(ORVANE_WEBVIEW2_STANDIN);
    files.installer =
        test::webview2::signed_image(machine, {image.begin(), image.end()}, test::webview2::kMicrosoftSigner);
    const auto manager = root / "drive_c" / "Program Files" / "Orvane";
    test::webview2::write_bundle(manager, files);
    // Adding the owner's execute bit keeps the other permissions; on a POSIX host the process
    // start fails without it.
    fs::permissions(manager / "prerequisites" / "windows-x64" / kInstallerName, fs::perms::owner_exec,
                    fs::perm_options::add);
    pins.bundle = test::webview2::pins_for(files);
    test::write_file(root / "webview2-installer-standin.scenario", scenario);
  }

  // Proves the bundle and runs its installer as the executor does; its exit code.
  std::uint32_t run_installer(const std::string& arguments = "/silent /install") {
    auto prepared = prepare_runtime_bundle_installer(machine, {}, 512, pins.bundle);
    EXPECT_TRUE(prepared) << prepared.error();
    // 0xFFFFFFFF marks a run without an exit code. No test expects it, so the caller's comparison
    // fails as well.
    if (!prepared) return 0xFFFFFFFF;
    // The recheck comes right before the start, and prepared stays in scope until wait returns, so
    // what it holds is kept while the installer runs.
    EXPECT_TRUE(recheck_runtime_installer(machine, *prepared));
    platform::ProcessCommand command;
    command.program = prepared->installer_path;
    // The path is quoted because of the space in Program Files; unquoted, the command line would
    // split there.
    command.command_line = "\"" + prepared->installer_path + "\" " + arguments;
    auto process = platform::start_process(machine, command);
    EXPECT_TRUE(process) << (process ? "" : process.error().message);
    if (!process) return 0xFFFFFFFF;
    auto code = process->wait();
    EXPECT_TRUE(code);
    return code ? *code : 0xFFFFFFFF;
  }
};

TEST(WebView2Standin, TheInstalledRuntimeVerifiesAndItsHardLinkIsSeenBeforeMsiexec) {
  StandinWorld w("place machine\n");
  auto before = verify_installed_webview2(w.context, 512);
  ASSERT_TRUE(before) << before.error();
  // Absence is a success holding an empty optional, not an error.
  EXPECT_FALSE(before->has_value());

  EXPECT_EQ(w.run_installer(), 0u);
  // The whole log is compared, so a second logged run or a changed argument would fail here. The
  // path keeps its mix of backslashes and forward slashes.
  EXPECT_EQ(test::read_file(w.root / "webview2-installer-standin.log"),
            "\"C:\\Program Files\\Orvane\\prerequisites/windows-x64/MicrosoftEdgeWebView2RuntimeInstallerX64.exe\" "
            "/silent /install\n");
  auto verified = verify_installed_webview2(w.context, 512);
  ASSERT_TRUE(verified) << verified.error();
  ASSERT_TRUE(verified->has_value());
  const auto& runtime = **verified;
  EXPECT_EQ(runtime.version.text(), "156.0.4314.42");
  EXPECT_TRUE(runtime.machine);
  EXPECT_TRUE(recheck_webview2_registration(w.context, runtime));

  const auto exe = w.root / "drive_c" / "Program Files (x86)" / "Microsoft" / "EdgeWebView" / "Application" /
                   "156.0.4314.42" / "msedgewebview2.exe";
  // The second name lies outside the machine root and leaves the installed path and bytes alone;
  // what changes is the file's link count, which the recheck has to notice.
  fs::create_hard_link(exe, w.temp.path() / "second-name.exe");
  EXPECT_EQ(recheck_webview2_registration(w.context, runtime).error().message(), texts::link_count_changed);
}

TEST(WebView2Standin, EachScenarioEndsWithItsCodeAndItsRuntime) {
  struct Case {
    std::string scenario;
    std::uint32_t code;
    std::string outcome;  // "machine", "user", "none" or an error text
  };
  const Case cases[] = {
      {"place user\nexit 3010\n", 3010, "user"},
      {"exit 1641\n", 1641, "machine"},
      {"pv 1.2.3\nexit 1603\n", 1603, std::string(texts::malformed)},
      {"pv 0.0.0.0\nexit 1602\n", 1602, "none"},
      {"nothing\nexit 1618\n", 1618, "none"},
      {"exit no-channel\n", 0, "machine"},
  };
  for (const auto& c : cases) {
    // A new world per case keeps one case's runtime from being found by the next.
    StandinWorld w(c.scenario);
    EXPECT_EQ(w.run_installer(), c.code) << c.scenario;
    auto verified = verify_installed_webview2(w.context, 512);
    if (c.outcome == "none") {
      ASSERT_TRUE(verified) << c.scenario << verified.error();
      EXPECT_FALSE(verified->has_value()) << c.scenario;
    } else if (c.outcome == "machine" || c.outcome == "user") {
      ASSERT_TRUE(verified && verified->has_value()) << c.scenario << (verified ? "" : verified.error().message());
      EXPECT_EQ((*verified)->machine, c.outcome == "machine") << c.scenario;
    } else {
      ASSERT_FALSE(verified) << c.scenario;
      EXPECT_EQ(verified.error().message(), c.outcome) << c.scenario;
    }
  }
  // Without /silent the installer ends with 1639, even when the scenario is empty.
  StandinWorld w("");
  EXPECT_EQ(w.run_installer("/install"), 1639u);
}

}  // namespace
}  // namespace orvane::msi
