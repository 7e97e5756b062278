/*
 * Runs whole portable transactions on a test machine and compares what they leave on disk, in the
 * inventory records, in the journal and in the pending marker. A test plans an operation, may
 * change the disk before or between the numbered steps through after_step, then executes it. The
 * order matters, because planning captures the reviewed state that execution later checks. Success
 * removes the marker, while a failure that keeps it blocks the next operation. The abort rows run
 * through check_abort_row on a bed of their own.
 */
#include "native/portable/executor.h"

#include <gmock/gmock.h>

#include "native/portable/precommit_abort.h"
#include "native/transaction/header.h"
#include "tests/native/portable/executor_test_support.h"

namespace orvane::portable::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The three operations share one bed and build on each other: the update needs the record of the
// install, and the uninstall needs the files of the update.
TEST_F(Executor, InstallsIntoAMissingDestinationThenUpdatesAndUninstalls) {
  const Archive first = archive("1.0.0", v1);
  run_ok(TransactionAction::Install, first);

  // Install: the namespace is created, the lock lives in the new root, the journal runs to Cleanup.
  EXPECT_TRUE(fs::exists(root_host / ".orvane-operation-lock"));
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(files_on_disk(), v1);
  EXPECT_EQ(record_files(), digests(v1));
  ASSERT_EQ(records().size(), 1u);
  const inventory::RecordInput installed = records().front();
  EXPECT_EQ(installed.platform, (inventory::PlatformInput{Os::Windows, Arch::X64}));
  EXPECT_EQ(installed.scope, inventory::ScopeInput::user(inventory::PrincipalInput::windows_sid(sid())));
  // A first install uses one id for both fields. The update below keeps record_id and takes a new
  // generation, so record_id follows the installation and generation the last transaction.
  EXPECT_EQ(installed.record_id, installed.generation);
  const auto& fs_install = std::get<inventory::FilesystemInstallation>(installed.installation.variant);
  EXPECT_EQ(fs_install.root, root);
  EXPECT_EQ(fs_install.executable, "lumivar.exe");
  EXPECT_EQ(fs_install.canonical_root, "\\\\?\\C:\\apps\\Lumivar");
  ASSERT_TRUE(slot);
  // The transaction folder lies beside the root here, because the root did not exist when the
  // transaction began. For the update, whose root exists, it lies inside the root.
  EXPECT_EQ(*slot, "\\\\?\\C:\\apps\\.orvane-transaction-" + installed.generation);
  auto journal_records = journal();
  auto journal_phases = phases(journal_records);
  EXPECT_EQ(journal_phases.front(), "Prepared");
  EXPECT_EQ(journal_phases.back(), "Cleanup");
  // Only the first eight phases are fixed here; begin() + 8 needs a journal of at least that many
  // records.
  EXPECT_THAT(std::vector<std::string>(journal_phases.begin(), journal_phases.begin() + 8),
              ElementsAre("Prepared", "PendingRecorded", "Downloaded", "Verified", "Staged", "NamespaceIntent",
                          "NamespaceCreated", "Committing"));
  EXPECT_TRUE(validate_portable_recovery(journal_records));
  for (const auto& change : staged_of(journal_records).files) {
    // Nothing was there before the install, so no change may claim a prior file or a backup, and
    // each must have a staged file.
    EXPECT_FALSE(change.before || change.backup) << change.path;
    EXPECT_TRUE(change.staged) << change.path;
  }
  // Seven progress words match the first eight journal phases, because PendingRecorded is
  // journalled but not reported as a word.
  EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 7),
              ElementsAre("prepared", "downloaded", "verified", "staged", "namespace-intent", "namespace-created",
                          "committing"));
  EXPECT_EQ(words.back(), "cleanup");
  EXPECT_THAT(words, ::testing::Not(::testing::Contains("pending-recorded")));
  // The header in the journal: Windows paths, the state directory's and the anchor's identities.
  const auto& header = std::get<tx::event::Prepared>(journal_records.front().value).header;
  EXPECT_EQ(header.state, "C:\\state");
  // The anchor is the folder that already existed, and the suffix is what had to be created below
  // it: C:\apps and Lumivar give the target C:\apps\Lumivar.
  EXPECT_EQ(header.anchor, "C:\\apps");
  EXPECT_EQ(header.target, root);
  EXPECT_EQ(header.suffix, "Lumivar");
  EXPECT_EQ(header.state_id, exclusion.identity);
  EXPECT_FALSE(header.before);
  EXPECT_EQ(header.artifact, release::selected_artifact_identity(first.pin));

  // Update: one file dropped, one changed, one added; the dropped file's change has no stage.
  run_ok(TransactionAction::Update, archive("1.1.0", v2));
  EXPECT_EQ(files_on_disk(), v2);
  EXPECT_EQ(record_files(), digests(v2));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records().front().record_id, installed.record_id);
  EXPECT_NE(records().front().generation, installed.generation);
  EXPECT_EQ(*slot, "\\\\?\\C:\\apps\\Lumivar\\.orvane-transaction-" + records().front().generation);
  journal_records = journal();
  EXPECT_EQ(phases(journal_records).back(), "Cleanup");
  // The root already exists, so an update has no namespace to create and journals no intent for
  // one.
  EXPECT_THAT(phases(journal_records), ::testing::Not(::testing::Contains("NamespaceIntent")));
  EXPECT_TRUE(validate_portable_recovery(journal_records));
  const auto& changes = staged_of(journal_records).files;
  // The changes cover the union of both versions in path order: lumivar.exe, new.dll, old.dll and
  // resources/app.pak. The last one counts although its bytes are equal in v1 and v2.
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[2].path, "old.dll");
  EXPECT_TRUE(changes[2].before && changes[2].backup);
  EXPECT_FALSE(changes[2].staged || changes[2].stage_name);
  EXPECT_EQ(changes[0].path, "lumivar.exe");
  EXPECT_TRUE(changes[0].before && changes[0].staged);
  EXPECT_EQ(changes[1].path, "new.dll");
  EXPECT_FALSE(changes[1].before);

  // Uninstall: both archive phases are still journalled; every prior file is backed up.
  run_ok(TransactionAction::Uninstall, std::nullopt);
  EXPECT_TRUE(files_on_disk().empty());
  EXPECT_TRUE(records().empty());
  ASSERT_TRUE(inventory_bytes());
  // Removing the last record leaves an inventory file with an empty snapshot; the file itself is
  // not deleted.
  EXPECT_EQ(*inventory_bytes(), snapshot_of({}));
  journal_records = journal();
  EXPECT_TRUE(validate_portable_recovery(journal_records));
  journal_phases = phases(journal_records);
  EXPECT_THAT(std::vector<std::string>(journal_phases.begin(), journal_phases.begin() + 5),
              ElementsAreArray(kCommittedPhases));
  EXPECT_EQ(journal_phases.back(), "Cleanup");
  for (const auto& change : staged_of(journal_records).files) {
    EXPECT_TRUE(change.before && change.backup) << change.path;
    EXPECT_FALSE(change.staged) << change.path;
  }
  EXPECT_FALSE(marker_present());
}

