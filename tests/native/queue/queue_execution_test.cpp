// The queue run on a temporary machine: a real state folder with its operation lock and
// inventory cursor, portable items whose executor results are scripted, and the installer
// package item through recorded services, with its pointer and journal written as files.
#include "native/queue/execution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "native/errors/review_errors.h"
#include "native/http/download.h"
#include "native/inventory_store/snapshot.h"
#include "native/msi/msi_coordination.h"
#include "native/planning/context.h"
#include "native/transaction/journal_file.h"
#include "native/transaction/msi_steps.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"
#include "platform/files.h"
#include "tests/support/inventory/record_fixtures.h"
#include "tests/support/queue/recorded_msi_services.h"
#include "tests/support/test_support.h"

namespace orvane::queue {
namespace {

namespace fs = std::filesystem;
namespace tx = transaction;
using progress::ProgressMessage;
using portable::PortableExecution;
using transaction::PortableOperation;
using portable::PortableTransactionResult;
using Kind = PortableTransactionResult::Kind;
using Outcome = progress::QueueOutcome;

// Unwraps a result or throws with the given text, so a failed setup step ends the test there
// instead of dereferencing an empty value. The payload is moved out, which lets move-only handles
// pass through; the result's own error is not shown, so the text has to name the step.
template <class R>
auto must(R&& r, const std::string& what) {
  if (!r) throw std::runtime_error(what);
  // A result with no payload makes the function return void. The check has to be compile-time
  // because dereferencing such a result yields nothing that could be moved or returned.
  if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::move(*r);
}

// Gives the bytes an inventory file holds for these records. Tests compare these bytes with the
// cursor, so the same call both writes the file and states what is expected.
std::string snapshot(std::vector<inventory::RecordInput> records) {
  return must(inventory::encode_inventory(records), "encode");
}

// Flattens a progress message to one line so a whole run can be compared as a list of strings. The
// outcome is printed as its enum number, so reordering the enum changes the expected texts:
// Completed prints 0, RestartRequired 1 and Cancelled 4.
std::string describe(const ProgressMessage& m) {
  struct {
    std::string operator()(const ProgressMessage::Queued& q) const { return "queued " + q.app; }
    std::string operator()(const ProgressMessage::Started& s) const { return "started " + s.app; }
    std::string operator()(const ProgressMessage::Phase& p) const { return "phase " + p.app + " " + p.phase; }
    std::string operator()(const ProgressMessage::Finished& f) const {
      return "finished " + f.result.app + " " + std::to_string(static_cast<int>(f.result.outcome));
    }
  } visit;
  // The visitor has one overload per message kind, so a new kind without an overload stops the
  // build here instead of going missing from the comparisons.
  return std::visit(visit, m.value);
}

// Hands out one fixed path, or what the test scripts.
class ScriptedProvider final : public archive::ArchiveProvider {
 public:
  // While this is empty, the path is built from the pin's name, for example
  // C:\cache\alpha-1.0.0-windows-x64-portable.zip. No file is created there; the scripted executor
  // only records the path.
  std::function<Result<std::string>(const release::VerifiedPackage&)> answer;
  std::vector<std::string> asked;
  Result<std::string> provide(const release::VerifiedPackage& pin, const CancelCheck&) override {
    asked.push_back(pin.name);
    if (answer) return answer(pin);
    return "C:\\cache\\" + pin.name;
  }
};

// A release source in which only the recheck of a pinned release can be scripted. The other
// queries answer that nothing is known, so a test result can depend on the recheck alone.
class RecheckSource final : public release::ReleaseSource {
 public:
  std::function<tl::expected<release::SelectedRelease, release::SelectedVersionError>()> answer;
  int rechecks = 0;
  release::LatestRelease latest_release(std::string_view, bool) override {
    return {release::ReleaseOutcome::no_release(), release::ReleaseOrigin::Cache};
  }
  tl::expected<release::SelectedRelease, release::SelectedVersionError> recheck_pinned_release(
      const release::VerifiedPackage&) override {
    // Counted before the scripted answer is consulted, so a refused recheck counts as well.
    ++rechecks;
    if (answer) return answer();
    // An empty release is still the success branch of the result, which is enough for the pinned
    // item to go on to the executor.
    return release::SelectedRelease{};
  }
  release::ReleaseOutcome cached_release(std::string_view, bool) override { return release::ReleaseOutcome::no_release(); }
  std::optional<std::int64_t> cached_check_time(std::string_view, bool) override { return std::nullopt; }
  std::optional<std::string> probe_latest_tag(std::string_view) override { return std::nullopt; }
  std::optional<std::int64_t> rate_limited_until() override { return std::nullopt; }
  void save_release_cache() override {}
};

// What the scripted executor was handed.
struct SeenExecution {
  std::string app;
  // Empty for an uninstall, which has no pin and so asks for no archive.
  std::optional<std::string> archive;
  // Handles held for the other items and for folders that earlier items created. The total below
  // adds the item's own handles, the witnessed directories and the archive reserve.
  std::uint64_t outside = 0;
  std::uint64_t total = 0;
  // The inventory bytes given to this item as its starting point. Comparing them between items
  // shows whether the cursor moved on after a commit or stayed put after a failure.
  std::optional<std::string> inventory;
  std::size_t inventory_handles = 0;
  std::size_t preserved = 0;
};

using Script = std::function<PortableTransactionResult(PortableExecution&)>;

// Everything one queue run needs, built fresh for each test or table row. Several members are
// lambdas that capture this, so a Bed has to stay where it was constructed. The members are
// initialised in the order they are declared, and the later ones read the earlier ones.
struct Bed {
  orvane::test::TempDir temp;
  // Reads temp while it is being initialised, so temp has to be declared above it; drive in turn
  // depends on the machine.
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    return must(platform::Machine::open(std::move(options)), "machine");
  }();
  fs::path drive = machine.drive_c();
  testing::RecordedMsiServices msi;
  // Keyed by app id. An app with no entry gets the plain successful execution at the end of
  // execute().
  std::map<std::string, Script> scripts;
  std::vector<SeenExecution> seen;
  // The executor service leads back into this Bed, so the queue's portable items end up in
  // execute() and nothing is really installed.
  QueueServices services{machine, msi,
                         [this](const platform::Machine&, PortableExecution e) { return execute(std::move(e)); }};
  std::vector<std::string> messages;
  progress::ProgressSink sink = [this](const ProgressMessage& m) { messages.push_back(describe(m)); };
  // The cancel check below reads this flag at each call, so a script can set it in the middle of a
  // run and the queue sees the request at its next check.
  bool cancelled = false;
  CancelCheck cancel = [this] { return cancelled; };
  std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
  archive::OfflineArchiveProvider offline;
  RecheckSource source;
  std::string initial_inventory = snapshot({});
  SharedWitness state_witness;
  platform::FileHandle state;

