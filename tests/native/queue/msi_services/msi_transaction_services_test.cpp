// The queue's installer-package services over the real transaction: a hand-built queue on a
// temporary machine, the msiexec stand-in in the system folder, the runtime installer
// stand-in in a bundle beside the manager, and the golden package as the provided download.
#include "native/queue/msi_transaction_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "native/core/sha256.h"
#include "native/inventory_store/snapshot.h"
#include "native/msi/msi_coordination.h"
#include "native/msi/msi_recovery.h"
#include "native/msi/msi_transaction.h"
#include "native/msi/runtime_bundle.h"
#include "native/queue/operation_queue.h"
#include "native/transaction/msi_steps.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"
#include "platform/authenticode.h"
#include "platform/files.h"
#include "tests/support/webview2/webview2_fixtures.h"
#include "tests/support/msi/msi_tables.h"
#include "tests/support/queue/golden_package.h"
#include "tests/support/queue/trusted_signers.h"
#include "tests/support/test_support.h"

namespace orvane::test::queue_msi {
namespace {

namespace fs = std::filesystem;
namespace tx = orvane::transaction;
namespace om = orvane::msi;
using Word = om::MsiResultWord;
using orvane::queue::OperationQueue;
using orvane::queue::SharedWitness;

class PinnedSource : public release::ReleaseSource {
 public:
  // Reports no release and no cached data, so nothing in these tests waits for or depends on a
  // network.
  release::LatestRelease latest_release(std::string_view, bool) override {
    return {release::ReleaseOutcome::no_release(), release::ReleaseOrigin::Cache};
  }
  tl::expected<release::SelectedRelease, release::SelectedVersionError> recheck_pinned_release(
      const release::VerifiedPackage&) override {
    // A default-built value and not an error, so rechecking the pinned release succeeds.
    return release::SelectedRelease{};
  }
  release::ReleaseOutcome cached_release(std::string_view, bool) override { return release::ReleaseOutcome::no_release(); }
  std::optional<std::int64_t> cached_check_time(std::string_view, bool) override { return std::nullopt; }
  std::optional<std::string> probe_latest_tag(std::string_view) override { return std::nullopt; }
  std::optional<std::int64_t> rate_limited_until() override { return std::nullopt; }
  void save_release_cache() override {}
};

// Hands out one local file for every pin and counts the requests.
class FileProvider : public archive::ArchiveProvider {
 public:
  explicit FileProvider(std::string path) : path_(std::move(path)) {}
  Result<std::string> provide(const release::VerifiedPackage& pin, const CancelCheck&) override {
    // Noted before the answer, so a test can tell which of two providers was asked and for which
    // digest.
    asked.push_back(pin.expected_sha256);
    // The pin is not compared with the file. They agree because install() takes size and digest
    // from the same package.
    return path_;
  }
  std::vector<std::string> asked;

 private:
  std::string path_;
};

// A temporary machine with all that a run needs on disk. The member order matters: root is derived
// from temp and the machine is opened on root, and since members are destroyed in reverse, the
// temporary folder goes last.
struct Bed {
  TempDir temp;
  fs::path root = temp.path() / "windows";
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = root;
    options.user_name = "alice";
    // The runtime bundle is written beside this executable in the constructor, so the two paths
    // have to name the same folder.
    options.executable = root / "drive_c" / "Program Files" / "Orvane" / "orvane.exe";
    return *platform::Machine::open(options);
  }();
  om::WebView2Pins pins = om::shipped_webview2_pins();
  PinnedSource source;
  const std::string package = "C:\\Users\\alice\\Downloads\\belmuth.msi";
  const std::string destination = "C:\\Program Files\\Belmuth";
  const std::string state_path = "C:\\Users\\alice\\AppData\\Local\\Orvane\\state";
  std::vector<std::string> phases_seen;  // "app:phase" of every phase message

