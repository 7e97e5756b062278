// The installer-package app through the whole backend: the real review store, review
// preparation, the confirmed-review worker and its queue, the GitHub source and the HTTP
// client against the loopback server serving the golden package, the msiexec stand-in in the
// system folder and the runtime installer stand-in in a bundle beside the manager.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "native/backend/msi_review_services.h"
#include "native/backend/review_execution.h"
#include "native/backend/review_preparation.h"
#include "native/backend/review_store.h"
#include "native/core/sha256.h"
#include "native/inventory_store/snapshot.h"
#include "native/msi/msi_coordination.h"
#include "native/msi/msi_recovery.h"
#include "native/msi/runtime_bundle.h"
#include "native/queue/msi_transaction_services.h"
#include "native/release/machine_cache_io.h"
#include "native/source/github_source.h"
#include "native/transaction/intent.h"
#include "native/transaction/msi_steps.h"
#include "platform/authenticode.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/native/backend/backend_fixture.h"
#include "tests/native/source/source_test_support.h"
// Before the MSI test helpers, whose namespace would hide the subsystem's.
#include "tests/support/webview2/webview2_fixtures.h"
#include "tests/support/msi/msi_tables.h"
#include "tests/support/queue/golden_package.h"
#include "tests/support/queue/trusted_signers.h"
#include "tests/support/test_support.h"

namespace orvane::backend::test {
namespace {

namespace fs = std::filesystem;
namespace tx = orvane::transaction;
using namespace orvane::release::testing;
using E = BackendEvent;
using progress::QueueOutcome;

constexpr std::string_view kRepoName = "quorvale/belmuth";
constexpr std::string_view kTag = "belmuth-3.0.7";
// The release answer and the download route are both built from this name, so they stay in step.
constexpr std::string_view kAssetName = "belmuth-3.0.7-windows-x64.msi";

struct MsiJourney : ::testing::Test {
  orvane::test::TempDir temp;
  // Declaration order matters from here: root is built from temp, machine from root and registry
  // from machine, and members are initialised in the order they are declared.
  fs::path root = temp.path() / "windows";
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = root;
    options.user_name = "alice";
    // SetUp writes the runtime bundle into this same folder, so the two paths must change
    // together.
    options.executable = root / "drive_c" / "Program Files" / "Orvane" / "orvane.exe";
    return *platform::Machine::open(options);
  }();
  std::shared_ptr<const platform::Registry> registry = std::make_shared<const platform::Registry>(machine);
  msi::WebView2Pins pins = msi::shipped_webview2_pins();
  orvane::test::TestServer server;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<planning::ReviewStore> store =
      *planning::new_review_store(planning::kReviewStoreLimits, planning::kActiveReviewCapacity);
  const std::string state_path = "C:\\Users\\alice\\AppData\\Local\\Orvane\\data";
  const std::string destination = "C:\\Program Files\\Belmuth";
  // Empty until the end of SetUp, because its workers need the adjusted pins. Declared after the
  // server and the machine, so it is destroyed before them.
  std::unique_ptr<TestBackend> t;
  // One operation uses two ids: the first takes 1 for its review and 2 for its execution, the next
  // one 3 and 4.
  std::uint64_t next_request = 1;