  // The order matters: the folders and the inventory file have to exist before the state folder is
  // witnessed and opened, and queue() later reads the cursor from that file.
  Bed() {
    fs::create_directories(drive / "state");
    fs::create_directories(drive / "apps");
    put("state\\owned-inventory-v1.json", initial_inventory);
    state_witness = witness("C:\\state");
    state = open_dir("C:\\state");
  }

  // Takes a path relative to drive C with backslashes, creates the missing parents and writes the
  // bytes. Scripts use it during a run to replace the inventory behind the queue's back.
  void put(const std::string& relative, const std::string& bytes) {
    fs::path path = drive;
    for (const auto& part : split(relative)) path /= part;
    fs::create_directories(path.parent_path());
    orvane::test::write_file(path, bytes);
  }
  // Paths are cut by hand because std::filesystem treats a backslash as a separator only on
  // Windows. Empty parts are kept: the last part is pushed even when it is empty, so "state\"
  // gives "state" and "".
  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
      if (c == '\\') {
        parts.push_back(part);
        part.clear();
      } else {
        part.push_back(c);
      }
    }
    parts.push_back(part);
    return parts;
  }
  // Looks at the real files under the temporary drive and not through the machine, so it shows
  // what is left on disk whatever the queue reported.
  bool exists(const std::string& relative) {
    fs::path path = drive;
    for (const auto& part : split(relative)) path /= part;
    return fs::exists(path);
  }

  // Unlike put() and exists(), this takes a full machine path such as C:\state, which the machine
  // maps into the temporary folder.
  platform::FileHandle open_dir(const std::string& path) {
    platform::OpenOptions o;
    o.directory = true;
    return must(platform::open_path(machine, path, o), "open " + path);
  }
  platform::FileHandle open_file(const std::string& path) {
    return must(platform::open_path(machine, path, platform::OpenOptions{}), "open " + path);
  }

  // The path need not exist yet: installs witness C:\apps\alpha before anything has created it.
  // The witness is shared and const so that one capture can serve the queue, its operations and a
  // review effect.
  SharedWitness witness(const std::string& path) {
    return std::make_shared<const tx::DestinationWitness>(
        must(tx::capture_and_recheck_destination(machine, path), "witness " + path));
  }

  // The queue as admission leaves it: the state folder locked and held, the cursor read.
  OperationQueue queue() {
    // Opens its own handle to the state folder instead of lending out the Bed's, because the
    // exclusion is moved into the queue and goes away with it. The lock is taken before the cursor
    // is read, so the cursor describes the inventory as it stood under the lock.
    OperationQueue q;
    transaction::OperationExclusion exclusion;
    exclusion.handle = open_dir("C:\\state");
    exclusion.lock = must(transaction::acquire_operation_lock(exclusion.handle), "lock");
    exclusion.identity = must(tx::handle_identity(exclusion.handle), "state identity");
    exclusion.path = "C:\\state";
    // Taken from the witness captured in the constructor, so the exclusion and the queue's state
    // witness name the same folder. The cleanup test breaks that agreement on purpose.
    exclusion.canonical_path = state_witness->nearest_existing->canonical_path;
    q.inventory_cursor = must(transaction::read_owned_inventory(exclusion.handle), "cursor");
    q.exclusion = std::move(exclusion);
    q.state_witness = state_witness;
    q.archive_provider = provider;
    return q;
  }

  // An uninstall (no pin) or an install of the app's pinned portable archive.
  PortableOperation operation(const std::string& app, bool pinned) {
    PortableOperation op;
    op.app_id = app;
    op.action = pinned ? TransactionAction::Install : TransactionAction::Uninstall;
    // The pin is what sends an item through the archive provider and the release recheck. Tests
    // that exercise either one have to pass true here.
    if (pinned) {
      release::VerifiedPackage pin;
      pin.repo = "quorvale/" + app;
      pin.tag = "v1.0.0";
      pin.name = app + "-1.0.0-windows-x64-portable.zip";
      pin.size = 10;
      // Has the form of a SHA-256 digest, 64 hex digits. No archive is read in these tests, so no
      // content has to match it.
      pin.expected_sha256 = std::string(64, 'a');
      op.artifact = pin;
    }
    op.state_witness = state_witness;
    // Captured at the time of the call, so files a test wants in the app's folder have to be put
    // there first, as is done for beta.
    op.destination_witness = witness("C:\\apps\\" + app);
    return op;
  }

  // Stands in for the portable executor. The call is recorded before any script runs, so seen
  // counts attempts, including those that fail, and an empty list proves that the executor was not
  // reached.
  PortableTransactionResult execute(PortableExecution e) {
    SeenExecution s{e.operation.app_id, e.archive, e.outside_handles, e.total_handles,
                    e.operation.inventory_bytes_at_review, e.operation.inventory_handles.size(),
                    e.preserved_witnesses.size()};
    seen.push_back(s);
    // The script gets the execution itself and not a copy, so a transaction path it sets is
    // visible to the queue afterwards.
    if (auto script = scripts.find(e.operation.app_id); script != scripts.end()) return script->second(e);
    e.status(e.operation.app_id, "staged");
    PortableTransactionResult result;
    result.kind = Kind::Completed;
    // A completed item has to hand back the inventory as it now stands, since that becomes the
    // next item's cursor. It is read through the exclusion's handle, the folder the queue holds
    // locked.
    result.inventory = must(transaction::read_owned_inventory(e.exclusion.handle), "inventory");
    return result;
  }

  // Consumes the queue, so each run needs a new one. A null source means that no release recheck
  // is possible. With no fallback given, the offline provider steps in when the queue has no
  // provider of its own.
  std::vector<progress::QueueItemResult> run(OperationQueue q, release::ReleaseSource* with_source,
                                   archive::ArchiveProvider* fallback = nullptr) {
    return execute_operation_queue(services, std::move(q), fallback ? *fallback : offline, with_source, cancel, sink);
  }

  std::vector<Outcome> outcomes(const std::vector<progress::QueueItemResult>& results) {
    std::vector<Outcome> out;
    for (const auto& r : results) out.push_back(r.outcome);
    return out;
  }
};

