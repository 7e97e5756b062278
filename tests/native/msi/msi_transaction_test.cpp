// The MSI transaction end to end on a temporary machine: the msiexec stand-in in the system
// folder, the runtime installer stand-in in a bundle beside the manager, a held state
// directory as the queue holds it, and the golden package as the provided download.
#include "native/msi/msi_transaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "native/core/sha256.h"
#include "native/inventory_store/snapshot.h"
#include "native/msi/msi_recovery.h"
#include "native/msi/runtime_bundle.h"
#include "native/transaction/msi_steps.h"
#include "native/transaction/operations_fs.h"
#include "platform/authenticode.h"
#include "platform/files.h"
#include "platform/process.h"
// Before the MSI test helpers, whose namespace would hide the subsystem's.
#include "tests/support/webview2/webview2_fixtures.h"
#include "tests/native/msi/msi_test_support.h"

namespace orvane::test::msi {
namespace {

using namespace orvane::msi;
namespace tx = orvane::transaction;
namespace fs = std::filesystem;
using Word = MsiResultWord;

class PinnedSource : public release::ReleaseSource {
 public:
  release::LatestRelease latest_release(std::string_view, bool) override {
    return {release::ReleaseOutcome::no_release(), release::ReleaseOrigin::Cache};
  }
  tl::expected<release::SelectedRelease, release::SelectedVersionError> recheck_pinned_release(
      const release::VerifiedPackage&) override {
    return release::SelectedRelease{};
  }
  release::ReleaseOutcome cached_release(std::string_view, bool) override { return release::ReleaseOutcome::no_release(); }
  std::optional<std::int64_t> cached_check_time(std::string_view, bool) override { return std::nullopt; }
  std::optional<std::string> probe_latest_tag(std::string_view) override { return std::nullopt; }
  std::optional<std::int64_t> rate_limited_until() override { return std::nullopt; }
  void save_release_cache() override {}
};

struct Bed {
  TempDir temp;
  fs::path root = temp.path() / "windows";
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = root;
    options.user_name = "alice";
    options.executable = root / "drive_c" / "Program Files" / "Orvane" / "orvane.exe";
    return *platform::Machine::open(options);
  }();
  platform::Registry registry{machine};
  WebView2Pins pins = shipped_webview2_pins();
  PinnedSource source;
  const std::string package = "C:\\Users\\alice\\Downloads\\belmuth.msi";
  const std::string destination = "C:\\Program Files\\Belmuth";
  const std::string state_path = "C:\\Users\\alice\\AppData\\Local\\Orvane\\state";
  std::optional<portable::OperationExclusion> exclusion;
  std::optional<portable::OwnedInventoryRead> cursor;
  std::function<void(std::string_view)> on_progress;

  Bed() {
    fs::create_directories(host("C:\\Windows\\System32"));
    fs::create_directories(host("C:\\Windows\\Temp"));
    fs::create_directories(host(package).parent_path());
    fs::create_directories(host(state_path));
    fs::create_directories(host("C:\\Program Files"));
    fs::copy_file(ORVANE_MSIEXEC_STANDIN, host("C:\\Windows\\System32\\msiexec.exe"));
    fs::copy_file(MsiWorld::get().golden, host(package));
    webview2::BundleFiles files;
    const auto image = read_file(ORVANE_WEBVIEW2_STANDIN);
    files.installer = webview2::signed_image(machine, {image.begin(), image.end()}, webview2::kMicrosoftSigner);
    const auto manager = root / "drive_c" / "Program Files" / "Orvane";
    webview2::write_bundle(manager, files);
    fs::permissions(manager / "prerequisites" / "windows-x64" / std::string(kInstallerName), fs::perms::owner_exec,
                    fs::perm_options::add);
    pins.bundle = webview2::pins_for(files);
    hold_state();
  }

  fs::path host(const std::string& windows) const { return *machine.to_host_path(windows); }
  fs::path in_state(const std::string& name) const { return host(state_path) / name; }
  void scenario(const std::string& msiexec, const std::string& runtime = "place machine\n") const {
    write_file(root / "msiexec-standin.scenario", msiexec);
    write_file(root / "webview2-installer-standin.scenario", runtime);
  }

