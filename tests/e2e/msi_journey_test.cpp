// An installer-package app installed and uninstalled from the window, through the stand-in
// installer.

#include <sstream>

#include "apps/belmuth-launcher/single_instance.h"
#include "journey_steps.h"
#include "native/inventory_store/snapshot.h"
#include "native/transaction/intent.h"
#include "native/transaction/msi_steps.h"
#include "native/transaction/receipt.h"
#include "platform/files.h"
#include "platform/loopback.h"

namespace orvane::e2e {
namespace {

namespace tx = orvane::transaction;

constexpr std::string_view kProduct = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
const std::string kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::string(kProduct);
const std::string kProductKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\"
    "0E4052F398F43D14A9C030508EC23310";
const std::string kUpgradeKey = "SOFTWARE\\Classes\\Installer\\UpgradeCodes\\A4F1B8E6D2C3E7B4A915F0C2D8E7B439";

// What the review dialog shows for a first install of belmuth's MSI for all users, with the
// WebView2 runtime registered for the machine and no runtime bundle beside the program.
planning::TargetSummary msi_install(const CodeHost& host, const std::string& runtime) {
  planning::TargetSummary target;
  target.app_id = "belmuth";
  target.tag = "v3.0.7";
  target.package_kind = PackageKind::Msi;
  target.all_users = true;
  target.size = host.fixture("belmuth", "3.0.7").zip.size();
  planning::WebView2Status status;
  status.registered.variant = planning::RegisteredRuntime::Found{runtime, true};
  status.bundle = planning::RuntimeBundleStatus::Missing;
  target.webview2 = planning::WebView2Coverage::status(status);
  target.effects = {{{}, {}, {}, false, 1, planning::EffectCategory::SystemRegistration},
                    {"C:\\Program Files\\Belmuth", {}, {}, false, 1, planning::EffectCategory::ApplicationFiles}};
  target.findings = {planning::PlanFinding::OwnershipUnverified, planning::PlanFinding::RuntimePrerequisitesUnverified,
                     planning::PlanFinding::PermissionsUnverified};
  return target;
}

// The uninstall review of that installation, from the card's menu: nothing to download.
planning::TargetSummary msi_uninstall() {
  planning::TargetSummary target;
  target.app_id = "belmuth";
  target.tag = "v3.0.7";
  target.operation = OperationKind::Uninstall;
  target.package_kind = PackageKind::Msi;
  target.all_users = true;
  target.webview2 = planning::WebView2Coverage::no_package();
  target.effects = {{{}, {}, {}, false, 3, planning::EffectCategory::SystemRegistration},
                    {"C:\\Program Files\\Belmuth", {}, {}, false, 3, planning::EffectCategory::ApplicationFiles}};
  target.findings = {planning::PlanFinding::OwnershipUnverified, planning::PlanFinding::RuntimePrerequisitesUnverified,
                     planning::PlanFinding::PermissionsUnverified, planning::PlanFinding::MaintenanceChecksNeeded,
                     planning::PlanFinding::ProgramFilesUnverified};
  return target;
}

// The registry key as Wine's reg names it.
std::string wine_key(platform::RegistryRoot root, const std::string& key) {
  return (root == platform::RegistryRoot::LocalMachine ? "HKLM\\" : "HKCU\\") + key;
}

// One value of the machine's registry as text; none when the key or the value is missing. In a
// Wine prefix Wine's own reg reads it ("    <name>    REG_SZ    <text>").
std::optional<std::string> registry_text(const Home& home, platform::RegistryRoot root, const std::string& key,
                                         const std::string& name,
                                         platform::RegistryView view = platform::RegistryView::View64) {
  if (on_windows()) {
    const auto listed = home.wine_reg_query(wine_key(root, key), view == platform::RegistryView::View32);
    if (!listed) return std::nullopt;
    std::istringstream lines(*listed);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string head = "    " + name + "    REG_SZ    ";
      if (line.starts_with(head)) return line.substr(head.size());
    }
    return std::nullopt;
  }
  auto machine = platform::Machine::open({.root = home.machine()});
  if (!machine) return std::nullopt;
  auto opened = platform::Registry(*machine).open_key(root, key, view);
  if (!opened) return std::nullopt;
  auto text = opened->read_string(name);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}
bool registry_has(const Home& home, platform::RegistryRoot root, const std::string& key) {
  if (on_windows()) return home.wine_reg_query(wine_key(root, key)).has_value();
  auto machine = platform::Machine::open({.root = home.machine()});
  return machine && platform::Registry(*machine).open_key(root, key, platform::RegistryView::View64).has_value();
}

// The steps an MSI transaction's journal holds, by phase name.
std::vector<std::string> journal_phases(const Home& home, const fs::path& journal) {
  std::vector<std::string> out;
  auto machine = platform::Machine::open({.root = home.machine()});
  if (!machine) return out;
  auto file = platform::open_path(*machine, *machine->to_windows_path(journal), platform::OpenOptions{});
  if (!file) return out;
  auto read = tx::read_msi_journal(std::move(*file));
  if (!read) return out;
  for (const auto& s : read->records) out.emplace_back(tx::kStepPhaseNames[static_cast<std::size_t>(s.phase())]);
  return out;
}

// The state folder's transaction journals, oldest first.
std::vector<fs::path> msi_journals(const fs::path& state) {
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  for (const auto& e : fs::directory_iterator(state)) {
    const auto name = e.path().filename().string();
    if (name.starts_with(".orvane-ai-") && name.ends_with(".journal")) found.emplace_back(e.last_write_time(), e.path());
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> out;
  for (auto& [at, path] : found) out.push_back(path);
  return out;
}

// A file of the state folder that a finished MSI transaction leaves beside what the program
// always keeps there: its journal and installer log.
bool kept_by_design(const std::string& name) {
  static const std::set<std::string> always = {"owned-inventory-v1.json", "releases.json", ".orvane-operation-lock",
                                               "coordination/ai-msi/.orvane-operation-lock"};
  if (always.contains(name)) return true;
  if (name.starts_with("logs/") && name.ends_with(".log") && name.find('/', 5) == std::string::npos) return true;
  const std::string_view prefix = ".orvane-ai-";
  if (!name.starts_with(prefix) || name.size() < prefix.size() + 32) return false;
  const std::string_view id = std::string_view(name).substr(prefix.size(), 32);
  const std::string_view rest = std::string_view(name).substr(prefix.size() + 32);
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }) &&
         (rest == ".journal" || rest == ".msi.log");
}