// Carries no inventory, so the queue gets no proof of what the state now holds. That is what makes
// later items Blocked, in contrast to a Failed result that brings its inventory back.
PortableTransactionResult error_result(std::string message) {
  PortableTransactionResult r;
  r.kind = Kind::Error;
  r.message = std::move(message);
  return r;
}

// Runs an install, an uninstall and the installer package in one queue. The inventory alpha writes
// has to reach both beta and the package, and the handle counts have to shift as items finish.
TEST(QueueExecution, RunsEachItemInOrderAndPassesTheCursorOn) {
  Bed bed;
  fs::create_directories(bed.drive / "data");
  bed.put("apps\\beta\\beta.exe", "exe");
  bed.put("apps\\beta\\beta.dll", "dll");
  OperationQueue q = bed.queue();
  q.portable_operations.push_back(bed.operation("alpha", true));
  PortableOperation beta = bed.operation("beta", false);
  // These two files and the folder below count as outside handles while alpha runs, and as beta's
  // own once its turn comes.
  beta.held_program_files.push_back(bed.open_file("C:\\apps\\beta\\beta.exe"));
  beta.held_program_files.push_back(bed.open_file("C:\\apps\\beta\\beta.dll"));
  beta.held_parent_directories.push_back(bed.open_dir("C:\\apps\\beta"));
  q.portable_operations.push_back(std::move(beta));
  q.msi_operation = msi::MsiOperation{};
  q.preserved_witnesses.push_back(bed.witness("C:\\data"));
  // A review effect on the state folder's own witness counts its directories once.
  planning::ReviewTarget target;
  planning::PlanEffect::File file{inventory::InstallShape::SingleFile, inventory::fixtures::machine_scope()};
  file.path = "C:\\state\\notes.txt";
  target.effects.push_back(planning::ObservedEffect{planning::PlanEffect{file}, bed.state_witness});
  q.review.targets.push_back(target);
  q.archive_handle_reserve = 7;

  const std::string written = snapshot({inventory::fixtures::portable_record()});
  // Acts out a commit: it writes a new inventory to disk and returns it freshly read, so the bytes
  // and the handle passed on belong to the new file.
  bed.scripts["alpha"] = [&](PortableExecution& e) {
    e.status("alpha", "committing");
    // Left set on purpose. After a completed item the path must not show up in its result, since
    // there is nothing to recover.
    e.transaction_path_slot = "C:\\apps\\alpha\\.orvane-transaction-1";
    bed.put("state\\owned-inventory-v1.json", written);
    fs::create_directories(bed.drive / "apps" / "alpha");
    PortableTransactionResult r;
    r.kind = Kind::Completed;
    r.inventory = must(transaction::read_owned_inventory(e.exclusion.handle), "inventory");
    // The queue goes on holding this folder after alpha ends. It is the single outside handle beta
    // sees and the one created directory the installer package sees.
    r.created_directories.push_back(std::make_shared<const tx::HeldDirectory>(
        must(tx::open_held_directory(bed.machine, "C:\\apps\\alpha"), "created")));
    r.preserved_prior_files = {{"C:\\apps\\alpha\\alpha.exe", "C:\\apps\\alpha\\.orvane-transaction-1\\b0"}};
    return r;
  };
  std::optional<std::string> msi_cursor;
  std::size_t msi_created = 0;
  // Copies what it needs out of the run while the callback is active, so the checks after the
  // queue has finished do not depend on the run object.
  bed.msi.run = [&](msi::MsiRun& run) {
    msi_cursor = run.queue.inventory_cursor ? run.queue.inventory_cursor->bytes : std::nullopt;
    msi_created = run.queue.created_directories.size();
    run.progress(ProgressMessage{ProgressMessage::Phase{"belmuth", "native-wait"}});
    return msi::MsiTransactionResult{msi::MsiResultWord::RestartRequired, ""};
  };

  const auto results = bed.run(std::move(q), &bed.source);

  EXPECT_EQ(bed.outcomes(results), (std::vector{Outcome::Completed, Outcome::Completed, Outcome::RestartRequired}));
  EXPECT_EQ(results[0].app, "alpha");
  EXPECT_EQ(results[0].transaction_path, std::nullopt);
  EXPECT_EQ(results[0].preserved_prior_files.size(), 1u);
  EXPECT_EQ(results[2].app, "belmuth");
  EXPECT_EQ(bed.messages,
            (std::vector<std::string>{"queued alpha", "queued beta", "queued belmuth", "started alpha",
                                      "phase alpha committing", "finished alpha 0", "started beta", "phase beta staged",
                                      "finished beta 0", "started belmuth", "phase belmuth native-wait",
                                      "finished belmuth 1"}));
  ASSERT_EQ(bed.seen.size(), 2u);
  EXPECT_EQ(bed.seen[0].archive, "C:\\cache\\alpha-1.0.0-windows-x64-portable.zip");
  EXPECT_EQ(bed.seen[0].inventory, bed.initial_inventory);
  // Outside: beta's 2 files and 1 folder; total adds alpha's cursor handle, 4 witnessed
  // directories (C:\ and C:\state, C:\ and C:\data) and the archive reserve.
  EXPECT_EQ(bed.seen[0].outside, 3u);
  // 3 + 1 + 4 + 7 = 15.
  EXPECT_EQ(bed.seen[0].total, 3u + 1 + 4 + 7);
  EXPECT_EQ(bed.seen[0].preserved, 1u);
  EXPECT_EQ(bed.seen[1].archive, std::nullopt);
  EXPECT_EQ(bed.seen[1].inventory, written);
  EXPECT_EQ(bed.seen[1].inventory_handles, 1u);
  EXPECT_EQ(bed.seen[1].outside, 1u);  // the folder alpha created
  // Beta's 3 handles now count as its own and no longer as outside, so the sum is 1 + 3 + 1 + 4 +
  // 7 = 16.
  EXPECT_EQ(bed.seen[1].total, 1u + 3 + 1 + 4 + 7);
  EXPECT_EQ(msi_cursor, written);
  EXPECT_EQ(msi_created, 1u);
  // Only alpha has a pin; the uninstall and the installer package cause no recheck.
  EXPECT_EQ(bed.source.rechecks, 1);
}

