/*
 * Runs one operation through prepare, stage and commit, with each phase leaving in the object's
 * fields what the next one reads: open handles, the header, the marker's evidence, the staged
 * files and the sorted path list. Errors travel as Result values up to run, which turns them into
 * the caller's result or, for a failed staging, may send them to the abort. The order of steps
 * carries meaning, since each journal event or marker names things that earlier steps have already
 * made or checked. Checks are repeated wherever time has passed since their last answer.
 */
#include "native/portable/executor.h"

#include <algorithm>
#include <set>

#include "native/catalog/catalog.h"
#include "native/core/try.h"
#include "native/inventory_store/snapshot.h"
#include "native/planning/context.h"
#include "native/archive/archive_staging.h"
#include "native/transaction/budgets.h"
#include "native/transaction/commit.h"
#include "native/transaction/portable_internal.h"
#include "native/portable/portable_recipe.h"
#include "native/portable/precommit_abort.h"
#include "native/portable/prepared_validation.h"
#include "native/portable/preserved_data.h"
#include "native/portable/result_text.h"
#include "native/transaction/journal_file.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"
#include "platform/windows_path.h"

namespace orvane::portable {
namespace {

using transaction::detail::kFileLimit;

namespace tx = transaction;
using Kind = PortableTransactionResult::Kind;

// The code is read first because the message is then moved out of the error. Inventory and lists
// stay empty, so a caller gets no snapshot with this result.
PortableTransactionResult error_result(Error error) {
  PortableTransactionResult result;
  result.kind = Kind::Error;
  result.code = error.code();
  result.message = std::move(error).message();
  return result;
}

// Operation paths use forward slashes, and this is needed only where one is joined to a Windows
// root: "bin/a.dll" becomes "bin\a.dll".
std::string backslashed(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// One prior file observed for the Staged record, with the handles that stay open until the
// destination and its held ancestors are checked again.
struct KeptHandles {
  std::vector<platform::FileHandle> files;
  std::vector<platform::FileHandle> parents;
};

// Good for one run: commit and abort move the marker out, and abort moves the whole operation as
// well, so a second run would meet emptied fields. The machine, the execution and the probes are
// held by reference and must outlive the object.
class Executor {
 public:
  Executor(const platform::Machine& machine, PortableExecution& in, const detail::ExecutorProbes& probes)
      : machine_(machine), in_(in), op_(in.operation), probes_(probes) {}

  // Only a staging failure can reach the abort, and only with a system directory. A failure in
  // prepare or commit is returned as it is, with no undo step here.
  PortableTransactionResult run() {
    if (auto prepared = prepare(); !prepared) return error_result(std::move(prepared.error()));
    if (auto staged = stage(); !staged) {
      if (!in_.system_directory) return error_result(std::move(staged.error()));
      return abort(std::move(staged.error()));
    }
    auto done = commit();
    if (!done) return error_result(std::move(done.error()));
    return std::move(*done);
  }

 private:
  void reached(int step) const {
    if (probes_.after_step) probes_.after_step(step);
  }
  // Dereferenced without a check, so an operation must arrive with its destination witness set.
  const tx::DestinationWitness& destination() const { return *op_.destination_witness; }
  // Answers from the witness, not from the disk: it stays false for a new install even after
  // commit has created the folders.
  bool destination_exists() const { return destination().missing_components.empty(); }
  const platform::FileHandle& state_dir() const { return in_.exclusion.handle; }

  // Everything up to the published pending marker (the probe points 1 to 20).
  Result<void> prepare() {
    ORVANE_TRY_VOID(transaction::operation_cancelled_error(in_.cancel));
    reached(1);
    ORVANE_TRY_VOID(check_preserved_data_conflicts(machine_, op_, in_.preserved_witnesses));
    reached(2);
    // The anchor is the nearest existing folder of the destination path. With only C:\Apps
    // present, a target C:\Apps\Foo gives C:\Apps; when nothing is missing, it is the destination
    // itself.
    anchor_ = ORVANE_TRY(tx::reopen_directory_capability(machine_, destination()));
    reached(3);
    // A missing destination has no folder to lock yet, so commit takes the lock once it has
    // created one.
    if (destination_exists()) destination_lock_ = ORVANE_TRY(transaction::acquire_operation_lock(anchor_));
    reached(4);
    ORVANE_TRY_VOID(io_text(tx::recheck_destination_witness(machine_, *op_.state_witness)));
    ORVANE_TRY_VOID(io_text(tx::recheck_destination_witness(machine_, destination())));
    reached(5);
    ORVANE_TRY_VOID(revalidate_queued_program_leaf(machine_, op_));
    reached(6);
    // Asked a second time because the first answer predates the lock and the witness rechecks.
    ORVANE_TRY_VOID(check_preserved_data_conflicts(machine_, op_, in_.preserved_witnesses));
    reached(7);
    auto account = planning::current_account_sid(machine_);
    if (!account) return fail(errors::request_failure(account.error()));
    // The header and the new record both name op_.actor as the user, so the account running now
    // must be that one.
    if (*account != op_.actor) return fail(sentences::kPrincipalChanged);
    reached(8);
    ORVANE_TRY_VOID(transaction::check_operation_exclusion(machine_, in_.exclusion, *op_.state_witness));
    reached(9);
    // A marker already in the state directory belongs to another transaction. Stopping here,
    // before this run creates its folder, keeps two unfinished transactions from sharing one state
    // directory.
    if (ORVANE_TRY(tx::probe_pending_marker(state_dir()))) return fail(sentences::kRecoveryRequired);
    reached(10);
    {
      transaction::OwnedInventoryRead now = ORVANE_TRY(transaction::read_owned_inventory(state_dir()));
      // Identity is compared as well as content: a file swapped for another with the same bytes is
      // still a change.
      if (now.bytes != op_.inventory_bytes_at_review || now.identity != op_.inventory_identity_at_review) {
        return fail(sentences::kInventoryChangedAfterReview);
      }
    }
    reached(11);
    // This id ties the pieces together: it names the transaction folder and both metadata stages,
    // and becomes the generation of the new inventory record.
    id_ = transaction::new_operation_id(probes_.random ? probes_.random : system_random_source());
    reached(12);
    const std::string folder = std::string(kTransactionPrefix) + id_;
    // The transaction's own folder holds its journal, stages and backups: private outside the
    // user's profile, whatever the anchor lets others do.
    const auto access = platform::top_folder_access(
        machine_, platform::join_windows_path(destination().nearest_existing->path, folder),
        platform::join_windows_path(destination().nearest_existing->canonical_path, folder));
    if (auto made = platform::create_directory_at(anchor_, folder, access); !made) {
      return fail(tx::io_failure(made.error()));
    }
    transaction_dir_ = ORVANE_TRY(transaction::open_directory(anchor_, folder));
    reached(13);
    // Has to follow the opening of the transaction folder, because the header records that
    // folder's identity.
    ORVANE_TRY_VOID(build_header(folder));
    reached(14);
    journal_ = tx::JournalWriter::start(
        ORVANE_TRY(tx::open_journal_file_at(transaction_dir_, kJournalFileName, tx::JournalAccess::CreateNew)));
    reached(15);
    ORVANE_TRY_VOID(tx::append_journal_event(journal_, tx::Event{tx::event::Prepared{header_}}));
    reached(16);
    // The marker appears in two moves. The header is written under a stage name, its evidence goes
    // into the journal, and only then is the stage published under the marker name, so a visible
    // marker always has its evidence in the journal.
    proof_ = ORVANE_TRY(tx::write_metadata_stage(state_dir(), transaction::pending_stage_name(id_), tx::serialize_header(header_)));
    reached(17);
    ORVANE_TRY_VOID(tx::append_journal_event(journal_, tx::Event{tx::event::PendingRecorded{proof_}}));
    reached(18);
    marker_ = ORVANE_TRY(tx::publish_metadata_stage(state_dir(), transaction::pending_stage_name(id_), proof_, tx::kPendingMarkerName));
    reached(19);
    // Filled only once the marker is published; after an earlier failure the caller's slot is left
    // as it was.
    in_.transaction_path_slot = header_.transaction;
    if (in_.status) in_.status(op_.app_id, "prepared");
    // The append calls above write to the journal file only, so this event is added to the
    // in-memory list by hand. Prepared is not added, which makes PendingRecorded the first entry
    // of events_.
    events_.push_back(tx::Event{tx::event::PendingRecorded{proof_}});
    reached(20);
    return {};
  }

  // Gathers what identifies the transaction, pairing the state, anchor and transaction folder
  // paths with identities read from open handles, so that a folder can be told from a later one at
  // the same path. For C:\Apps\Foo with only C:\Apps present, the anchor is C:\Apps, the target
  // the full path, and the suffix comes from Foo.
  Result<void> build_header(std::string_view folder) {
    const tx::DestinationWitness& state = *op_.state_witness;
    tx::Header& h = header_;
    h.id = id_;
    h.app = op_.app_id;
    h.action = op_.action;
    h.actor = op_.actor;
    h.state = ORVANE_TRY(tx::native_path_text(state.destination));
    h.state_id = ORVANE_TRY(tx::handle_identity(state_dir()));
    h.anchor = ORVANE_TRY(tx::native_path_text(destination().nearest_existing->path));
    h.anchor_id = ORVANE_TRY(tx::handle_identity(anchor_));
    h.target = ORVANE_TRY(tx::native_path_text(destination().destination));
    h.suffix = ORVANE_TRY(tx::native_path_text(destination().missing_components));
    h.transaction = ORVANE_TRY(
        tx::native_path_text(platform::join_windows_path(destination().nearest_existing->canonical_path, folder)));
    h.transaction_id = ORVANE_TRY(tx::handle_identity(transaction_dir_));
    // With no inventory, before stays unset rather than becoming an empty byte string, and
    // next_snapshot keeps that difference when it decodes.
    if (op_.inventory_bytes_at_review) {
      h.before = tx::Bytes(op_.inventory_bytes_at_review->begin(), op_.inventory_bytes_at_review->end());
    }
    h.inventory_id = op_.inventory_identity_at_review;
    if (op_.prior_record) h.prior = inventory::clone_record_input(*op_.prior_record);
    if (op_.artifact) h.artifact = release::selected_artifact_identity(*op_.artifact);
    return {};
  }

  transaction::JournalContext context() { return transaction::JournalContext{journal_, op_.app_id, in_.status, events_}; }

  // The staging, whose failures the precommit abort may undo (the probe points 21 to 23).
  Result<void> stage() {
    transaction::JournalContext journal = context();
    archive::StagingHandles handles{in_.outside_handles, std::nullopt};
    // The wider handle total is passed on only in the mode that also inspects the recipe and can
    // abort.
    if (in_.system_directory) handles.total_handles = in_.total_handles;
    std::optional<std::string_view> archive;
    if (in_.archive) archive = *in_.archive;
    staged_ = ORVANE_TRY(archive::stage_pinned_archive(machine_, op_, archive, transaction_dir_, journal, handles, in_.cancel));
    reached(21);
    if (in_.system_directory) {
      ORVANE_TRY_VOID(
          inspect_portable_recipe(machine_, in_.cancel, op_.artifact, *in_.system_directory, transaction_dir_, staged_));
    }
    reached(22);
    // The set merges old and new paths, sorted and without repeats, and the index in that order
    // becomes the slot. Captured a.dll and old.dll with staged a.dll and b.dll give a.dll slot 0,
    // b.dll slot 1 and old.dll slot 2.
    std::set<std::string> paths;
    for (const auto& [path, evidence] : op_.captured_program_files) paths.insert(path);
    for (const auto& [path, file] : staged_) paths.insert(path);
    paths_.assign(paths.begin(), paths.end());

    ORVANE_TRY_VOID(transaction::operation_cancelled_error(in_.cancel));
    std::vector<std::uint64_t> lengths;
    for (const auto& path : paths_) lengths.push_back(path.size());
    ORVANE_TRY_VOID(transaction::detail::check_path_lengths(lengths));
    const std::uint64_t count = paths_.size();
    if (in_.system_directory) {
      const auto prefixes = tx::destination_prefix_count(destination().destination);
      std::uint64_t need = 0;
      // Two handles are reckoned for each path and each destination prefix, on top of all those
      // already held: 100 paths, 4 prefixes and 50 held give (100 + 4) * 2 + 50 = 258. An unknown
      // prefix count or an overflow at any step counts as over budget.
      if (!prefixes || __builtin_add_overflow(count, *prefixes, &need) || __builtin_mul_overflow(need, 2, &need) ||
          __builtin_add_overflow(need, in_.total_handles, &need) || need > transaction::kWitnessHandles) {
        return fail(sentences::kReplacementBudget);
      }
    }
    // The part that does not grow with the number of files. With 4 and 3 held ancestors and 10
    // outside handles it is 4 + 3 + 10 + 2 = 19. This check applies with or without a system
    // directory.
    const std::uint64_t fixed = destination().held_ancestors.size() + op_.state_witness->held_ancestors.size() +
                                in_.outside_handles + 2;
    ORVANE_TRY_VOID(transaction::check_handle_budget(fixed, count, op_.captured_program_files.size()));
    reached(23);
    return {};
  }

  // Hands the failed staging to the precommit abort and reports what came of it. The code remains
  // that of the original failure, while the kind follows the abort's own verdict; if the abort
  // itself fails, its error replaces both. The operation is moved away here, so op_ must not be
  // read afterwards.
  PortableTransactionResult abort(Error error) {
    // A cancel request that arrives while another failure is being handled also counts as
    // cancelled.
    const bool cancelled = error.is(ErrorCode::Cancelled) || (in_.cancel && in_.cancel());
    const ErrorCode code = error.code();
    std::string message = std::move(error).message();
    const tx::Header header = header_;
    const transaction::Evidence proof = proof_;
    auto outcome = abort_precommit(machine_, PrecommitAbort{std::move(op_), in_.exclusion, anchor_, transaction_dir_,
                                                            header, proof, std::move(marker_), std::move(message),
                                                            cancelled});
    if (!outcome) return error_result(std::move(outcome.error()));
    PortableTransactionResult result;
    result.kind = outcome->cancelled ? Kind::Cancelled : Kind::Failed;
    result.code = code;
    result.message = std::move(outcome->message);
    result.inventory = std::move(outcome->inventory);
    return result;
  }

  // One path observed for the Staged record.
  Result<tx::FileChange> observe_change(const std::string& path, std::uint64_t slot, KeptHandles& kept) {
    tx::FileChange change;
    change.path = path;
    change.slot = slot;
    const auto captured = op_.captured_program_files.find(path);
    // An entry without evidence means that the file was recorded but already gone at planning, so
    // it counts as not existing.
    const bool captured_existing = captured != op_.captured_program_files.end() && captured->second.has_value();
    if (destination_exists()) {
      auto parent = tx::open_parent_directory_at(anchor_, path);
      if (!parent) {
        const bool missing = ORVANE_TRY(transaction::parent_chain_missing(anchor_, path));
        // An unopened parent is acceptable only if the folder chain is truly missing and no file
        // was expected below it; otherwise the original open error is returned.
        if (!missing || captured_existing) return fail(parent.error());
      } else {
        auto file = ORVANE_TRY(tx::open_existing_file_at(parent->handle, parent->leaf, true));
        if (!file) {
          if (captured_existing) return fail(sentences::kReviewedFileDisappeared);
        } else {
          const transaction::Evidence before = ORVANE_TRY(tx::observe_file(*file, kFileLimit, 1));
          if (!captured_existing || !tx::evidence_eq(*captured->second, before)) return fail(sentences::kUnownedFile);
          platform::FileHandle backup =
              ORVANE_TRY(tx::open_checked_file_at(transaction_dir_, transaction::backup_name(slot), true, true, 1));
          ORVANE_TRY_VOID(tx::copy_observed_file(*file, backup, before));
          // The backup's evidence is read from the backup itself, not copied from before, so the
          // journal describes what was really written.
          change.backup = ORVANE_TRY(tx::observe_file(backup, kFileLimit, 1));
          change.before = before;
          kept.files.push_back(std::move(*file));
        }
        // The folder is kept even when the file is absent. The move comes last because opening the
        // file needs the handle.
        kept.parents.push_back(std::move(parent->handle));
      }
    }
    // An old path that the archive lacks keeps staged unset, and next_snapshot then leaves it out
    // of the new record.
    if (const auto staged = staged_.find(path); staged != staged_.end()) {
      change.staged = staged->second.evidence;
      change.stage_name = staged->second.stage_name;
    }
    return change;
  }

  // Builds the full text of the next inventory from the reviewed one: the app's old record is
  // dropped, a new one is added unless this is an uninstall, and the whole is validated and
  // encoded. The input is the copy in the header, not a fresh read, so the result rests on the
  // bytes that review saw.
  Result<std::string> next_snapshot(const platform::FileHandle& root, const transaction::Identity& root_id) {
    std::optional<std::string> before;
    if (header_.before) before = std::string(header_.before->begin(), header_.before->end());
    std::vector<inventory::RecordInput> records;
    for (auto& record : ORVANE_TRY(transaction::decode_inventory_snapshot(before))) {
      if (record.app_id != header_.app) records.push_back(std::move(record));
    }
    if (header_.action != TransactionAction::Uninstall) {
      const catalog::CatalogApp* app = catalog::catalog_entry(header_.app);
      if (!app) return fail(sentences::kUnknownApp);
      const tx::FileChange* executable = nullptr;
      for (const auto& change : changes_) {
        // Only a staged file qualifies: an executable left from the old version would not be part
        // of the new installation. The first match in path order wins.
        if (change.staged && archive::is_root_executable(std::string_view(change.path), *app)) {
          executable = &change;
          break;
        }
      }
      if (!executable) return fail(sentences::kMissingExecutable);
      const transaction::Identity now = ORVANE_TRY(tx::handle_identity(root));
      if (now != root_id) return fail(sentences::kRootIdentityChanged);
      if (!header_.artifact) return fail(sentences::kMissingArtifact);

      inventory::RecordInput record;
      // The record id survives updates while the generation changes. An install with id A writes
      // record A, generation A; a later update with id B writes record A, generation B.
      record.record_id = header_.prior ? header_.prior->record_id : header_.id;
      record.generation = header_.id;
      record.app_id = header_.app;
      record.platform = {Os::Windows, Arch::X64};
      record.scope = inventory::ScopeInput::user(header_.actor);
      record.artifact = *header_.artifact;
      inventory::FilesystemInstallation installed;
      installed.root = header_.target;
      auto duplicate = root.duplicate();
      if (!duplicate) return fail(tx::io_failure(duplicate.error()));
      // Asked of the open folder rather than derived from the target text, so the record holds the
      // path where that folder really lies.
      auto canonical = platform::final_path(machine_, *duplicate);
      if (!canonical) return fail(tx::io_failure(canonical.error()));
      installed.canonical_root = ORVANE_TRY(tx::native_path_text(*canonical));
      installed.identity = {root_id.volume, root_id.file};
      installed.shape = inventory::InstallShape::Tree;
      installed.executable = executable->path;
      for (const auto& change : changes_) {
        if (!change.staged) continue;
        installed.entries.push_back({inventory::FileEntry{change.path, change.staged->sha256, change.staged->bytes}});
      }
      record.installation = {std::move(installed)};
      // The old record was dropped above, so without this copy its preserved data would vanish
      // from the inventory.
      if (header_.prior) record.preserved_data = header_.prior->preserved_data;
      records.push_back(std::move(record));
    }
    auto valid = ORVANE_TRY(inventory_text(inventory::validate_inventory_records(std::move(records))));
    return inventory_text(inventory::encode_inventory(valid));
  }

  // The Staged record, the destination checked again and its folders made, the inventory
  // staged, the commit and the result (the probe points 24 to 35).
  Result<PortableTransactionResult> commit() {
    // These handles pin the observed files and folders from their observation until the witness
    // has been checked again.
    KeptHandles kept;
    for (std::uint64_t slot = 0; slot < paths_.size(); ++slot) {
      changes_.push_back(ORVANE_TRY(observe_change(paths_[slot], slot, kept)));
    }
    reached(24);
    {
      transaction::JournalContext journal = context();
      // Recorded only after every path has been observed and backed up, so the event is never a
      // partial list.
      ORVANE_TRY_VOID(transaction::record_transaction_event(journal, tx::Event{tx::event::Staged{changes_}}));
    }
    reached(25);
    ORVANE_TRY_VOID(transaction::operation_cancelled_error(in_.cancel));
    ORVANE_TRY_VOID(io_text(tx::recheck_destination_witness(machine_, destination())));
    // The witness is checked while the files are still held. Then this run's handles and those
    // from planning are let go, since an open handle can block a rename or delete on Windows, and
    // the ancestors, still held by the witness, are checked once more after the release.
    kept = {};
    op_.held_program_files.clear();
    op_.held_parent_directories.clear();
    op_.inventory_handles.clear();
    ORVANE_TRY_VOID(io_text(tx::recheck_held_ancestors(machine_, destination())));
    reached(26);
    transaction::NamespaceResult created;
    {
      transaction::JournalContext journal = context();
      created = ORVANE_TRY(transaction::create_destination_namespace(machine_, anchor_, header_, journal));
    }
    // The reviewed witness may describe a path with missing parts. This one covers the created
    // folders too, and is what gets checked after the commit.
    const tx::DestinationWitness after_witness =
        ORVANE_TRY(io_text(tx::reopen_destination_chain(machine_, destination(), created.created)));
    reached(27);
    if (!destination_lock_) destination_lock_ = ORVANE_TRY(transaction::acquire_operation_lock(created.destination));
    reached(28);
    const transaction::Identity root_id = ORVANE_TRY(tx::handle_identity(created.destination));
    reached(29);
    const std::string after = ORVANE_TRY(next_snapshot(created.destination, root_id));
    const transaction::Evidence inventory_stage = ORVANE_TRY(tx::write_metadata_stage(state_dir(), transaction::inventory_stage_name(id_), after));
    reached(30);
    {
      transaction::JournalContext journal = context();
      // The journal receives the complete next snapshot, the root identity and the stage's
      // evidence before the commit starts to act on them.
      ORVANE_TRY_VOID(transaction::record_transaction_event(
          journal, tx::Event{tx::event::Committing{tx::Bytes(after.begin(), after.end()), root_id, inventory_stage}}));
    }
    reached(31);
    // Takes the marker handle for good; marker_ is empty afterwards.
    transaction::CommitOutcome committed = ORVANE_TRY(transaction::run_portable_commit(transaction::CommitInputs{
        state_dir(), created.destination, transaction_dir_, header_, changes_, after, events_, journal_,
        std::move(marker_), in_.cancel, in_.status}));
    reached(32);
    // The commit has already returned by now. An error from here on still ends as Kind::Error, so
    // that kind does not tell the caller that nothing changed.
    ORVANE_TRY_VOID(io_text(tx::recheck_destination_witness(machine_, after_witness)));
    reached(33);
    PortableTransactionResult result;
    for (const auto& change : changes_) {
      if (!ORVANE_TRY(transaction::check_prior_file_preservation(header_, change))) continue;
      // Slot 2 with path "bin/a.ini" pairs the file below the target root with backup_name(2) in
      // the transaction folder.
      result.preserved_prior_files.emplace_back(platform::join_windows_path(header_.target, backslashed(change.path)),
                                                platform::join_windows_path(header_.transaction, transaction::backup_name(change.slot)));
    }
    reached(34);
    result.kind = Kind::Completed;
    result.inventory.bytes = std::move(committed.after);
    result.inventory.identity = std::move(committed.inventory_identity);
    result.inventory.handles.push_back(std::move(committed.pin));
    result.created_directories = std::move(created.created);
    reached(35);
    return result;
  }

  const platform::Machine& machine_;
  PortableExecution& in_;
  // Refers to in_.operation, so clearing or moving through op_ changes the execution itself.
  transaction::PortableOperation& op_;
  const detail::ExecutorProbes& probes_;

  platform::FileHandle anchor_;
  std::optional<transaction::OperationLock> destination_lock_;  // released when the executor returns
  std::string id_;
  platform::FileHandle transaction_dir_;
  tx::Header header_;
  tx::JournalWriter journal_;
  transaction::Evidence proof_;
  platform::FileHandle marker_;
  std::vector<tx::Event> events_;
  archive::StagedLayout staged_;
  // Sorted and unique; the index of a path is its slot.
  std::vector<std::string> paths_;
  // Parallel to paths_: entry i has slot i and the path paths_[i].
  std::vector<tx::FileChange> changes_;
};

}  // namespace

// The execution is taken by value and lives until the return, which covers the references kept by
// the Executor.
PortableTransactionResult detail::execute_portable_operation_probed(const platform::Machine& machine,
                                                                    PortableExecution execution,
                                                                    const ExecutorProbes& probes) {
  return Executor(machine, execution, probes).run();
}

// Empty probes mean no step callback and the system's random source.
PortableTransactionResult execute_portable_operation(const platform::Machine& machine, PortableExecution execution) {
  return detail::execute_portable_operation_probed(machine, std::move(execution), {});
}

}  // namespace orvane::portable
