// Installed-app detection on a machine of the test's own: an owned inventory made from the
// store's fixture, an install manifest in the shared state and uninstall registrations.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "native/backend/detection.h"
#include "native/backend/earlier_install.h"
#include "native/inventory_store/snapshot.h"
#include "platform/account.h"
#include "platform/registry.h"
#include "tests/native/backend/backend_fixture.h"
#include "tests/support/test_support.h"

namespace orvane::backend::test {
namespace {

namespace fs = std::filesystem;
using E = BackendEvent;

// Each test gets a Windows machine rooted in its own temporary folder, and a backend whose
// detection worker is the real detect_installed_apps. A test lays down files, manifest records or
// registry keys, sends RefreshInstalled, then reads the events and the shared state. Workers run
// inline, so the run is over when send returns and no waiting is needed.
struct Detection : ::testing::Test {
  orvane::test::TempDir dir;
  // Members are initialised in declaration order: the machine needs dir's path and services needs
  // the machine, so these three must keep this order.
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  DetectionServices services{machine};
  std::unique_ptr<TestBackend> t;
  // Raised by the stub set in the constructor; it shows how far a run got, 13 after a full one and
  // 0 when the inventory can't be read.
  int kept_reports = 0;

  Detection() {
    services.report_kept_download = [this](const KeptDownloadContext&, const catalog::CatalogApp&, const catalog::BackendSettings&) {
      ++kept_reports;
    };
    BackendWorkers workers;
    // The lambda reads services through this when a job runs. The backend is declared after
    // services and so is destroyed before it.
    workers.detect_installed_apps = [this](DetectionJob job) { detect_installed_apps(std::move(job), services); };
    // The system is fixed to Windows whatever the tests run on, and the folders must match the
    // C:\Data and C:\Cache paths the tests write to.
    t = std::make_unique<TestBackend>(true, Threads::Inline, std::move(workers), Os::Windows, nullptr,
                                      BackendFolders{"C:\\Data", "C:\\Cache"});
  }
  // Maps a Windows path to its place under the temporary root. The result is dereferenced
  // unchecked, so pass only paths the machine can map.
  fs::path host(std::string_view windows) { return *machine.to_host_path(windows); }
  void file(std::string_view windows, std::string bytes = "x") {
    fs::create_directories(host(windows).parent_path());
    orvane::test::write_file(host(windows), bytes);
  }
  // The store's valid fixture, with its lumivar record moved to this account's scope.
  void write_inventory(bool mine = true) {
    // Decoding and re-encoding the fixture lets one record change while the file stays a valid
    // inventory.
    auto snapshot = *inventory::decode_inventory(
        orvane::test::read_file(orvane::test::fixture_path("inventory_store/valid_compact.json")));
    auto& records = snapshot.records;
    if (mine) {
      // The SID is asked of the test machine rather than written out, so the record belongs to the
      // account that detection runs as.
      records[0].scope = inventory::ScopeInput::user(
          inventory::PrincipalInput::windows_sid(*platform::current_account_sid(machine)));
      records[0].integrations.clear();  // machine-wide registrations belong to the machine scope
    }
    file("C:\\Data\\owned-inventory-v1.json", *inventory::encode_inventory(records));
  }
  // Keeps the order of the events and skips other kinds. Tests that run detection twice expect 13
  // states again, not 26, so they rely on t->events() returning only what came since the last
  // call.
  std::vector<E::InstalledState> states() {
    std::vector<E::InstalledState> out;
    for (auto& e : t->events()) {
      if (const auto* s = e.as<E::InstalledState>()) out.push_back(*s);
    }
    return out;
  }
};

TEST_F(Detection, OwnedRecordsOfThisAccountAndHostThenManifestThenRegistry) {
  write_inventory();
  file("C:\\Apps\\strakel\\strakel.exe");
  // The leading v is dropped when the version is parsed: "v2.0.1" is expected below as 2, 0, 1.
  t->shared->manifest.lock()->apps["strakel"] = ManifestRecord{"v2.0.1", PackageKind::PortableZip,
                                                               "C:\\Apps\\strakel\\strakel.exe", {}, {}, false};
  // This executable is never created, so the manifest record doesn't count and vantrel must come
  // from the registry, with 1.10.0 instead of 1.0.0.
  t->shared->manifest.lock()->apps["vantrel"] = ManifestRecord{"1.0.0", PackageKind::PortableZip,
                                                               "C:\\Apps\\gone\\vantrel.exe", {}, {}, false};
  platform::Registry registry(machine);
  auto entry = *registry.create_key(platform::RegistryRoot::LocalMachine,
                                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VantrelSetup",
                                    platform::RegistryView::View64);
  ASSERT_TRUE(entry.set_string("DisplayName", "Vantrel"));
  ASSERT_TRUE(entry.set_string("Publisher", "Stovegarth LLC"));
  ASSERT_TRUE(entry.set_string("DisplayVersion", "1.10.0"));
  ASSERT_TRUE(entry.set_string("InstallLocation", "C:\\Tools\\Vantrel"));
  file("C:\\Tools\\Vantrel\\vantrel.exe");
  (*t->shared->installed.lock())["cobbren"] = InstalledApp{"C:\\old", {}, {}, 0};  // from an earlier run

  // Reading the inventory directly first makes a bad fixture fail here with its own error, not
  // later as a wrong event count.
  const auto owned = owned_installations(services, "C:\\Data", Os::Windows, Arch::X64);
  ASSERT_TRUE(owned) << owned.error();
  t->send(BackendCommand::RefreshInstalled{});
  const auto got = states();
  // Every catalog app gets one state, installed or not, in catalog order.
  ASSERT_EQ(got.size(), 13u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].app, catalog::catalog()[i].id);
  std::map<std::string, std::optional<InstalledApp>> by_app;
  for (const auto& s : got) by_app[s.app] = s.installation;
  // The fixture's other records (machine scope of another app, another system) count for nothing.
  EXPECT_EQ(by_app["lumivar"], (InstalledApp{"C:\\Apps\\lumivar\\App.exe", std::nullopt, Version{1, 2, 0}, 0}));
  EXPECT_EQ(by_app["strakel"], (InstalledApp{"C:\\Apps\\strakel\\strakel.exe", std::nullopt, Version{2, 0, 1}, 0}));
  EXPECT_EQ(by_app["vantrel"], (InstalledApp{"C:\\Tools\\Vantrel\\vantrel.exe", "VantrelSetup", Version{1, 10, 0}, 2}));
  EXPECT_EQ(by_app["tonquin"], std::nullopt);
  EXPECT_EQ(by_app["cobbren"], std::nullopt);
  const auto installed = *t->shared->installed.lock();
  // Only lumivar, strakel and vantrel are kept. The run replaces the map, so the seeded cobbren
  // entry is gone rather than left with its old path.
  EXPECT_EQ(installed.size(), 3u);
  EXPECT_EQ(kept_reports, 13);
  EXPECT_FALSE(t->shared->detection_running.load());
}

TEST_F(Detection, OtherAccountsRecordsAreIgnoredAndNoInventoryIsNoFailure) {
  write_inventory(false);
  t->send(BackendCommand::RefreshInstalled{});
  auto got = states();
  ASSERT_EQ(got.size(), 13u);
  for (const auto& s : got) EXPECT_EQ(s.installation, std::nullopt) << s.app;

  // A missing file counts as no records, so the run still completes, unlike one that is present
  // but cut short.
  fs::remove(host("C:\\Data\\owned-inventory-v1.json"));
  t->send(BackendCommand::RefreshInstalled{});
  EXPECT_EQ(states().size(), 13u);
}

// A cut-short inventory: the run says why and nothing else, so no app is reported as not
// installed over it; the previous state stands, and a later run starts again.
TEST_F(Detection, AnUnreadableInventoryIsReportedAndLeavesThePreviousState) {
  (*t->shared->installed.lock())["lumivar"] = InstalledApp{"C:\\old", {}, {}, 0};
  file("C:\\Data\\owned-inventory-v1.json", R"({"schema_version":1,"records":[)");
  t->send(BackendCommand::RefreshInstalled{});
  const auto events = t->events();
  // A single event proves the inventory is read before any app's state is sent.
  ASSERT_EQ(events.size(), 1u);
  const auto* failed = events[0].as<E::DetectionFailed>();
  ASSERT_TRUE(failed);
  // Only the two ends are compared, because the parser's own wording stands between them.
  EXPECT_THAT(failed->message, ::testing::StartsWith("Owned inventory is invalid JSON: "));
  EXPECT_THAT(failed->message, ::testing::EndsWith(". Preserve it for recovery; do not treat it as empty."));
  EXPECT_EQ(kept_reports, 0);
  EXPECT_EQ(t->shared->installed.lock()->size(), 1u);
  // The running flag has to be cleared on the failure path too.
  EXPECT_FALSE(t->shared->detection_running.load());

  fs::remove(host("C:\\Data\\owned-inventory-v1.json"));
  t->send(BackendCommand::RefreshInstalled{});
  EXPECT_EQ(states().size(), 13u);
}

TEST_F(Detection, RunSweepsStaleDownloadsFirst) {
  file("C:\\Cache\\downloads\\broken.part");
  // The time is set back after the write, since writing would make the file new again.
  fs::last_write_time(host("C:\\Cache\\downloads\\broken.part"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  t->send(BackendCommand::RefreshInstalled{});
  EXPECT_FALSE(fs::exists(host("C:\\Cache\\downloads\\broken.part")));
}

TEST_F(Detection, RegistrationsAreOrderedAndFilteredByPublisher) {
  platform::Registry registry(machine);
  auto add = [&](platform::RegistryRoot root, platform::RegistryView view, std::string key, std::string publisher,
                 std::optional<std::string> version) {
    auto k = *registry.create_key(root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key, view);
    (void)k.set_string("DisplayName", "Lumivar");
    (void)k.set_string("Publisher", publisher);
    // Without a version the value is left out altogether, not written as an empty string.
    if (version) (void)k.set_string("DisplayVersion", *version);
  };
  using R = platform::RegistryRoot;
  using V = platform::RegistryView;
  add(R::LocalMachine, V::View64, "A", "Stovegarth LLC", "1.2.0");
  add(R::LocalMachine, V::View32, "A", "Stovegarth LLC", "9.0.0");  // same subkey: the 64-bit one counts
  add(R::LocalMachine, V::View32, "B", "Stovegarth LLC", "1.10.0");
  add(R::CurrentUser, V::Default, "C", "Stovegarth LLC", std::nullopt);
  // Publishers must match exactly: the trailing space here and the lower case in E are each enough
  // to exclude an entry.
  add(R::CurrentUser, V::Default, "D", "Stovegarth LLC ", "5.0.0");
  add(R::CurrentUser, V::Default, "E", "stovegarth llc", "5.0.0");
  const auto found = scan_registered_installs(machine, *catalog::catalog_entry("lumivar"));
  std::vector<std::string> keys;
  for (const auto& f : found) keys.push_back(f.registry_key);
  // Versions compare as numbers, highest first, so B's 1.10.0 precedes A's 1.2.0, which text order
  // would reverse. Had the 32-bit A with 9.0.0 counted, A would come before B. C, the current
  // user's entry without a version, leads.
  EXPECT_EQ(keys, (std::vector<std::string>{"C", "B", "A"}));
  // Nothing on disk: the catalog name is the location.
  EXPECT_EQ(find_registered_installation(machine, *catalog::catalog_entry("lumivar"), {}),
            (InstalledApp{"Lumivar", "C", std::nullopt, 2}));
}

}  // namespace
}  // namespace orvane::backend::test