  SharedWitness witness(const std::string& path) const {
    return std::make_shared<const tx::DestinationWitness>(
        *tx::capture_destination_witness(machine, path, 512, tx::kUnlimitedWitnessMetadata));
  }

  void hold_state() {
    platform::OpenOptions o;
    o.directory = true;
    auto handle = *platform::open_path(machine, state_path, o);
    const auto w = witness(state_path);
    exclusion.reset();
    exclusion = portable::OperationExclusion{*tx::handle_identity(handle), state_path,
                                             w->nearest_existing->canonical_path,
                                             *portable::acquire_operation_lock(handle), std::move(handle)};
    cursor = *portable::read_owned_inventory(exclusion->handle);
  }

  inventory::ArtifactIdentityInput artifact() const {
    auto a = golden_asset();
    a.url = "https://github.com/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi";
    a.size = fs::file_size(host(package));
    a.expected_sha256 = sha256_hex(read_file(host(package)));
    return a;
  }

  MsiOperation install() const {
    MsiOperation op;
    op.artifact = artifact();
    op.product_code = golden_recipe().product;
    op.actor = inventory::PrincipalInput::windows_sid("S-1-5-21-0-0-0-1000");
    release::VerifiedPackage pin;
    pin.repo = op.artifact.repo;
    pin.tag = op.artifact.tag;
    pin.name = op.artifact.name;
    pin.url = op.artifact.url;
    pin.size = op.artifact.size;
    pin.id = op.artifact.asset_id;
    pin.expected_sha256 = op.artifact.expected_sha256;
    op.target = pin;
    op.root_witness = witness(destination);
    return op;
  }

  MsiTransactionResult run(MsiOperation op, MsiTransactionRecord& record) {
    MsiQueueHold queue;
    queue.exclusion = &*exclusion;
    queue.state_witness = witness(state_path);
    queue.inventory_cursor = &cursor;
    const MsiTransactionHost h{machine,
                               registry,
                               pins,
                               [this](const release::VerifiedPackage&, const CancelCheck&) -> MsiResult<std::string> {
                                 return package;
                               },
                               &source,
                               {},
                               [this](std::string_view, std::string_view phase) {
                                 if (on_progress) on_progress(phase);
                               },
                               [](std::chrono::milliseconds) {},
                               {}};
    return run_msi_transaction(op, queue, h, record);
  }

  std::vector<std::string> phases(const std::string& id) const {
    platform::OpenOptions o;
    auto file = platform::open_at(exclusion->handle, tx::msi_journal_name(id), o);
    std::vector<std::string> out;
    if (!file) return out;
    auto read = tx::read_msi_journal(std::move(*file));
    if (!read) return out;
    for (const auto& s : read->records) out.emplace_back(tx::kStepPhaseNames[static_cast<std::size_t>(s.phase())]);
    return out;
  }