  Bed() {
    fs::create_directories(host("C:\\Windows\\System32"));
    fs::create_directories(host("C:\\Windows\\Temp"));
    fs::create_directories(host(package).parent_path());
    fs::create_directories(host(state_path));
    fs::create_directories(host("C:\\Program Files"));
    fs::copy_file(ORVANE_MSIEXEC_STANDIN, host("C:\\Windows\\System32\\msiexec.exe"));
    write_file(host(package), msi::golden_package_bytes());
    webview2::BundleFiles files;
    const auto image = read_file(ORVANE_WEBVIEW2_STANDIN);
    files.installer.assign(image.begin(), image.end());
    // Signing changes the image, so it comes before the bundle is written and before the pins are
    // computed; both have to see the signed bytes.
    files.installer = webview2::signed_image(machine, files.installer, webview2::kMicrosoftSigner);
    const auto manager = root / "drive_c" / "Program Files" / "Orvane";
    webview2::write_bundle(manager, files);
    // A newly written file has no execute permission on POSIX hosts, and the installer could not
    // be started. `add` keeps the permissions it already has.
    fs::permissions(manager / "prerequisites" / "windows-x64" / std::string(om::kInstallerName), fs::perms::owner_exec,
                    fs::perm_options::add);
    // Only the bundle part is replaced; the other pins stay as shipped.
    pins.bundle = webview2::pins_for(files);
  }

  // The wait function does nothing, so pauses inside the services take no real time.
  queue::MsiTransactionServices services() {
    return queue::MsiTransactionServices(machine, std::make_shared<const platform::Registry>(machine), pins,
                                         [](std::chrono::milliseconds) {});
  }

  fs::path host(const std::string& windows) const { return *machine.to_host_path(windows); }
  fs::path in_state(const std::string& name) const { return host(state_path) / name; }
  // Both scenario files are rewritten on each call, so nothing carries over from an earlier one.
  // An empty msiexec text together with the default runtime text is the combination under which
  // the install tests complete.
  void scenario(const std::string& msiexec, const std::string& runtime = "place machine\n") const {
    write_file(root / "msiexec-standin.scenario", msiexec);
    write_file(root / "webview2-installer-standin.scenario", runtime);
  }
  SharedWitness witness(const std::string& path) const {
    return std::make_shared<const tx::DestinationWitness>(
        *tx::capture_destination_witness(machine, path, 512, tx::kUnlimitedWitnessMetadata));
  }

  // The queue as admission leaves it: the lock, the cursor, the state witness and the one
  // reviewed target's witness.
  OperationQueue queue(const om::MsiOperation& op) const {
    OperationQueue q;
    // Captured first, because the exclusion below takes its canonical path from this witness.
    q.state_witness = witness(state_path);
    platform::OpenOptions o;
    o.directory = true;
    auto handle = *platform::open_path(machine, state_path, o);
    // The elements of a braced list are evaluated from left to right: identity and lock are taken
    // from the handle before the last element moves it away. Moving it earlier in the list would
    // leave them an empty handle.
    q.exclusion = transaction::OperationExclusion{*tx::handle_identity(handle), state_path,
                                               q.state_witness->nearest_existing->canonical_path,
                                               *transaction::acquire_operation_lock(handle), std::move(handle)};
    // Read through the handle of the exclusion, after the lock is held, so the cursor describes
    // the inventory as this queue found it.
    q.inventory_cursor = *transaction::read_owned_inventory(q.exclusion->handle);
    planning::ReviewTarget target;
    target.app_id = "belmuth";
    planning::PlanEffect::File folder;
    folder.shape = inventory::InstallShape::Tree;
    folder.scope = inventory::ScopeInput::machine();
    folder.path = destination;
    // The effect shares the operation's own witness, so queue and operation refer to the same
    // capture of the destination.
    target.effects.push_back(planning::ObservedEffect{planning::PlanEffect{folder}, op.root_witness});
    q.review.targets.push_back(target);
    return q;
  }