// The file vanishes during the run, after planning captured it, so execution has to notice the
// difference itself. The error leaves the marker and the journal for recovery.
TEST_F(Executor, AReviewedFileThatDisappearsKeepsTheMarkerAndBlocksTheNextOperation) {
  run_ok(TransactionAction::Install, archive("1.0.0", v1));
  const Archive next = archive("1.1.0", v2);
  auto op = plan(TransactionAction::Update, next.pin);
  ASSERT_TRUE(op) << op.error();
  RunOptions options;
  options.archive = next.path;
  options.after_step = [&](int step) {
    // Moved away: the planning's handle shares deletion, so the name goes on every system.
    if (step == 21) fs::rename(root_host / "old.dll", machine.drive_c() / "old.dll");
  };
  const auto result = execute(std::move(*op), options);
  EXPECT_EQ(result.kind, Kind::Error);
  EXPECT_EQ(result.message, sentences::kReviewedFileDisappeared);
  EXPECT_TRUE(marker_present());
  ASSERT_TRUE(slot);
  // Copied, because slot names the latest transaction folder; the comparison at the end shows that
  // the refused operation made no new one.
  const std::string failed_transaction = *slot;
  EXPECT_TRUE(fs::exists(host(failed_transaction) / "journal.jsonl"));

  // The next operation is refused at the marker probe, before it creates anything.
  auto again = plan(TransactionAction::Uninstall, std::nullopt);
  ASSERT_TRUE(again) << again.error();
  std::vector<int> reached;
  RunOptions second;
  second.after_step = [&](int step) { reached.push_back(step); };
  const auto refused = execute(std::move(*again), second);
  EXPECT_EQ(refused.message, sentences::kRecoveryRequired);
  // The hook is last called for step 9, so no later step was completed.
  EXPECT_EQ(reached.back(), 9);
  EXPECT_EQ(*slot, failed_transaction);
}