  std::string journal_id() const {
    for (const auto& e : fs::directory_iterator(host(state_path))) {
      const auto name = e.path().filename().string();
      if (name.ends_with(".journal")) return name.substr(11, 32);
    }
    return "";
  }
};

template <class T>
std::string error_of(const MsiResult<T>& r) {
  return r ? "" : r.error();
}

TEST(MsiTransaction, FreshInstallRunsTheRuntimeThenMsiexecAndCommits) {
  Bed bed;
  bed.scenario("");
  MsiTransactionRecord record;
  const auto result = bed.run(bed.install(), record);
  ASSERT_EQ(result.word, Word::Completed) << result.message;
  const std::string id = bed.journal_id();
  EXPECT_EQ(bed.phases(id), (std::vector<std::string>{"Prepared", "RuntimeLaunch", "RuntimeExit", "MsiLaunch",
                                                       "MsiExit", "Publish", "Committed"}));
  EXPECT_FALSE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
  EXPECT_TRUE(fs::exists(bed.in_state(msi_log_name(id))));
  EXPECT_FALSE(record.note);
  ASSERT_TRUE(bed.cursor && bed.cursor->bytes);
  auto snapshot = inventory::decode_inventory(*bed.cursor->bytes);
  ASSERT_TRUE(snapshot && snapshot->records.size() == 1);
  EXPECT_TRUE(fs::exists(bed.in_state(*tx::receipt_file_name(snapshot->records[0].generation))));
  const std::string log = read_file(bed.host("C:\\Windows\\Temp\\msiexec-standin.log"));
  EXPECT_NE(log.find("sha256: " + bed.artifact().expected_sha256), std::string::npos) << log;
}

TEST(MsiTransaction, RefusesChangedStateBeforeAnyInstallerRuns) {
  struct Case {
    const char* what;
    std::function<void(Bed&, MsiOperation&)> change;
    std::string error;
  };
  const std::vector<Case> cases{
      {"other account",
       [](Bed&, MsiOperation& op) { op.actor = inventory::PrincipalInput::windows_sid("S-1-5-21-9-9-9-1001"); },
       std::string(kAccountChangedText)},
      {"existing unowned folder",
       [](Bed& b, MsiOperation& op) {
         fs::create_directories(b.host(b.destination));
         op.root_witness = b.witness(b.destination);
       },
       std::string(kUnownedDestinationText)},
      {"other bytes", [](Bed&, MsiOperation& op) { op.artifact.expected_sha256 = std::string(64, 'b'); },
       std::string(kBytesChangedText)},
      {"other product code", [](Bed&, MsiOperation& op) { op.product_code = "{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB}"; },
       std::string(kProductDiffersText)},
      {"repair without receipt", [](Bed&, MsiOperation& op) { op.action = OperationKind::Repair; },
       std::string(tx::kRepairRecipeDiffers)},
      {"no recipe at all", [](Bed&, MsiOperation& op) { op.target.reset(); }, std::string(kOfflineUninstallText)},
      {"package swapped after verification",
       [](Bed& b, MsiOperation&) {
         b.on_progress = [&b](std::string_view phase) {
           if (phase != "runtime") return;
           const auto bytes = read_file(b.host(b.package));
           fs::remove(b.host(b.package));
           write_file(b.host(b.package), bytes);
         };
       },
       std::string(kBytesChangedText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bed bed;
    bed.scenario("");
    auto op = bed.install();
    c.change(bed, op);
    MsiTransactionRecord record;
    const auto result = bed.run(std::move(op), record);
    EXPECT_EQ(result.word, Word::Error);
    EXPECT_EQ(result.message, c.error);
    const auto log = bed.host("C:\\Windows\\Temp\\msiexec-standin.log");
    EXPECT_FALSE(fs::exists(log)) << read_file(log);
  }
}

TEST(MsiTransaction, FailedMsiexecLeavesInventoryAndNoPointer) {
  Bed bed;
  bed.scenario("exit 1603\n");
  MsiTransactionRecord record;
  const auto result = bed.run(bed.install(), record);
  EXPECT_EQ(result.word, Word::Failed);
  EXPECT_EQ(result.message, "Windows Installer returned Failed(1603). The original registration remains.");
  EXPECT_FALSE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
  EXPECT_FALSE(fs::exists(bed.in_state("owned-inventory-v1.json")));
}

TEST(MsiTransaction, RuntimeRestartLeavesThePointerUntilTheRuntimeRegisters) {
  Bed bed;
  bed.scenario("", "nothing\nexit 3010\n");
  MsiTransactionRecord record;
  const auto result = bed.run(bed.install(), record);
  EXPECT_EQ(result.word, Word::RestartRequired) << result.message;
  EXPECT_TRUE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
  EXPECT_FALSE(fs::exists(bed.host("C:\\Windows\\Temp\\msiexec-standin.log")));
  bed.exclusion.reset();
  bed.hold_state();
  const MsiRecoveryHost host{bed.machine, bed.registry, bed.pins, {}};
  const HeldStateDirectory state{bed.exclusion->handle, bed.state_path};
  EXPECT_EQ(error_of(probe_pending_msi_transaction(host, state, 0)), kRestartForRuntimeText);
  // After the restart the runtime is there.
  auto prepared = prepare_runtime_bundle_installer(bed.machine, {}, 512, bed.pins.bundle);
  ASSERT_TRUE(prepared);
  bed.scenario("", "place machine\n");
  platform::ProcessCommand command;
  command.program = prepared->installer_path;
  command.command_line = "\"" + prepared->installer_path + "\" /silent /install";
  ASSERT_EQ(*platform::start_process(bed.machine, command)->wait(), 0u);
  EXPECT_EQ(error_of(probe_pending_msi_transaction(host, state, 0)), "");
  EXPECT_FALSE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
}

}  // namespace
}  // namespace orvane::test::msi