// An empty queue gives neither results nor messages. With only the installer package present, the
// queue reports that one item and completes without a release source.
TEST(QueueExecution, EmptyQueuesReportOnlyWhatTheyHold) {
  Bed bed;
  EXPECT_TRUE(bed.run(bed.queue(), &bed.source).empty());
  EXPECT_TRUE(bed.messages.empty());

  OperationQueue q = bed.queue();
  q.msi_operation = msi::MsiOperation{};
  bed.msi.run = [](msi::MsiRun&) { return msi::MsiTransactionResult{msi::MsiResultWord::Completed, ""}; };
  const auto results = bed.run(std::move(q), nullptr);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, Outcome::Completed);
  EXPECT_EQ(bed.messages, (std::vector<std::string>{"queued belmuth", "started belmuth", "finished belmuth 0"}));
}

// A failure that leaves the state in doubt blocks every later item, the installer package's
// included, with its own message; even a cancel request does not turn them into Cancelled.
TEST(QueueExecution, BlockingFailuresStopEveryLaterItem) {
  struct Row {
    std::string name;
    std::function<void(Bed&, OperationQueue&)> setup;
    Outcome first;
    std::string message;
    // Whether the first result has to carry a transaction path. Only the row in which the executor
    // had set its slot expects one.
    bool recovery_path;
  };
  const std::string journal_full(tx::kJournalSizeLimitExceeded);
  const std::vector<Row> rows{
      {"executor error after its pending marker",
       [&](Bed& bed, OperationQueue&) {
         bed.scripts["alpha"] = [&](PortableExecution& e) {
           // Setting the slot is the only difference from the next row, and it turns the same
           // error from Failed into RecoveryRequired.
           e.transaction_path_slot = "C:\\apps\\alpha\\.orvane-transaction-1";
           return error_result(journal_full);
         };
       },
       Outcome::RecoveryRequired, journal_full, true},
      {"executor error before its pending marker",
       [&](Bed& bed, OperationQueue&) {
         bed.scripts["alpha"] = [&](PortableExecution&) { return error_result(journal_full); };
       },
       Outcome::Failed, journal_full, false},
      {"executor error, then a cancel request",
       [&](Bed& bed, OperationQueue&) {
         bed.scripts["alpha"] = [&](PortableExecution&) {
           bed.cancelled = true;
           return error_result(journal_full);
         };
       },
       Outcome::Failed, journal_full, false},
      {"inventory changed while the archive was provided",
       [](Bed& bed, OperationQueue& q) {
         // The common setup makes alpha an uninstall, which would not ask the provider. It is
         // replaced by a pinned install so that the scripted answer is reached.
         q.portable_operations.front() = bed.operation("alpha", true);
         bed.provider->answer = [&bed](const release::VerifiedPackage&) -> tl::expected<std::string, std::string> {
           // The inventory on disk now differs from the cursor read in queue(). Although the
           // provider succeeds, the item has to fail before it builds on the stale cursor.
           bed.put("state\\owned-inventory-v1.json", snapshot({inventory::fixtures::portable_record()}));
           return "C:\\cache\\alpha.zip";
         };
       },
       Outcome::Failed, std::string(transaction::kInventoryChangedOutsideText), false},
      {"the download's attempts ran out while the inventory changed",
       [](Bed& bed, OperationQueue& q) {
         q.portable_operations.front() = bed.operation("alpha", true);
         bed.provider->answer = [&bed](const release::VerifiedPackage&) -> Result<std::string> {
           // The same download failure lets beta run in the next test, where the inventory is
           // untouched. Here the changed inventory makes it blocking, while the message still
           // tells of the download.
           bed.put("state\\owned-inventory-v1.json", snapshot({inventory::fixtures::portable_record()}));
           return fail(http::download_failure(http::DownloadError::paused()));
         };
       },
       Outcome::Failed, std::string(kDownloadIncompleteText), false},
      {"no exclusion", [](Bed&, OperationQueue& q) { q.exclusion.reset(); }, Outcome::Failed,
       std::string(kMissingExclusionText), false},
      {"no inventory cursor", [](Bed&, OperationQueue& q) { q.inventory_cursor.reset(); }, Outcome::Failed,
       std::string(kMissingCursorText), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bed bed;
    OperationQueue q = bed.queue();
    q.portable_operations.push_back(bed.operation("alpha", false));
    q.portable_operations.push_back(bed.operation("beta", false));
    q.msi_operation = msi::MsiOperation{};
    // Runs after the whole queue is built, because rows replace its first operation or take away
    // its exclusion or cursor.
    row.setup(bed, q);

    const auto results = bed.run(std::move(q), &bed.source);

    ASSERT_EQ(bed.outcomes(results), (std::vector{row.first, Outcome::Blocked, Outcome::Blocked}));
    EXPECT_EQ(results[0].message, row.message);
    EXPECT_EQ(results[0].transaction_path.has_value(), row.recovery_path);
    EXPECT_EQ(results[1].message, row.message);
    EXPECT_EQ(results[2].message, row.message);
    EXPECT_EQ(results[2].app, "belmuth");
    // Zero when the item stops before the executor, one when the executor itself fails. A second
    // entry would mean that beta ran in spite of the block.
    EXPECT_LE(bed.seen.size(), 1u);
    EXPECT_EQ(std::count(bed.msi.calls.begin(), bed.msi.calls.end(), "run"), 0);
  }
}

// A failure that leaves the state as admission proved it lets the next item run.
TEST(QueueExecution, FailuresWithTheStateIntactLetTheNextItemRun) {
  struct Row {
    std::string name;
    std::function<void(Bed&, OperationQueue&)> setup;
    // False passes a null source, so the pinned item cannot be rechecked even though its archive
    // was provided.
    bool with_source;
    std::string message;
  };
  const release::SelectedVersionError changed{release::SelectedVersionError::Kind::Changed, {}, std::nullopt};
  const std::vector<Row> rows{
      {"no release source after the archive was provided", [](Bed&, OperationQueue&) {}, false,
       std::string(kFreshSourceValidationText)},
      {"the release changed",
       [&](Bed& bed, OperationQueue&) {
         bed.source.answer = [&]() -> tl::expected<release::SelectedRelease, release::SelectedVersionError> {
           return tl::unexpected(changed);
         };
       },
       true, errors::selected_version_error_text(changed)},
      {"the uninstall road's fallback refuses", [](Bed&, OperationQueue& q) { q.archive_provider.reset(); }, true,
       std::string(archive::kOfflineArchiveText)},
      {"the provider refuses",
       [](Bed& bed, OperationQueue&) {
         bed.provider->answer = [](const release::VerifiedPackage&) -> tl::expected<std::string, std::string> {
           return tl::unexpected(std::string("Archive download failed."));
         };
       },
       true, "Archive download failed."},
      {"the download's attempts ran out",
       [](Bed& bed, OperationQueue&) {
         // Paired with the next row: this failure carries the download's error code and is
         // reworded for the user, while a failure with only the text is passed on as it is. The
         // rewording goes by the code and not by the words.
         bed.provider->answer = [](const release::VerifiedPackage&) -> Result<std::string> {
           return fail(http::download_failure(http::DownloadError::paused()));
         };
       },
       true, std::string(kDownloadIncompleteText)},
      {"a failure that only reads like the download's word",
       [](Bed& bed, OperationQueue&) {
         bed.provider->answer = [](const release::VerifiedPackage&) -> Result<std::string> {
           return fail(http::kDownloadPausedText);
         };
       },
       true, std::string(http::kDownloadPausedText)},
      {"the executor's precommit abort",
       [](Bed& bed, OperationQueue&) {
         // A Failed result that brings its inventory back shows the state is still known, so the
         // queue goes on. The error results of the previous test bring none and block.
         bed.scripts["alpha"] = [&bed](PortableExecution& e) {
           PortableTransactionResult r;
           r.kind = Kind::Failed;
           r.message = "Archive layout is not supported.";
           r.inventory = must(transaction::read_owned_inventory(e.exclusion.handle), "inventory");
           return r;
         };
       },
       true, "Archive layout is not supported."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bed bed;
    OperationQueue q = bed.queue();
    q.portable_operations.push_back(bed.operation("alpha", true));
    q.portable_operations.push_back(bed.operation("beta", false));
    row.setup(bed, q);

    const auto results = bed.run(std::move(q), row.with_source ? &bed.source : nullptr);

    ASSERT_EQ(bed.outcomes(results), (std::vector{Outcome::Failed, Outcome::Completed}));
    EXPECT_EQ(results[0].message, row.message);
    // Stops the row here when nothing ran, since back() on an empty vector is undefined.
    ASSERT_FALSE(bed.seen.empty());
    EXPECT_EQ(bed.seen.back().app, "beta");
    // The failed item must not have moved the cursor, so beta starts from the same bytes that
    // alpha was given.
    EXPECT_EQ(bed.seen.back().inventory, bed.initial_inventory);
  }
}

// Cancels at two points before the executor is reached. The current item and all later ones end as
// Cancelled, in contrast to a blocking failure, after which a cancel request changes nothing.
TEST(QueueExecution, ACancelRequestEndsTheItemAndEveryLaterOneCancelled) {
  struct Row {
    std::string name;
    std::function<void(Bed&)> setup;
    std::string message;
  };
  const std::vector<Row> rows{
      {"while the archive is provided",
       [](Bed& bed) {
         bed.provider->answer = [&bed](const release::VerifiedPackage&) -> tl::expected<std::string, std::string> {
           // The provider still returns a path, so the cancellation has to be noticed after a
           // successful answer and not through an error.
           bed.cancelled = true;
           return "C:\\cache\\alpha.zip";
         };
       },
       std::string(transaction::kCancelledText)},
      {"after the preflight",
       [](Bed& bed) {
         bed.source.answer = [&bed]() -> tl::expected<release::SelectedRelease, release::SelectedVersionError> {
           // The recheck succeeds as well. A cancel noticed at this point gives an empty message,
           // unlike the one during the download.
           bed.cancelled = true;
           return release::SelectedRelease{};
         };
       },
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bed bed;
    OperationQueue q = bed.queue();
    q.portable_operations.push_back(bed.operation("alpha", true));
    q.portable_operations.push_back(bed.operation("beta", false));
    q.msi_operation = msi::MsiOperation{};
    row.setup(bed);

    const auto results = bed.run(std::move(q), &bed.source);

    ASSERT_EQ(bed.outcomes(results), (std::vector{Outcome::Cancelled, Outcome::Cancelled, Outcome::Cancelled}));
    EXPECT_EQ(results[0].message, row.message);
    EXPECT_TRUE(bed.seen.empty());
    EXPECT_EQ(std::count(bed.msi.calls.begin(), bed.msi.calls.end(), "run"), 0);
    // The number 4 is Cancelled. The installer package comes last and gets its finished message
    // even though its service was not run.
    EXPECT_EQ(bed.messages.back(), "finished belmuth 4");
  }
}

// Maps the word returned by the installer transaction to the queue's outcome. An Error depends on
// two more facts: with a transaction path it is RecoveryRequired, cancelled or not; without one it
// is Cancelled if a cancel was requested and Failed otherwise.
TEST(QueueExecution, InstallerPackageResultWords) {
  struct Row {
    msi::MsiResultWord word;
    bool durable;
    bool cancel;
    Outcome outcome;
  };
  const std::vector<Row> rows{
      {msi::MsiResultWord::RestartInitiated, false, false, Outcome::RestartInitiated},
      {msi::MsiResultWord::Failed, false, false, Outcome::Failed},
      {msi::MsiResultWord::Cancelled, false, true, Outcome::Cancelled},
      {msi::MsiResultWord::Error, false, false, Outcome::Failed},
      {msi::MsiResultWord::Error, false, true, Outcome::Cancelled},
      // Durable, but no pointer was reported: the transaction stays for recovery.
      {msi::MsiResultWord::Error, true, false, Outcome::RecoveryRequired},
      {msi::MsiResultWord::Error, true, true, Outcome::RecoveryRequired},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.word));
    Bed bed;
    OperationQueue q = bed.queue();
    q.msi_operation = msi::MsiOperation{};
    bed.msi.run = [&](msi::MsiRun& run) {
      if (row.durable) run.transaction_path_slot = "C:\\state\\.orvane-ai-0.journal";
      // Set inside the run and not before it, because a request made earlier would end the item
      // before the service was called.
      bed.cancelled = row.cancel;
      return msi::MsiTransactionResult{row.word, "The installer said no."};
    };
    const auto results = bed.run(std::move(q), nullptr);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, row.outcome);
    EXPECT_EQ(results[0].message, "The installer said no.");
    EXPECT_EQ(results[0].transaction_path.has_value(), row.durable);
  }
}