  void SetUp() override {
    ASSERT_FALSE(orvane::test::msi::golden_package_bytes().empty());
    fs::create_directories(host("C:\\Windows\\System32"));
    fs::create_directories(host("C:\\Windows\\Temp"));
    fs::create_directories(host(state_path));
    fs::create_directories(host("C:\\Users\\alice\\AppData\\Local\\Orvane\\cache"));
    fs::copy_file(ORVANE_MSIEXEC_STANDIN, host("C:\\Windows\\System32\\msiexec.exe"));
    orvane::test::webview2::BundleFiles files;
    const auto image = orvane::test::read_file(ORVANE_WEBVIEW2_STANDIN);
    files.installer.assign(image.begin(), image.end());
    // Signed before the bundle is written and before its pins are computed, so the file on disk
    // and the pins describe the same signed bytes.
    files.installer = orvane::test::webview2::signed_image(machine, files.installer, orvane::test::webview2::kMicrosoftSigner);
    const auto manager = root / "drive_c" / "Program Files" / "Orvane";
    orvane::test::webview2::write_bundle(manager, files);
    // The installer is started as a process, and a file written from bytes has no execute
    // permission of its own. The add option keeps the permissions it already has.
    fs::permissions(manager / "prerequisites" / "windows-x64" / std::string(msi::kInstallerName),
                    fs::perms::owner_exec, fs::perm_options::add);
    // Replaces only the bundle part of the shipped pins. It has to happen before pins goes to the
    // review and execution services below.
    pins.bundle = orvane::test::webview2::pins_for(files);
    // Puts the default scenarios in place; a test that wants another result writes them again
    // before it installs.
    scenario("");

    // The package is pinned by its API digest: a repair's pin, verified against the release
    // reduced to the recorded package, carries no checksum block, and the recheck before use
    // refuses such a pin once the release lists a checksum document.
    const std::string& bytes = orvane::test::msi::golden_package_bytes();
    // Size and digest are computed from the very bytes served below, so the download agrees with
    // what the release announces.
    ReleaseSpec spec{7, std::string(kTag), false, false, {{std::string(kAssetName), 70, bytes.size(), sha256_hex(bytes), ""}}};
    // Served by tag because install() selects its release by tag.
    server.serve(std::string(orvane::test::kApiHost), "/repos/quorvale/belmuth/releases/tags/" + std::string(kTag),
                 orvane::test::Reply{.status = 200, .body = release_json(spec, kRepoName), .content_type = "application/json"});
    const std::string downloads = "/quorvale/belmuth/releases/download/" + std::string(kTag) + "/";
    server.serve(std::string(orvane::test::kWebHost), downloads + std::string(kAssetName),
                 orvane::test::Reply{.body = bytes, .ranges = true});

    auto client = server_client(server, clock);
    auto source = std::make_shared<release::GithubSource>("C:\\Users\\alice\\AppData\\Local\\Orvane\\cache\\releases.json",
                                                          client, release::CacheEntries{},
                                                          release::machine_cache_file_io(machine));
    BackendWorkers workers;
    ReviewPreparationServices review_services{machine};
    // Both MSI parts have to be filled in before review_services is moved into the worker below.
    fill_msi_review_services(review_services, registry, pins);
    review_services.prepare_msi_target = msi_target_preparer(machine);
    fill_review_preparation(workers, std::move(review_services));
    // The callback takes a wait in milliseconds and returns at once, so waiting through it costs
    // the test no real time.
    fill_review_execution(workers, ExecutionServices{machine, std::make_shared<queue::MsiTransactionServices>(
                                                                  machine, registry, pins, [](std::chrono::milliseconds) {})});
    // Inline threads finish the work inside send, which lets the helpers read the events right
    // after it. The system is set to Windows whatever the host is.
    t = std::make_unique<TestBackend>(true, Threads::Inline, std::move(workers), Os::Windows, source,
                                      BackendFolders{state_path, "C:\\Users\\alice\\AppData\\Local\\Orvane\\cache"},
                                      prepared_review_store(store), client);
  }

  // The mapping is dereferenced without a check, so pass only paths the machine can map.
  fs::path host(const std::string& windows) const { return *machine.to_host_path(windows); }
  fs::path in_state(const std::string& name) const { return host(state_path) / name; }
  fs::path executable() const { return host(destination) / orvane::test::msi::golden_recipe().executable; }
  // Tells whether a transaction is still pending: the pointer stays after a required restart and
  // is gone after a completed or failed run.
  bool pointer_exists() const { return fs::exists(in_state(std::string(tx::kPendingPointerName))); }
  // Writes both files on each call, so naming one scenario resets the other to its default:
  // scenario("exit 1603\n") also brings back the runtime installer that registers.
  void scenario(const std::string& msiexec, const std::string& runtime = "place machine\n") const {
    orvane::test::write_file(root / "msiexec-standin.scenario", msiexec);
    orvane::test::write_file(root / "webview2-installer-standin.scenario", runtime);
  }