TEST(Journeys, MsiInstallAndUninstallThroughTheStandInInstaller) {
  ORVANE_E2E_NEEDS_BOX();
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  ASSERT_EQ(host.offer_msi(), "");
  Home home;
  home.add_windows_components();
  add_windows_installer(home);
  const std::string runtime = "120.0.2210.91";
  home.register_webview2_runtime(runtime);
  const catalog::CatalogApp& app = *catalog::catalog_entry("belmuth");
  const fs::path folder = home.machine() / "drive_c/Program Files/Belmuth";
  const fs::path state = home.profile() / "AppData/Local/Orvane";
  const fs::path inventory = state / "owned-inventory-v1.json";
  const auto owned = [&] {
    const auto text = test::read_file_if_there(inventory);
    if (!text) return std::vector<inventory::RecordInput>{};
    auto snapshot = inventory::decode_inventory(*text);
    return snapshot ? snapshot->records : std::vector<inventory::RecordInput>{};
  };
  // Windows' own folder of cached packages (Wine's system folder is "windows").
  const fs::path cached = home.machine() / (on_windows() ? "drive_c/windows/Installer" : "drive_c/Windows/Installer");
  const auto cached_digests = [&] {
    std::set<std::string> out;
    walk_now(cached, [&](const fs::directory_entry& e) {
      std::error_code error;
      if (!e.is_regular_file(error)) return;
      if (const auto bytes = test::read_file_if_there(e.path())) out.insert(sha256_hex(*bytes));
    });
    return out;
  };
  const auto calls = [&] {
    const auto log = home.machine() / "drive_c/Windows/Temp/msiexec-standin.log";
    return test::read_file_if_there(log).value_or("");
  };
  using platform::RegistryRoot;
  const std::string installed_journal[] = {"Prepared", "MsiLaunch", "MsiExit", "Publish", "Committed"};
  const std::vector<std::string> without_runtime_installer(std::begin(installed_journal), std::end(installed_journal));

  Program program(home, "msi");
  const auto window = shown_window();
  ASSERT_TRUE(window) << program.err();
  ASSERT_TRUE(every_app_checked(host, &program));
  WindowProbe probe;
  probe.set_latest("belmuth", "3.0.7");
  const auto install = probe.card_button(app.name, "Install");
  ASSERT_TRUE(install);
  host.server().clear_requests();
  click_both(*window, probe, install);
  keep_picture(*window, "e2e-msi-folder");
  const auto asked_for_checksums = [&] { return !host.requests_to("github.com", "/SHA256SUMS.txt").empty(); };
  click_both(*window, probe, probe.button("Install"), asked_for_checksums);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(test::wait_until(asked_for_checksums))
      << test::never_came("the request for the checksum document", host.requests_text());
  keep_picture(*window, "e2e-msi-review");
  // Once for the review's pin, once more when the prepared package is re-checked against it.
  EXPECT_EQ(host.requests_to("github.com", "quorvale/belmuth/releases/download/v3.0.7/SHA256SUMS.txt").size(), 2u);
  probe.show_review({msi_install(host, runtime)}, true);
  // Wine 8's own msiexec passes `AUTOLAUNCHAPP=""` on as `AUTOLAUNCHAPP=`, and Wine's
  // command-line reader then takes the next word, "LAUNCHAPPARGS=", for its value: the
  // package's LaunchApplication action runs and the install halts with 1627 (docs/e2e.md).
  if (on_windows()) {
    GTEST_SKIP() << "not under Wine 8: its msiexec drops the quotes of AUTOLAUNCHAPP=\"\", so the install halts at "
                    "LaunchApplication with 1627 (docs/e2e.md)";
  }

  // Confirmed: the installer is given the reviewed package, and with the runtime registered
  // no runtime installer runs before it.
  host.server().clear_requests();
  confirm_review(
      *window, probe, "Agree and install", "belmuth", [&] { return fs::exists(folder / "belmuth.exe") && !owned().empty(); },
      "e2e-msi-installed");
  if (HasFatalFailure()) return;
  // The run downloads the package once, through the objects host, and re-reads the release
  // and its checksum document once each to recheck the review's pin.
  EXPECT_EQ(host.requests_to("objects.githubusercontent.com", "/belmuth-3.0.7-windows-x64.msi").size(), 1u);
  EXPECT_EQ(host.requests_to("api.github.com", "/repos/quorvale/belmuth/releases/tags/v3.0.7").size(), 1u);
  EXPECT_EQ(host.requests_to("github.com", "/v3.0.7/SHA256SUMS.txt").size(), 1u);
  EXPECT_EQ(host.server().requests().size(), 4u);
  if (on_windows()) {
    // Wine's msiexec keeps no record of its command; the package it cached is the reviewed one.
    EXPECT_TRUE(cached_digests().contains(host.fixture("belmuth", "3.0.7").sha256));
  } else {
    EXPECT_NE(calls().find("sha256: " + host.fixture("belmuth", "3.0.7").sha256), std::string::npos) << calls();
  }
  ASSERT_EQ(msi_journals(state).size(), 1u);
  EXPECT_EQ(journal_phases(home, msi_journals(state)[0]), without_runtime_installer);
  EXPECT_FALSE(fs::exists(state / tx::kPendingPointerName));
  // The package's one file, its registration for the machine and its rows for the user.
  EXPECT_EQ(fs::file_size(folder / "belmuth.exe"), test::msi::golden_recipe().executable_bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_EQ(registry_text(home, RegistryRoot::LocalMachine, kUninstallKey, "DisplayName"), "Belmuth");
  EXPECT_EQ(registry_text(home, RegistryRoot::LocalMachine, kUninstallKey, "DisplayVersion"), "3.0.7");
  EXPECT_EQ(registry_text(home, RegistryRoot::LocalMachine, kUninstallKey, "InstallLocation"), "C:\\Program Files\\Belmuth\\");
  EXPECT_TRUE(registry_has(home, RegistryRoot::LocalMachine, kUpgradeKey));
  EXPECT_EQ(registry_text(home, RegistryRoot::CurrentUser, "Software\\belmuth\\Belmuth", "InstallDir"),
            "C:\\Program Files\\Belmuth\\");
  // The owned inventory records the package and its product, with the ownership receipt.
  const auto records = owned();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].app_id, "belmuth");
  EXPECT_EQ(records[0].artifact.expected_sha256, host.fixture("belmuth", "3.0.7").sha256);
  ASSERT_TRUE(records[0].installation.as_package());
  EXPECT_EQ(records[0].installation.as_package()->identity, kProduct);
  const std::string receipt = *tx::receipt_file_name(records[0].generation);
  EXPECT_TRUE(fs::exists(state / receipt));

  // The card shows the app installed: Open starts the installed program through the runner.
  probe.set_installed("belmuth", planning::InstalledApp{.location = "C:\\Program Files\\Belmuth\\belmuth.exe",
                                                        .version = ui::app::testing::version("3.0.7")});
  keep_picture(*window, "e2e-msi-card");
  // The stand-in's belmuth.exe is filler of the recorded size; with orvane.exe the package's is
  // the started app, whose record the launch check is still to read (the install does not get
  // this far under Wine 8).
  if (!on_windows()) {
    const auto started = [&] { return home.runner_launches().find("end\n") != std::string::npos; };
    click_both(*window, probe, probe.card_button(app.name, "Open"), started);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(test::wait_until(started)) << test::never_came("the program runner's record of the start", program.err());
    EXPECT_NE(home.runner_launches().find("arg=" + (folder / "belmuth.exe").string() + "\n"), std::string::npos)
        << home.runner_launches();
  }

  // Uninstall from the card's menu: the installer removes the product by its code.
  click_both(*window, probe, probe.with_id("more-belmuth"));
  keep_picture(*window, "e2e-msi-card-menu");
  host.server().clear_requests();
  click_both(*window, probe, probe.find([](const ui::gui::RecordedWidget& w) {
    return w.role == ui::gui::Role::MenuItem && w.label == "Uninstall\u2026";
  }));
  keep_picture(*window, "e2e-msi-uninstall-review");
  probe.show_review({msi_uninstall()}, true);
  confirm_review(
      *window, probe, "Apply", "belmuth", [&] { return !fs::exists(folder / "belmuth.exe") && owned().empty(); },
      "e2e-msi-uninstalled");
  if (HasFatalFailure()) return;
  EXPECT_EQ(host.server().requests().size(), 0u);  // an uninstall asks the service nothing
  if (!on_windows()) {
    EXPECT_NE(calls().find(" /x " + std::string(kProduct) + " "), std::string::npos) << calls();
  }
  const auto journals = msi_journals(state);
  ASSERT_EQ(journals.size(), 2u);
  EXPECT_EQ(journal_phases(home, journals[1]), without_runtime_installer);
  EXPECT_FALSE(fs::exists(state / tx::kPendingPointerName));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(cached_digests().contains(host.fixture("belmuth", "3.0.7").sha256));  // the cached package went with it
  if (!on_windows()) {
    EXPECT_TRUE(fs::is_empty(cached));
  }
  for (const auto& key : {kUninstallKey, kProductKey, kUpgradeKey}) {
    EXPECT_FALSE(registry_has(home, RegistryRoot::LocalMachine, key)) << key;
  }
  EXPECT_FALSE(registry_has(home, RegistryRoot::CurrentUser, "Software\\belmuth\\Belmuth"));
  // The shared runtime stays, registered as it was.
  EXPECT_EQ(registry_text(home, RegistryRoot::LocalMachine, std::string(msi::kWebView2ClientKey), "pv",
                          platform::RegistryView::View32),
            runtime);
  // What stays in the state folder: a finished transaction leaves its journal and installer
  // log, and a receipt is only ever created (one per generation, never removed); then the
  // empty inventory, the release cache, the locks, the log and the empty scratch folders of
  // the package preparation.
  for (const auto& e : fs::recursive_directory_iterator(state)) {
    if (!e.is_regular_file()) continue;
    const auto name = fs::relative(e.path(), state).string();
    EXPECT_TRUE(kept_by_design(name) || name == receipt) << name;
  }
  probe.set_installed("belmuth", std::nullopt);
  keep_picture(*window, "e2e-msi-after-uninstall");
  x.request_close(*window);
  ASSERT_EQ(program.wait(), 0) << program.err();
}