// The installer package's download runs inside its transaction; its word is reworded the same.
TEST(QueueExecution, AnInstallerPackageWhoseDownloadRanOutSaysSo) {
  Bed bed;
  OperationQueue q = bed.queue();
  q.msi_operation = msi::MsiOperation{};
  bed.msi.run = [](msi::MsiRun&) {
    // The third field is the error code. The queue keeps it in the result but replaces the text,
    // so callers can still tell a paused download from other failures.
    return msi::MsiTransactionResult{msi::MsiResultWord::Error, std::string(http::kDownloadPausedText),
                                     ErrorCode::Paused};
  };
  const auto results = bed.run(std::move(q), nullptr);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, Outcome::Failed);
  EXPECT_EQ(results[0].code, ErrorCode::Paused);
  EXPECT_EQ(results[0].message, kDownloadIncompleteText);
}

// The installer-package transaction failed after publishing its pointer. The pointer goes
// only when every proof holds that no installer ever ran; otherwise it stays for recovery.
struct MsiScene {
  tx::Intent written;   // the pointer file
  tx::Intent journal;   // the journal's Prepared step
  tx::Intent reported;  // what the transaction reported
  std::vector<tx::Step> steps;  // after Prepared
  bool write_journal = true;
  bool report = true;
  bool foreign_witness = false;
  bool remove_fails = false;
  bool cancel = false;
  std::function<void(Bed&)> after;  // disk edits once everything is written
  // Changes the three copies alike, so they still agree and only the comparison with the real
  // account, folder or id form can fail.
  void all(const std::function<void(tx::Intent&)>& change) {
    change(written);
    change(journal);
    change(reported);
  }
};