  // Reviews the command and confirms the review; the one execution answer.
  template <typename Review>
  ExecutionOutcome review_and_execute(Review command) {
    command.request_id = next_request++;
    t->send(std::move(command));
    std::optional<std::string> token;
    for (const auto& e : t->events()) {
      if (const auto* f = e.as<E::ReviewFinished>()) {
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a failed
        // review no token is set and the "no review" error is returned.
        EXPECT_TRUE(f->outcome) << (f->outcome ? "" : errors::request_error_text(f->outcome.error()));
        if (f->outcome) token = f->outcome->review_id;
      }
    }
    if (!token) return tl::make_unexpected(std::string("no review"));
    t->send(BackendCommand::ExecuteReview{*token, next_request++});
    std::optional<ExecutionOutcome> answer;
    for (const auto& e : t->events()) {
      if (const auto* f = e.as<E::ExecutionFinished>()) answer = f->outcome;
    }
    EXPECT_TRUE(answer);
    // An execution that was refused comes back as its own error, so a caller can tell it from the
    // "no answer" text used here.
    return answer ? *answer : tl::make_unexpected(std::string("no answer"));
  }
  // Serves for the first install and for an update alike: the command is the same, and what is
  // already installed makes the difference.
  ExecutionOutcome install() {
    return review_and_execute(
        BackendCommand::ReviewReleaseRequests{{{"belmuth", release::ReleaseSelection::tag(std::string(kTag)), false}}});
  }
  // False asks for a repair and true for an uninstall. Neither names a tag, unlike install().
  ExecutionOutcome maintain(bool uninstall) {
    return review_and_execute(BackendCommand::ReviewAppRequests{{{"belmuth", uninstall}}});
  }

  std::set<std::string> journal_ids() const {
    std::set<std::string> ids;
    for (const auto& e : fs::directory_iterator(host(state_path))) {
      const auto name = e.path().filename().string();
      // The prefix is 11 characters long, so the id is the 32 characters after it: ".orvane-ai-",
      // the id, then ".journal".
      if (name.starts_with(".orvane-ai-") && name.ends_with(".journal")) ids.insert(name.substr(11, 32));
    }
    return ids;
  }
  // The one journal written since `before`.
  std::string new_journal(const std::set<std::string>& before) const {
    // With {a} before and {a, b} now the answer is b. It stays empty if the run wrote no journal.
    std::string found;
    for (const auto& id : journal_ids()) {
      if (!before.contains(id)) {
        EXPECT_EQ(found, "") << "more than one new journal";
        found = id;
      }
    }
    return found;
  }
  // Lists the journal's phase names in record order. A journal that can't be opened or read gives
  // an empty list, so the caller's comparison fails and shows it.
  std::vector<std::string> phases(const std::string& id) const {
    platform::OpenOptions o;
    o.directory = true;
    auto state = *platform::open_path(machine, state_path, o);
    std::vector<std::string> out;
    auto file = platform::open_at(state, tx::msi_journal_name(id), platform::OpenOptions{});
    if (!file) return out;
    auto read = tx::read_msi_journal(std::move(*file));
    if (!read) return out;
    // The phase's numeric value is the index into the name table, so both must keep the same
    // order.
    for (const auto& s : read->records) out.emplace_back(tx::kStepPhaseNames[static_cast<std::size_t>(s.phase())]);
    return out;
  }
  // A missing inventory file counts as no records, while a file that doesn't decode fails the
  // test. An empty answer therefore doesn't tell whether the file exists; inventory_bytes() does.
  std::vector<inventory::RecordInput> owned() const {
    if (!fs::exists(in_state("owned-inventory-v1.json"))) return {};
    auto snapshot = inventory::decode_inventory(orvane::test::read_file(in_state("owned-inventory-v1.json")));
    EXPECT_TRUE(snapshot);
    return snapshot ? snapshot->records : std::vector<inventory::RecordInput>{};
  }
  // The marker keeps a missing file apart from an empty one, so comparing before and after also
  // catches a file that was newly created.
  std::string inventory_bytes() const {
    return fs::exists(in_state("owned-inventory-v1.json")) ? orvane::test::read_file(in_state("owned-inventory-v1.json"))
                                                           : std::string("<absent>");
  }
};

// The one item of an answer, which must be the installer package's.
progress::QueueItemResult only_item(const ExecutionOutcome& outcome) {
  EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error());
  // Guards the index below: an error, or an answer with no item or several, gives a default item
  // for the caller's own checks to judge.
  if (!outcome || outcome->size() != 1) return {};
  EXPECT_EQ((*outcome)[0].app, "belmuth");
  return (*outcome)[0];
}