  om::MsiOperation install() const {
    om::MsiOperation op;
    auto a = msi::golden_asset();
    a.url = "https://github.com/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi";
    // Size and digest are read from the file on disk, so the provided download always matches what
    // the operation expects.
    a.size = fs::file_size(host(package));
    a.expected_sha256 = sha256_hex(read_file(host(package)));
    op.artifact = a;
    op.product_code = msi::golden_recipe().product;
    op.actor = inventory::PrincipalInput::windows_sid("S-1-5-21-0-0-0-1000");
    // The pin repeats the artifact field by field. Both describe one download, so a change to one
    // has to be made in the other.
    release::VerifiedPackage pin;
    pin.repo = a.repo;
    pin.tag = a.tag;
    pin.name = a.name;
    pin.url = a.url;
    pin.size = a.size;
    pin.id = a.asset_id;
    pin.expected_sha256 = a.expected_sha256;
    op.target = pin;
    // Captured at the time of the call: before the first install the folder is missing, while a
    // later install() sees the installed one.
    op.root_witness = witness(destination);
    return op;
  }

  struct Outcome {
    om::MsiTransactionResult result;
    std::optional<std::string> transaction_path;
    std::optional<om::PublishedPendingPointer> pointer;
    std::vector<std::pair<std::string, std::string>> backups;
  };

  Outcome run(queue::MsiTransactionServices& services, OperationQueue& q, om::MsiOperation op,
              archive::ArchiveProvider& fallback) {
    // The run writes its path, pointer and backups into this object while it works, so it has to
    // exist before the run is built and outlive the call.
    Outcome out;
    progress::ProgressSink sink = [this](const progress::ProgressMessage& m) {
      // Messages of other kinds are dropped; tests look only for phases.
      if (const auto* p = std::get_if<progress::ProgressMessage::Phase>(&m.value)) {
        phases_seen.push_back(p->app + ":" + p->phase);
      }
    };
    // The operation is moved in, but the queue and the fallback are the caller's own. That is how
    // a test sees the replaced cursor in its queue afterwards.
    om::MsiRun run{std::move(op), q, fallback, &source, {}, sink, out.transaction_path, out.pointer, &out.backups};
    out.result = services.run_msi_transaction(std::move(run));
    return out;
  }

  std::vector<tx::Step> journal(const std::string& id) const {
    platform::OpenOptions o;
    o.directory = true;
    auto state = *platform::open_path(machine, state_path, o);
    auto file = platform::open_at(state, tx::msi_journal_name(id), platform::OpenOptions{});
    // A missing or unreadable journal gives an empty list, so callers notice it by the step count
    // or the final phase and not by a failure here.
    if (!file) return {};
    auto read = tx::read_msi_journal(std::move(*file));
    return read ? read->records : std::vector<tx::Step>{};
  }