// The first row meets every condition and loses its pointer. Except for the cancel row, each later
// row breaks one condition and has to keep the pointer, so the table shows that each check matters
// by itself.
TEST(QueueExecution, UnlaunchedInstallerPackageCleanup) {
  struct Row {
    std::string name;
    std::function<void(MsiScene&)> change;
    Outcome outcome;
    // Also decides whether the result carries a transaction path: the two are expected to go
    // together.
    bool pointer_left;
  };
  const std::vector<Row> rows{
      {"intact and unlaunched", [](MsiScene&) {}, Outcome::Failed, false},
      {"intact and unlaunched, cancel requested", [](MsiScene& s) { s.cancel = true; }, Outcome::Cancelled, false},
      {"after RuntimeLaunch", [](MsiScene& s) { s.steps = {tx::Step{tx::step::RuntimeLaunch{}}}; },
       Outcome::RecoveryRequired, true},
      {"after MsiLaunch", [](MsiScene& s) { s.steps = {tx::Step{tx::step::MsiLaunch{}}}; }, Outcome::RecoveryRequired,
       true},
      {"the exclusion is for another state folder", [](MsiScene& s) { s.foreign_witness = true; },
       Outcome::RecoveryRequired, true},
      {"no pointer reported", [](MsiScene& s) { s.report = false; }, Outcome::RecoveryRequired, true},
      {"the pointer changed after publication",
       [](MsiScene& s) { s.after = [](Bed& bed) { bed.put("state\\.orvane-ai-pending.json", "{}"); }; },
       Outcome::RecoveryRequired, true},
      {"the pointer holds another intent", [](MsiScene& s) { s.reported.destination = "C:\\Other"; },
       Outcome::RecoveryRequired, true},
      {"another account",
       [](MsiScene& s) {
         // All copies name the same foreign account, so the mismatch can only be found against the
         // account the machine runs as.
         s.all([](tx::Intent& i) { i.actor = {inventory::PrincipalInput::WindowsSid{"S-1-5-21-1-2-3-1001"}}; });
       },
       Outcome::RecoveryRequired, true},
      {"another state folder identity",
       [](MsiScene& s) { s.all([](tx::Intent& i) { i.state_id = {7, std::string(32, '7')}; }); },
       Outcome::RecoveryRequired, true},
      {"the inventory changed",
       [](MsiScene& s) {
         // Runs before the queue reads its cursor, so cursor and disk agree. What no longer
         // matches is the inventory recorded in the intent.
         s.after = [](Bed& bed) {
           bed.put("state\\owned-inventory-v1.json", snapshot({inventory::fixtures::portable_record()}));
         };
       },
       Outcome::RecoveryRequired, true},
      {"an id with capital letters",
       [](MsiScene& s) { s.all([](tx::Intent& i) { i.id = "0123456789ABCDEF0123456789ABCDEF"; }); },
       Outcome::RecoveryRequired, true},
      {"no journal", [](MsiScene& s) { s.write_journal = false; }, Outcome::RecoveryRequired, true},
      {"the journal holds another intent", [](MsiScene& s) { s.journal.destination = "C:\\Other"; },
       Outcome::RecoveryRequired, true},
      {"the removal is refused", [](MsiScene& s) { s.remove_fails = true; }, Outcome::RecoveryRequired, true},
  };
  const std::string failure = "The installer package could not be prepared.";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bed bed;
    fs::create_directories(bed.drive / "other");
    const auto inventory = must(transaction::read_owned_inventory(bed.state), "inventory");
    tx::Intent base;
    // 32 lowercase hex digits. The row with capital letters uses the same digits and is still
    // turned down, so the letter case is part of the rule.
    base.id = "0123456789abcdef0123456789abcdef";
    base.actor = must(planning::current_account_sid(bed.machine), "account");
    base.state = "C:\\state";
    base.state_id = must(tx::handle_identity(bed.state), "state identity");
    base.destination = "C:\\Program Files\\Belmuth";
    // The intent records the inventory's bytes and file identity from before the transaction.
    // Cleanup may go ahead only while both still describe the file on disk.
    base.before = tx::Bytes(inventory.bytes->begin(), inventory.bytes->end());
    base.before_id = inventory.identity;
    MsiScene scene{base, base, base};
    row.change(scene);

    // The evidence returned for the written file is what the script later reports with the
    // pointer, so a file changed after this step can be told apart from the published one.
    const tx::Evidence pointer = must(
        tx::write_metadata_stage(bed.state, tx::kPendingPointerName, tx::serialize_intent(scene.written)), "pointer");
    const std::string journal_name = tx::msi_journal_name(scene.journal.id);
    if (scene.write_journal) {
      // The writer lives only in this block, so the journal is complete and its handle released
      // before the queue runs.
      auto file = must(tx::open_checked_file_at(bed.state, journal_name, true, true, 1), "journal");
      tx::JournalWriter writer = tx::JournalWriter::start(std::move(file));
      // Prepared comes first and carries the intent. The row's launch steps follow it, and one of
      // them is enough to rule the cleanup out.
      must(tx::append_msi_journal_step(writer, tx::Step{tx::step::Prepared{scene.journal}}), "prepared");
      for (const auto& step : scene.steps) must(tx::append_msi_journal_step(writer, step), "step");
    }
    if (scene.after) scene.after(bed);

    OperationQueue q = bed.queue();
    q.msi_operation = msi::MsiOperation{};
    // Only the queue's witness is swapped; the exclusion still holds C:\state, so the two no
    // longer name the same folder.
    if (scene.foreign_witness) q.state_witness = bed.witness("C:\\other");
    bed.msi.run = [&](msi::MsiRun& run) {
      // Set in every row, so without a successful cleanup the error would end as RecoveryRequired.
      // The Failed and Cancelled rows therefore prove that the cleanup took place.
      run.transaction_path_slot = "C:\\state\\" + journal_name;
      if (scene.report) run.pending_pointer_slot = msi::PublishedPendingPointer{scene.reported, pointer};
      bed.cancelled = scene.cancel;
      return msi::MsiTransactionResult{msi::MsiResultWord::Error, failure};
    };
    // Passes on to the real removal unless the row refuses it, so the check for the pointer file
    // below sees an actual deletion. The held handle is moved along because the removal takes it
    // over.
    bed.msi.remove_pointer = [&](const tx::HeldDirectory& state, const tx::Evidence& recorded,
                                 platform::FileHandle held) -> Result<void> {
      EXPECT_EQ(state.path, "C:\\state");
      if (scene.remove_fails) return tl::unexpected(std::string("The MSI pending pointer changed."));
      return msi::remove_msi_pending_pointer(state.handle, recorded, std::move(held));
    };

    const auto results = bed.run(std::move(q), nullptr);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, row.outcome);
    // The installer's own failure stays the message in every row, also when the removal is refused
    // with a text of its own.
    EXPECT_EQ(results[0].message, failure);
    EXPECT_EQ(results[0].transaction_path.has_value(), row.pointer_left);
    EXPECT_EQ(bed.exists("state\\.orvane-ai-pending.json"), row.pointer_left);
    // Cleanup takes away only the pointer. The journal stays on disk in every row that wrote one,
    // including those where the pointer was removed.
    EXPECT_EQ(bed.exists("state\\" + journal_name), scene.write_journal);
  }
}

}  // namespace
}  // namespace orvane::queue