// The runtime installer has to have exited before msiexec is launched, and publishing comes only
// after msiexec has exited.
const std::vector<std::string> kFullJournal{"Prepared", "RuntimeLaunch", "RuntimeExit", "MsiLaunch",
                                            "MsiExit",  "Publish",       "Committed"};
// The same run without the runtime pair. An uninstall writes this sequence too.
const std::vector<std::string> kJournalWithTheRuntimeThere{"Prepared", "MsiLaunch", "MsiExit", "Publish", "Committed"};

// The four steps build on each other: each starts from the files and the owned record the one
// before it left, so they can't be reordered.
TEST_F(MsiJourney, InstallUpdateRepairAndUninstall) {
  // A fresh install with the runtime absent runs its installer first.
  auto before = journal_ids();
  auto item = only_item(install());
  ASSERT_EQ(item.outcome, QueueOutcome::Completed) << item.message;
  const std::string id = new_journal(before);
  EXPECT_EQ(phases(id), kFullJournal);
  EXPECT_FALSE(pointer_exists());
  EXPECT_FALSE(item.transaction_path);
  EXPECT_TRUE(fs::exists(in_state(msi::msi_log_name(id))));
  auto records = owned();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].app_id, "belmuth");
  // The receipt's file name comes from the record's generation, which ties the two together.
  EXPECT_TRUE(fs::exists(in_state(*tx::receipt_file_name(records[0].generation))));
  ASSERT_TRUE(fs::exists(executable()));
  const std::string log = orvane::test::read_file(host("C:\\Windows\\Temp\\msiexec-standin.log"));
  EXPECT_NE(log.find("sha256: " + sha256_hex(orvane::test::msi::golden_package_bytes())), std::string::npos) << log;

  // An update over an executable the user edited keeps one copy of it, unchanged.
  std::string edited = orvane::test::read_file(executable());
  // XOR with a nonzero value is sure to change the byte, for example 0x00 to 0x5a, while the file
  // keeps its size. Only its content gives the edit away.
  edited.back() = static_cast<char>(edited.back() ^ 0x5a);
  orvane::test::write_file(executable(), edited);
  before = journal_ids();
  item = only_item(install());
  ASSERT_EQ(item.outcome, QueueOutcome::Completed) << item.message;
  const std::string update = new_journal(before);
  EXPECT_EQ(phases(update), kJournalWithTheRuntimeThere);
  // The backup's name is derived from the update's journal id, so the id has to be found first.
  const std::string backup = state_path + "\\" + msi::msi_backup_name(update);
  ASSERT_EQ(item.preserved_prior_files.size(), 1u);
  // The pair holds the original path first and the kept copy second, both as Windows paths.
  EXPECT_EQ(item.preserved_prior_files[0],
            std::make_pair(destination + "\\" + orvane::test::msi::golden_recipe().executable, backup));
  EXPECT_EQ(orvane::test::read_file(host(backup)), edited);
  ASSERT_EQ(owned().size(), 1u);
  // Still one record but with a new generation: the update replaced the record and did not add a
  // second.
  EXPECT_NE(owned()[0].generation, records[0].generation);

  // A repair of the unchanged installation keeps no copy.
  before = journal_ids();
  item = only_item(maintain(false));
  ASSERT_EQ(item.outcome, QueueOutcome::Completed) << item.message;
  EXPECT_EQ(phases(new_journal(before)), kJournalWithTheRuntimeThere);
  EXPECT_TRUE(item.preserved_prior_files.empty());
  EXPECT_EQ(owned().size(), 1u);

  // The uninstall runs msiexec alone and leaves no owned record.
  before = journal_ids();
  item = only_item(maintain(true));
  ASSERT_EQ(item.outcome, QueueOutcome::Completed) << item.message;
  EXPECT_EQ(phases(new_journal(before)), kJournalWithTheRuntimeThere);
  EXPECT_TRUE(owned().empty());
  EXPECT_FALSE(fs::exists(executable()));
  EXPECT_FALSE(pointer_exists());
}