// The root is there but empty when planning runs, and the foreign file takes a path that v1 would
// install itself. Overwriting it would destroy data that no record owns.
TEST_F(Executor, AFileThatAppearedInTheDestinationIsRefused) {
  fs::create_directories(root_host);
  const Archive first = archive("1.0.0", v1);
  auto op = plan(TransactionAction::Install, first.pin);
  ASSERT_TRUE(op) << op.error();
  Bed::put(root_host / "resources" / "app.pak", "someone else's");
  RunOptions options;
  options.archive = first.path;
  const auto result = execute(std::move(*op), options);
  EXPECT_EQ(result.message, sentences::kUnownedFile);
  EXPECT_TRUE(marker_present());
  // The destination existed, so its lock was taken there and the transaction lives inside it.
  EXPECT_TRUE(fs::exists(root_host / ".orvane-operation-lock"));
  // rfind with start 0 can match only at the front, so this is a prefix test; the rest of the name
  // is the transaction's id.
  EXPECT_EQ(slot->rfind("\\\\?\\C:\\apps\\Lumivar\\.orvane-transaction-", 0), 0u);
}

// The edit comes before planning, so it is captured as the current content and is no surprise to
// execution. The update puts back "pak 1" and reports the edited copy as a pair of program path
// and backup path.
TEST_F(Executor, AnUpdateOverAUserModifiedFileKeepsItsBackup) {
  run_ok(TransactionAction::Install, archive("1.0.0", v1));
  Bed::put(root_host / "resources" / "app.pak", "edited by the user");
  const Archive next = archive("1.1.0", v2);
  auto op = plan(TransactionAction::Update, next.pin);
  ASSERT_TRUE(op) << op.error();
  RunOptions options;
  options.archive = next.path;
  const auto result = execute(std::move(*op), options);
  ASSERT_EQ(result.kind, Kind::Completed) << result.message;
  // Keeping a user's file does not turn the update into a failure: the result word stays 0.
  EXPECT_EQ(result.result_word(), 0);
  ASSERT_EQ(result.preserved_prior_files.size(), 1u);
  const auto& [program, backup] = result.preserved_prior_files.front();
  EXPECT_EQ(program, "C:\\apps\\Lumivar\\resources\\app.pak");
  EXPECT_EQ(Bed::get(host(backup)), "edited by the user");
  EXPECT_EQ(Bed::get(root_host / "resources" / "app.pak"), "pak 1");
  // The queue's next inventory cursor is the published snapshot, pinned by a read handle.
  ASSERT_TRUE(result.inventory.bytes);
  EXPECT_EQ(*result.inventory.bytes, *inventory_bytes());
  ASSERT_EQ(result.inventory.handles.size(), 1u);
  // The identity in the result must belong to the very file the handle pins, or the next operation
  // could compare against another inventory.
  EXPECT_EQ(result.inventory.identity, value(tx::handle_identity(result.inventory.handles.front()), "pin"));
  EXPECT_TRUE(result.created_directories.empty());
}

// The marker may go only if the abort can prove that nothing else changed. The first two rows end
// that way, and check_abort_row then installs again on the same bed; the third keeps the marker.
TEST_F(Executor, PrecommitAbortRows) {
  const std::string mismatch = "The downloaded artifact does not match the reviewed digest and size.";
  const std::vector<AbortRow> rows{
      {"clean", true, false, {}, Kind::Failed, {mismatch}, false},
      {"cancelled while staging", false, false,
       [](OperationBed&, int step, bool& cancel) { cancel = cancel || step == 20; }, Kind::Cancelled,
       {std::string(transaction::kCancelledText)}, false},
      {"inventory written by another program", true, false,
       [](OperationBed& bed, int step, bool&) {
         // The fresh bed has no inventory file yet, so even a snapshot without records is a change
         // the abort must notice.
         if (step == 20) Bed::put(bed.state_host / "owned-inventory-v1.json", snapshot_of({}));
       },
       Kind::Error, {std::string(sentences::kAbortInventoryChanged)}, true},
  };
  for (const auto& row : rows) check_abort_row(row);
}

}  // namespace
}  // namespace orvane::portable::test
