/*
 * Withdraws the pending marker of a failed transaction after proving that it is still this
 * operation's own and has not begun to commit. The checks in abort_precommit come first and delete
 * nothing, so a failure among them leaves the marker in place. Then the caller's marker handle is
 * closed, the marker is reopened for deletion, compared once more and deleted, and its absence is
 * confirmed. Only then does the reviewed inventory, with its held handles, move into the outcome.
 */
#include "native/portable/precommit_abort.h"

#include "native/core/try.h"
#include "native/planning/context.h"
#include "native/transaction/commit.h"
#include "native/transaction/portable_internal.h"
#include "native/portable/prepared_validation.h"
#include "native/portable/recovery.h"
#include "native/transaction/events.h"
#include "native/transaction/journal_file.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"

namespace orvane::portable {
namespace {

using transaction::detail::kMetaLimit;

namespace tx = transaction;
constexpr std::string_view kJournalName = "journal.jsonl";

// The account, both folder identities and the path must all match the header.
Result<void> check_ownership(const platform::Machine& machine, const PrecommitAbort& in) {
  auto current = planning::current_account_sid(machine);
  if (!current) return fail(errors::request_failure(current.error()));
  if (*current != in.header.actor) return fail(sentences::kPrecommitOwnership);
  if (ORVANE_TRY(tx::handle_identity(in.anchor)) != in.header.anchor_id) return fail(sentences::kPrecommitOwnership);
  if (ORVANE_TRY(tx::handle_identity(in.transaction_dir)) != in.header.transaction_id) {
    return fail(sentences::kPrecommitOwnership);
  }
  auto duplicate = in.transaction_dir.duplicate();
  if (!duplicate) return fail(tx::io_failure(duplicate.error()));
  auto final_path = platform::final_path(machine, *duplicate);
  if (!final_path) return fail(tx::io_failure(final_path.error()));
  // A renamed or moved folder keeps its identity, so its current path is compared as well.
  if (ORVANE_TRY(tx::native_path_text(*final_path)) != in.header.transaction) {
    return fail(sentences::kPrecommitOwnership);
  }
  return {};
}

Result<void> check_journal(const PrecommitAbort& in) {
  auto file = ORVANE_TRY(tx::open_journal_file_at(in.transaction_dir, kJournalName, tx::JournalAccess::Inspect));
  const auto read = ORVANE_TRY(tx::read_journal(std::move(file)));
  ORVANE_TRY_VOID(validate_portable_recovery(read.records));
  if (read.records.empty()) return fail(sentences::kMissingPrecommitHeader);
  const auto* prepared = std::get_if<tx::event::Prepared>(&read.records.front().value);
  if (!prepared) return fail(sentences::kMissingPrecommitHeader);
  // Comparing the serialized text covers whatever the header writes out, in one step.
  if (tx::serialize_header(prepared->header) != tx::serialize_header(in.header)) {
    return fail(sentences::kPrecommitAmbiguous);
  }
  bool proved = false;
  for (const auto& record : read.records) {
    switch (record.phase()) {
      // Wherever it stands in the journal, one such record means that changes may have begun, so
      // the abort is refused.
      case tx::EventPhase::NamespaceIntent:
      case tx::EventPhase::Committing:
      case tx::EventPhase::FileIntent:
        return fail(sentences::kPrecommitAmbiguous);
      case tx::EventPhase::PendingRecorded:
        // One record with this proof is enough; a later one that differs does not undo it.
        proved |= std::get<tx::event::PendingRecorded>(record.value).proof == in.proof;
        break;
      default:
        break;
    }
  }
  if (!proved) return fail(sentences::kPrecommitAmbiguous);
  return {};
}

Result<void> check_inventory(const PrecommitAbort& in) {
  transaction::OwnedInventoryRead now = ORVANE_TRY(transaction::read_owned_inventory(in.exclusion.handle));
  // Releases only the handles this fresh read took; those held by the operation stay for the
  // outcome.
  now.handles.clear();
  // Both are needed: a replacement file with equal bytes still has another identity.
  if (now.bytes != in.operation.inventory_bytes_at_review || now.identity != in.operation.inventory_identity_at_review) {
    return fail(sentences::kAbortInventoryChanged);
  }
  return {};
}

Result<void> check_pending(const PrecommitAbort& in) {
  const platform::FileHandle& state = in.exclusion.handle;
  {
    // Stage and marker are two names of one file, hence the 2. The block closes the stage before
    // the marker is probed.
    platform::FileHandle stage = ORVANE_TRY(tx::open_file_read_at(state, transaction::pending_stage_name(in.header.id), 2));
    if (ORVANE_TRY(tx::observe_file(stage, kMetaLimit, 2)) != in.proof) return fail(sentences::kPendingOwnership);
  }
  const auto marker = ORVANE_TRY(tx::probe_pending_marker(state));
  if (tx::serialize_header(marker) != tx::serialize_header(in.header)) return fail(sentences::kPendingOwnership);
  return {};
}

}  // namespace

Result<PrecommitOutcome> abort_precommit(const platform::Machine& machine, PrecommitAbort in) {
  ORVANE_TRY_VOID(transaction::check_operation_exclusion(machine, in.exclusion, *in.operation.state_witness));
  ORVANE_TRY_VOID(revalidate_queued_program_leaf(machine, in.operation));
  ORVANE_TRY_VOID(check_ownership(machine, in));
  ORVANE_TRY_VOID(check_journal(in));
  ORVANE_TRY_VOID(check_inventory(in));
  ORVANE_TRY_VOID(check_pending(in));
  // On Windows an open handle that does not share deletion would block the reopening below, and a
  // deleted name can linger until the last handle closes.
  in.marker.close();
  {
    platform::FileHandle marker = ORVANE_TRY(tx::open_file_for_delete_at(in.exclusion.handle, tx::kPendingMarkerName, 2));
    // Observed through the very handle that deletes, so the file compared is the file removed.
    if (ORVANE_TRY(tx::observe_file(marker, kMetaLimit, 2)) != in.proof) return fail(sentences::kPendingIdentity);
    ORVANE_TRY_VOID(tx::delete_by_handle(marker));
  }
  // Runs after the block has closed the deleting handle, so a marker still found here is a real
  // failure.
  if (ORVANE_TRY(tx::probe_pending_marker(in.exclusion.handle))) return fail(sentences::kPendingRemains);

  PrecommitOutcome outcome;
  outcome.cancelled = in.cancelled;
  outcome.message = std::move(in.message);
  // Moved only now, because the checks above still read the operation.
  outcome.inventory.bytes = std::move(in.operation.inventory_bytes_at_review);
  outcome.inventory.identity = std::move(in.operation.inventory_identity_at_review);
  outcome.inventory.handles = std::move(in.operation.inventory_handles);
  return outcome;
}

}  // namespace orvane::portable