// The Windows program as it ships takes no test switches: started with a machine root and an
// instance port in its environment, as a shell or another program of the user could hand them
// down, it keeps to the real drive C:, the real registry and port 52371, and the installer it
// runs is the system's msiexec, never one planted under the named root. (The Linux program is
// the test bed and takes both, so this journey has a Windows entry alone.)
TEST(WindowsJourneys, TheProgramThatShipsTakesNoTestSwitches) {
  ORVANE_E2E_NEEDS_BOX();
  if (!on_windows()) GTEST_SKIP() << "a journey of the Windows program (ORVANE_E2E_SYSTEM=windows)";
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  ASSERT_EQ(host.offer_msi(), "");
  Home home;
  const std::string runtime = "120.0.2210.91";
  home.register_webview2_runtime(runtime);

  // The named root holds an msiexec.exe that records any start of it beside itself, and the
  // named port is held here: a connection to it waits unanswered, and is seen.
  const fs::path hostile = home.temp.path() / "hostile";
  const fs::path planted = hostile / "drive_c/Windows/System32/msiexec.exe";
  fs::create_directories(planted.parent_path());
  fs::copy_file(windows_run()->started_app(), planted);
  auto held = platform::LoopbackListener::bind(0);
  ASSERT_TRUE(held) << held.error().message;
  std::string hostile_root = "Z:" + hostile.string();
  std::replace(hostile_root.begin(), hostile_root.end(), '/', '\\');
  const std::vector<std::string> switches = {"ORVANE_MACHINE_ROOT=" + hostile_root,
                                             "ORVANE_INSTANCE_PORT=" + std::to_string(held->port())};

  Program program(home, "first", switches);
  const auto window = shown_window();
  ASSERT_TRUE(window) << program.err();
  ASSERT_TRUE(test::wait_until([&] { return host.latest_count() >= 13; })) << program.err();

  // Port 52371 is the program's: it answers a hello there, and a second start with the same
  // variables hands over to it (the window, closed to the tray, shows again) and ends.
  {
    auto stream = platform::LoopbackStream::connect(launcher::kInstancePort, std::chrono::seconds(5));
    ASSERT_TRUE(stream) << stream.error().message;
    ASSERT_TRUE(stream->send_all("orvane:hello 0.1.0"));
    ASSERT_TRUE(stream->shutdown_send());
    ASSERT_TRUE(stream->set_receive_timeout(test::kAnswerLimit));
    std::string reply;
    std::uint8_t buffer[256];
    for (auto got = stream->receive(buffer); got && *got > 0; got = stream->receive(buffer)) {
      reply.append(reinterpret_cast<const char*>(buffer), *got);
    }
    EXPECT_EQ(reply, "orvane:running 0.1.0");
  }
  x.request_close(*window);
  ASSERT_TRUE(test::wait_until([&] { return !x.viewable(*window); }));
  Program second(home, "second", switches);
  EXPECT_EQ(second.wait(test::kAnswerLimit), 0) << second.err();
  EXPECT_TRUE(test::wait_until([&] { return x.viewable(*window); }));
  EXPECT_EQ(x.find("Orvane", window_class()).size(), 1u);
  EXPECT_FALSE(held->accept_ready()) << "a start knocked on the port its environment named";

  // The installer package from the card: the review reads the runtime registered in the real
  // registry, and the confirmed install runs an msiexec to its end (Wine 8's halts with 1627,
  // docs/e2e.md): the system's, since the planted one never records a start.
  const catalog::CatalogApp& app = *catalog::catalog_entry("belmuth");
  const fs::path state = home.profile() / "AppData/Local/Orvane";
  WindowProbe probe;
  probe.set_latest("belmuth", "3.0.7");
  // Each click waits until the window draws its button: on a busy machine the folder dialog
  // is still coming when the card's click has changed the picture.
  click_both(*window, probe, probe.card_button(app.name, "Install"));
  const auto asked_for_checksums = [&] { return !host.requests_to("github.com", "/SHA256SUMS.txt").empty(); };
  click_both(*window, probe, probe.button("Install"), asked_for_checksums);
  if (HasFatalFailure()) return;
  probe.show_review({msi_install(host, runtime)}, true);
  keep_picture(*window, "e2e-switches-review");
  click_both(*window, probe, probe.button("Agree and install"));
  const auto installer_ended = [&] {
    if (!fs::is_directory(state)) return false;
    const auto journals = msi_journals(state);
    if (journals.empty()) return false;
    const auto phases = journal_phases(home, journals.back());
    return std::find(phases.begin(), phases.end(), "MsiExit") != phases.end();
  };
  if (!test::wait_until(installer_ended, std::chrono::seconds(180))) {
    keep_picture(*window, "e2e-switches-not-done");
    FAIL() << "no installer ran to its end: " << program.err();
  }
  keep_picture(*window, "e2e-switches-installer-ended");
  EXPECT_FALSE(fs::exists(planted.string() + ".record")) << "the planted msiexec.exe was started";

  // Nothing of a machine under the named root (a test machine would have made its profile
  // there), the program's files in the real profile, and no sandbox in the real registry.
  std::vector<std::string> under_root;
  for (const auto& e : fs::recursive_directory_iterator(hostile)) {
    under_root.push_back(fs::relative(e.path(), hostile).string());
  }
  std::sort(under_root.begin(), under_root.end());
  EXPECT_EQ(under_root, (std::vector<std::string>{"drive_c", "drive_c/Windows", "drive_c/Windows/System32",
                                                  "drive_c/Windows/System32/msiexec.exe"}));
  EXPECT_TRUE(fs::exists(home.profile() / "AppData/Local/Belmuth Launcher/.instance-token"));
  EXPECT_FALSE(home.wine_reg_query("HKCU\\Software\\Orvane test machines").has_value());

  ASSERT_EQ(close_and_end(*window, program), 0) << program.err();
}

}  // namespace
}  // namespace orvane::e2e