TEST_F(MsiJourney, FailedMsiexecLeavesTheInventoryAndNoPointer) {
  scenario("exit 1603\n");
  // Taken before the run, so the later comparison shows that a failed install neither changes nor
  // creates the inventory.
  const std::string inventory = inventory_bytes();
  auto item = only_item(install());
  EXPECT_EQ(item.outcome, QueueOutcome::Failed);
  EXPECT_EQ(item.message, "Windows Installer returned Failed(1603). The original registration remains.");
  EXPECT_EQ(inventory_bytes(), inventory);
  EXPECT_FALSE(pointer_exists());
  EXPECT_FALSE(item.transaction_path);
}

TEST_F(MsiJourney, ARuntimeRestartHoldsLaterAdmissionsUntilTheRuntimeRegisters) {
  // 3010 is the Windows exit code for success with a restart still required. The runtime is left
  // unregistered, which the next admission depends on.
  scenario("", "nothing\nexit 3010\n");
  const auto before = journal_ids();
  auto item = only_item(install());
  EXPECT_EQ(item.outcome, QueueOutcome::RestartRequired) << item.message;
  const std::string id = new_journal(before);
  // The journal ends at the runtime's exit, with no MsiLaunch. The absent msiexec log below
  // confirms it from the other side.
  EXPECT_EQ(phases(id), (std::vector<std::string>{"Prepared", "RuntimeLaunch", "RuntimeExit"}));
  EXPECT_TRUE(pointer_exists());
  EXPECT_FALSE(fs::exists(host("C:\\Windows\\Temp\\msiexec-standin.log")));

  // Still no runtime: the next admission refuses and changes nothing.
  auto refused = install();
  // The refusal is an error of the whole answer, not a result for one item, so only_item() is not
  // used here.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), msi::kRestartForRuntimeText);
  EXPECT_TRUE(pointer_exists());
  // Still the first run's journal alone: the refused admission opened none of its own.
  EXPECT_EQ(journal_ids().size(), 1u);

  // After the restart the runtime is registered: the admission clears the pointer and the
  // install goes on, now without the runtime installer.
  auto prepared = msi::prepare_runtime_bundle_installer(machine, {}, 512, pins.bundle);
  ASSERT_TRUE(prepared);
  // Has to be written before the installer is started, or it would again register nothing and
  // return 3010.
  scenario("", "place machine\n");
  platform::ProcessCommand command;
  command.program = prepared->installer_path;
  // The program path is quoted so that spaces in it don't split it into several arguments.
  command.command_line = "\"" + prepared->installer_path + "\" /silent /install";
  ASSERT_EQ(*platform::start_process(machine, command)->wait(), 0u);
  // Gives up the prepared installer, and whatever it holds, before the next install prepares its
  // own.
  prepared = {};
  const auto cleared = journal_ids();
  item = only_item(install());
  EXPECT_EQ(item.outcome, QueueOutcome::Completed) << item.message;
  EXPECT_FALSE(pointer_exists());
  // The interrupted journal keeps its three phases. The install goes on under a new journal and
  // doesn't append to the old one.
  EXPECT_EQ(phases(id), (std::vector<std::string>{"Prepared", "RuntimeLaunch", "RuntimeExit"}));
  EXPECT_EQ(phases(new_journal(cleared)), kJournalWithTheRuntimeThere);
  EXPECT_EQ(owned().size(), 1u);
}

}  // namespace
}  // namespace orvane::backend::test
