#pragma once
// A temporary machine for the MSI transaction: the msiexec stand-in in the system folder, the
// runtime installer stand-in in a bundle beside the manager, a held state directory as the
// queue holds it, and the golden package as the provided download. Shared by the transaction
// tests of both systems.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "native/core/sha256.h"
#include "native/inventory_store/snapshot.h"
#include "native/msi/msi_recovery.h"
#include "native/msi/msi_transaction.h"
#include "native/msi/runtime_bundle.h"
#include "native/transaction/msi_steps.h"
#include "native/transaction/operations_fs.h"
#include "platform/files.h"
// Before the MSI test helpers, whose namespace would hide the subsystem's.
#include "tests/support/webview2/webview2_fixtures.h"
#include "tests/native/msi/msi_test_support.h"

namespace orvane::test::msi {

using namespace ::orvane::msi;

// Knows of no release at all, yet confirms each pinned package it is asked to recheck, so a run
// gets past that check without a network.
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

// The order of the members matters: `root` is built from `temp`, `machine` from `root` and
// `registry` from `machine`. Members are destroyed in reverse, so the lock and the directory
// handle in `exclusion` are released before `temp` goes.
struct Bed {
  TempDir temp;
  std::filesystem::path root = temp.path() / "windows";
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
  std::optional<transaction::OperationExclusion> exclusion;
  // Read through the handle in `exclusion`, so the two are renewed together.
  std::optional<transaction::OwnedInventoryRead> cursor;
  std::function<void(std::string_view)> on_progress;

  Bed() {
    std::filesystem::create_directories(host("C:\\Windows\\System32"));
    std::filesystem::create_directories(host("C:\\Windows\\Temp"));
    std::filesystem::create_directories(host(package).parent_path());
    std::filesystem::create_directories(host(state_path));
    std::filesystem::create_directories(host("C:\\Program Files"));
    std::filesystem::copy_file(ORVANE_MSIEXEC_STANDIN, host("C:\\Windows\\System32\\msiexec.exe"));
    std::filesystem::copy_file(MsiWorld::get().golden, host(package));
    webview2::BundleFiles files;
    const auto image = read_file(ORVANE_WEBVIEW2_STANDIN);
    // Signing comes before write_bundle and pins_for, so the bundle on disk and the pins both
    // describe the signed image.
    files.installer = webview2::signed_image(machine, {image.begin(), image.end()}, webview2::kMicrosoftSigner);
    const auto manager = root / "drive_c" / "Program Files" / "Orvane";
    webview2::write_bundle(manager, files);
    // The installer has to be executable to be started; `add` leaves its other permissions as they
    // are.
    std::filesystem::permissions(manager / "prerequisites" / "windows-x64" / std::string(kInstallerName), std::filesystem::perms::owner_exec,
                    std::filesystem::perm_options::add);
    pins.bundle = webview2::pins_for(files);
    // Last, because it opens the state directory created above.
    hold_state();
  }

  std::filesystem::path host(const std::string& windows) const { return *machine.to_host_path(windows); }
  std::filesystem::path in_state(const std::string& name) const { return host(state_path) / name; }
  // Writes both scenario files on each call, even when only the msiexec one is given.
  void scenario(const std::string& msiexec, const std::string& runtime = "place machine\n") const {
    write_file(root / "msiexec-standin.scenario", msiexec);
    write_file(root / "webview2-installer-standin.scenario", runtime);
  }

  SharedWitness witness(const std::string& path) const {
    return std::make_shared<const orvane::transaction::DestinationWitness>(
        *orvane::transaction::capture_destination_witness(machine, path, 512, orvane::transaction::kUnlimitedWitnessMetadata));
  }

  // Can be called again to take the lock anew and reread the inventory, for example after a test
  // has given up its hold.
  void hold_state() {
    platform::OpenOptions o;
    o.directory = true;
    auto handle = *platform::open_path(machine, state_path, o);
    const auto w = witness(state_path);
    // The earlier lock has to be released first: the new one is acquired before the assignment
    // below would replace the old value.
    exclusion.reset();
    // Braced initializers are evaluated from left to right, so the identity and the lock are taken
    // from `handle` before the last one moves it away.
    exclusion = transaction::OperationExclusion{*orvane::transaction::handle_identity(handle), state_path,
                                             w->nearest_existing->canonical_path,
                                             *transaction::acquire_operation_lock(handle), std::move(handle)};
    cursor = *transaction::read_owned_inventory(exclusion->handle);
  }

  inventory::ArtifactIdentityInput artifact() const {
    auto a = golden_asset();
    a.url = "https://github.com/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi";
    // Size and hash are measured from the download as it is now, so a test that replaces the
    // package before this call gets an artifact that matches it.
    a.size = std::filesystem::file_size(host(package));
    a.expected_sha256 = sha256_hex(read_file(host(package)));
    return a;
  }

  // The pin copies its fields from the artifact, so the two can't disagree. The destination is
  // witnessed at this moment; what happens to the folder between this call and run() is not in the
  // witness.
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

  // The operation is a copy, while `record` stays with the caller, who can look at it after the
  // run. The queue points at this object's own lock and cursor.
  MsiTransactionResult run(MsiOperation op, MsiTransactionRecord& record) {
    MsiQueueHold queue;
    queue.exclusion = &*exclusion;
    queue.state_witness = witness(state_path);
    queue.inventory_cursor = &cursor;
    // Filled by position, so the order must follow the struct's fields. The download callback
    // returns the path of the package already in place, and the one taking milliseconds returns at
    // once, so no run spends time waiting.
    const MsiTransactionHost h{machine,
                               registry,
                               pins,
                               [this](const release::VerifiedPackage&, const CancelCheck&) -> Result<std::string> {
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

  // Opens the journal relative to the held directory and lists the phase names in record order. A
  // journal that is missing or can't be read gives an empty list, so an empty result alone doesn't
  // say which it was.
  std::vector<std::string> phases(const std::string& id) const {
    platform::OpenOptions o;
    auto file = platform::open_at(exclusion->handle, orvane::transaction::msi_journal_name(id), o);
    std::vector<std::string> out;
    if (!file) return out;
    auto read = orvane::transaction::read_msi_journal(std::move(*file));
    if (!read) return out;
    for (const auto& s : read->records) out.emplace_back(orvane::transaction::kStepPhaseNames[static_cast<std::size_t>(s.phase())]);
    return out;
  }

  // Returns the id from the first journal the directory iteration meets, or an empty string
  // without one. That iteration has no fixed order, so the answer is definite only while there is
  // a single journal.
  std::string journal_id() const {
    for (const auto& e : std::filesystem::directory_iterator(host(state_path))) {
      const auto name = e.path().filename().string();
      // Skips the 11 characters in front of the id and takes the 32 of the id itself, the part
      // that phases() turns back into a file name.
      if (name.ends_with(".journal")) return name.substr(11, 32);
    }
    return "";
  }
};

}  // namespace orvane::test::msi