  std::string journal_path(const std::string& id) const { return state_path + "\\" + tx::msi_journal_name(id); }
};

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(MsiTransactionServices, InstallUsesTheQueuesProviderCommitsAndReplacesTheCursor) {
  Bed bed;
  bed.scenario("");
  auto services = bed.services();
  // The operation comes before the queue, which takes the destination witness from it.
  const auto op = bed.install();
  auto q = bed.queue(op);
  auto provider = std::make_shared<FileProvider>(bed.package);
  q.archive_provider = provider;
  // This fallback can only fail, so completion proves that the queue's own provider was used.
  archive::MissingArchiveProvider fallback;
  const auto out = bed.run(services, q, op, fallback);
  ASSERT_EQ(out.result.word, Word::Completed) << out.result.message;
  EXPECT_EQ(provider->asked, std::vector<std::string>{op.artifact.expected_sha256});
  // Committed: the pointer was published (reported) and removed again, no path stays reported.
  ASSERT_TRUE(out.pointer);
  // The path is reported while a transaction is pending and is cleared by the commit, whereas the
  // pointer stays in the outcome as a record of what was published.
  EXPECT_FALSE(out.transaction_path);
  EXPECT_FALSE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
  // The journal can still be read after the commit has removed the pointer file; the id for its
  // name comes from the reported pointer.
  const auto steps = bed.journal(out.pointer->intent.id);
  ASSERT_EQ(steps.size(), 7u);
  EXPECT_EQ(services.validate_msi_journal_sequence(out.pointer->intent, steps), tx::StepPhase::Committed);
  // The queue started without an inventory. After the commit its cursor has to hold the bytes now
  // on disk, or a later comparison with the file would take this run's own record for an outside
  // change.
  ASSERT_TRUE(q.inventory_cursor && q.inventory_cursor->bytes);
  EXPECT_EQ(*q.inventory_cursor->bytes, read_file(bed.in_state("owned-inventory-v1.json")));
  EXPECT_TRUE(contains(bed.phases_seen, "belmuth:runtime"));
  EXPECT_TRUE(contains(bed.phases_seen, "belmuth:committing"));
  // A first install finds no files to replace, so nothing is backed up.
  EXPECT_TRUE(out.backups.empty());
}

TEST(MsiTransactionServices, FallbackProviderAnswersOnlyWithoutTheQueuesOwn) {
  Bed bed;
  bed.scenario("");
  auto services = bed.services();
  const auto op = bed.install();
  {
    // The block releases this queue's lock before the second queue below takes it on the same
    // state folder.
    auto q = bed.queue(op);
    archive::MissingArchiveProvider fallback;
    const auto out = bed.run(services, q, op, fallback);
    EXPECT_EQ(out.result.word, Word::Error);
    EXPECT_EQ(out.result.message, archive::kMissingArchiveProviderText);
    // The download is requested before anything is published, so a provider failure leaves no
    // pending transaction and the same operation can be run again.
    EXPECT_FALSE(out.pointer);
    EXPECT_FALSE(out.transaction_path);
  }
  auto q = bed.queue(op);
  FileProvider fallback(bed.package);
  const auto out = bed.run(services, q, op, fallback);
  EXPECT_EQ(out.result.word, Word::Completed) << out.result.message;
  EXPECT_EQ(fallback.asked.size(), 1u);
}

TEST(MsiTransactionServices, PendingTransactionsKeepTheirJournalPathAndPointer) {
  struct Case {
    const char* what;
    std::string msiexec, runtime;
    Word word;
    std::optional<std::string> message;  // none: any refusal
    // The phase at which the journal is expected to stop.
    tx::StepPhase last;
  };
  // Exit code 3010 is the Windows result for success with a restart required. The runtime is not
  // placed, so the journal ends at its exit and msiexec is not reached. In the second case msiexec
  // has run and exited, and the check of its result fails afterwards.
  const std::vector<Case> cases{
      {"runtime asks for a restart", "", "nothing\nexit 3010\n", Word::RestartRequired, "", tx::StepPhase::RuntimeExit},
      {"msiexec's install does not verify", "display-version 1.0.0\n", "place machine\n", Word::Error, std::nullopt,
       tx::StepPhase::MsiExit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new machine for each case, because both cases leave a pending pointer in the state folder.
    Bed bed;
    bed.scenario(c.msiexec, c.runtime);
    auto services = bed.services();
    const auto op = bed.install();
    auto q = bed.queue(op);
    FileProvider fallback(bed.package);
    const auto out = bed.run(services, q, op, fallback);
    EXPECT_EQ(out.result.word, c.word);
    if (c.message) {
      EXPECT_EQ(out.result.message, *c.message);
    } else {
      EXPECT_NE(out.result.message, "");
    }
    ASSERT_TRUE(out.pointer);
    // Unlike after a commit, the journal path stays reported and the pointer file stays on disk,
    // so that a later probe can find the unfinished transaction.
    EXPECT_EQ(out.transaction_path, bed.journal_path(out.pointer->intent.id));
    EXPECT_TRUE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
    EXPECT_EQ(services.validate_msi_journal_sequence(out.pointer->intent, bed.journal(out.pointer->intent.id)), c.last);
  }
}

TEST(MsiTransactionServices, ProbeAndPointerRemovalActOnTheStateFolder) {
  Bed bed;
  bed.scenario("", "nothing\nexit 3010\n");
  auto services = bed.services();
  const auto op = bed.install();
  std::optional<om::PublishedPendingPointer> pointer;
  {
    auto q = bed.queue(op);
    FileProvider fallback(bed.package);
    // Only the pointer is kept. Queue and provider end with the block, which releases the lock
    // before the state folder is probed.
    pointer = bed.run(services, q, op, fallback).pointer;
  }
  ASSERT_TRUE(pointer);
  const auto state = bed.witness(bed.state_path);
  EXPECT_EQ(services.probe_pending_msi_transaction(*state->nearest_existing, bed.state_path, 0),
            std::string(om::kRestartForRuntimeText));

  // Another intent never passes the sequence rule; a pointer with other evidence stays.
  auto other = pointer->intent;
  // Same steps, different id: the sequence has to belong to the intent it is checked against, not
  // merely be well ordered.
  other.id = std::string(32, 'a');
  const auto steps = bed.journal(pointer->intent.id);
  EXPECT_FALSE(services.validate_msi_journal_sequence(other, steps));
  // Each removal gets a newly opened handle, and the reopening itself uses the true evidence. In
  // the first attempt the altered evidence is therefore the only thing that does not match.
  const auto held = [&] {
    return *tx::reopen_stage_checked(state->nearest_existing->handle, tx::kPendingPointerName, pointer->evidence,
                                     67'108'864);
  };
  auto changed = pointer->evidence;
  // One byte more than the pointer file has is enough for the removal to be refused and the file
  // to stay.
  changed.bytes += 1;
  EXPECT_FALSE(services.remove_msi_pending_pointer(*state->nearest_existing, changed, held()));
  EXPECT_TRUE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
  EXPECT_TRUE(services.remove_msi_pending_pointer(*state->nearest_existing, pointer->evidence, held()));
  EXPECT_FALSE(fs::exists(bed.in_state(std::string(tx::kPendingPointerName))));
  // Removing the pointer alone is enough for the probe to find nothing pending.
  EXPECT_EQ(services.probe_pending_msi_transaction(*state->nearest_existing, bed.state_path, 0), std::nullopt);
}

TEST(MsiTransactionServices, RepairOverAnEditedExecutableReportsItsBackup) {
  Bed bed;
  bed.scenario("");
  auto services = bed.services();
  FileProvider fallback(bed.package);
  {
    // The first install gets its own block, because the repair below needs the lock that this
    // queue holds.
    auto q = bed.queue(bed.install());
    ASSERT_EQ(bed.run(services, q, bed.install(), fallback).result.word, Word::Completed);
  }
  // The repair needs the record that the install wrote, so it is read back from the inventory file
  // and not built by hand.
  const auto snapshot = inventory::decode_inventory(read_file(bed.in_state("owned-inventory-v1.json")));
  ASSERT_TRUE(snapshot && snapshot->records.size() == 1);
  const std::string executable = msi::golden_recipe().executable;
  const fs::path installed = bed.host(bed.destination) / executable;
  std::string edited = read_file(installed);
  // XOR with a nonzero value always changes the byte while the size stays the same, so only a
  // comparison of contents can tell that the file was edited.
  edited.back() = static_cast<char>(edited.back() ^ 0x5a);
  write_file(installed, edited);

  auto op = bed.install();
  op.action = OperationKind::Repair;
  op.recorded = snapshot->records[0];
  // Built after the install, so its cursor already contains the record that the repair refers to.
  auto q = bed.queue(op);
  const auto out = bed.run(services, q, op, fallback);
  ASSERT_EQ(out.result.word, Word::Completed) << out.result.message;
  ASSERT_TRUE(out.pointer);
  // The backup name follows from the transaction id, which is known only once the run has reported
  // its pointer.
  const std::string backup = om::msi_backup_name(out.pointer->intent.id);
  ASSERT_EQ(out.backups.size(), 1u);
  // The pair holds the installed path first and the backup path second, both as Windows paths. The
  // backup has to contain the edited bytes, as the repair has replaced them in the install folder.
  EXPECT_EQ(out.backups[0].first, bed.destination + "\\" + executable);
  EXPECT_EQ(out.backups[0].second, bed.state_path + "\\" + backup);
  EXPECT_EQ(read_file(bed.in_state(backup)), edited);
}

}  // namespace
}  // namespace orvane::test::queue_msi
