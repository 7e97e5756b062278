/*
 * Settles an MSI transaction that was cut short, using the pending pointer and the journal it
 * names. The pointer is first tied to this state directory and actor, then the journal's order is
 * checked, and the last installer exit on record decides between clearing, finishing and keeping
 * the transaction. The pointer goes last on each path that clears it, so a failure before that
 * leaves it for the next run. Handle budgets are worked out before the journal is opened, and
 * directory and backup are looked at again just before the removal. The last function is separate:
 * it follows an ownership receipt to the installed executable.
 */
#include "native/msi/msi_recovery.h"

#include <optional>
#include <variant>

#include "native/core/expected.h"
#include "native/msi/msi_internal.h"
#include "native/msi/msi_verdicts.h"
#include "native/msi/webview2_runtime.h"
#include "native/planning/context.h"
#include "native/transaction/state.h"
#include "native/transaction/destination_witness.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"
#include "platform/windows_path.h"

namespace orvane::msi {
namespace {

using detail::io;
using detail::kBackupLimit;
using detail::kMetadataLimit;
using detail::kWitnessMetadataBudget;

namespace tx = transaction;
using tx::StepPhase;
constexpr std::uint64_t kProbeReserve = 32;
constexpr std::uint64_t kRecoveryReserve = 17;
// The longest order accepted below has seven records (Prepared, RuntimeLaunch, RuntimeExit,
// MsiLaunch, MsiExit, Publish, Committed), so this limit turns away no valid journal.
constexpr std::size_t kMaxJournalRecords = 8;

// Used for handle estimates: a path with three parsed components counts as 4. A path that cannot
// be parsed counts as 0 and adds nothing to the estimate.
std::uint64_t path_ancestors(std::string_view path) {
  auto parsed = platform::parse_windows_path(path);
  return parsed ? parsed->components.size() + 1 : 0;
}

Result<inventory::PrincipalInput> current_actor(const platform::Machine& machine) {
  auto actor = planning::current_account_sid(machine);
  if (!actor) return fail(errors::request_failure(actor.error()));
  return std::move(*actor);
}

bool holds(std::span<const tx::Step> steps, StepPhase phase) {
  for (const auto& s : steps) {
    if (s.phase() == phase) return true;
  }
  return false;
}

// The pointer, its observation and the handle kept for its removal, with what it binds.
struct Pending {
  tx::Intent intent;
  // What was observed when the pointer was first read; both the later reopening and the removal
  // are given this evidence to match against.
  tx::Evidence pointer;
  platform::FileHandle pointer_handle;
  tx::DestinationWitness state_witness;
  // Filled exactly when the intent names a backup, which backup_unchanged relies on when it
  // dereferences it.
  std::optional<platform::FileHandle> backup;
  std::vector<tx::Step> steps;
  tx::JournalWriter journal;
};

// Call it only after the backup has been opened into p. A failed observation and a real difference
// give the same text, which the caller picks to say which stage was stopped.
Result<void> backup_unchanged(const Pending& p, std::string_view text) {
  if (!p.intent.backup) return {};
  auto seen = tx::observe_file(*p.backup, kBackupLimit, 1);
  if (!seen || !tx::evidence_eq(*seen, *p.intent.backup)) return fail(text);
  return {};
}

}  // namespace

Result<void> validate_msi_journal_sequence(const tx::Intent& pointer, std::span<const tx::Step> steps) {
  // Must come first: the loop skips the first record and takes it as Prepared without looking, and
  // subspan(1) needs a non-empty span.
  ORVANE_TRY_VOID(tx::check_journal_intent(steps, pointer));
  if (steps.size() > kMaxJournalRecords) return fail(tx::kJournalPointerDisagree);
  StepPhase state = StepPhase::Prepared;
  for (const auto& s : steps.subspan(1)) {
    const StepPhase next = s.phase();
    // Each record has to earn its place, so a phase without a listed successor is refused.
    // Prepared, MsiLaunch, MsiExit passes, and so does the same journal cut off after MsiLaunch;
    // Prepared, RuntimeExit fails at its second record.
    bool allowed = false;
    switch (state) {
      case StepPhase::Prepared: allowed = next == StepPhase::RuntimeLaunch || next == StepPhase::MsiLaunch; break;
      case StepPhase::RuntimeLaunch: allowed = next == StepPhase::RuntimeExit; break;
      case StepPhase::RuntimeExit: allowed = next == StepPhase::MsiLaunch; break;
      case StepPhase::MsiLaunch: allowed = next == StepPhase::MsiExit; break;
      case StepPhase::MsiExit:
        // Only Publish may follow MsiExit, and only if its bytes decode as an inventory, because
        // recovery may later write those very bytes as the inventory.
        if (const auto* publish = std::get_if<tx::step::Publish>(&s.value)) {
          const std::string_view after(reinterpret_cast<const char*>(publish->after.data()), publish->after.size());
          allowed = static_cast<bool>(inventory::decode_inventory(after));
        }
        break;
      case StepPhase::Publish: allowed = next == StepPhase::Committed; break;
      case StepPhase::Committed: break;
    }
    if (!allowed) return fail(kInvalidSequenceText);
    state = next;
  }
  return {};
}

Result<void> probe_pending_msi_transaction(const MsiRecoveryHost& host, HeldStateDirectory state,
                                           std::uint64_t queue_handles) {
  auto meta = platform::stat_at(state.handle, tx::kPendingPointerName, false);
  // With no pointer there is nothing to settle, and the coordination directory is not opened at
  // all. Any other stat error goes on to the recovery, whose own open then decides.
  if (!meta && meta.error().code == platform::win32::file_not_found) return {};
  // For example, 10 queue handles and a state path of three components give 10 + 32 + 2 * 4 = 50.
  const std::uint64_t handles = queue_handles + kProbeReserve + 2 * path_ancestors(state.path);
  const MsiCoordination coordination = ORVANE_TRY(open_msi_coordination_dir(host.machine, handles));
  return recover_pending_msi_transaction(host, state, coordination);
}

Result<bool> verify_runtime_within_budget(const MsiRecoveryHost& host, const MsiCoordination& coordination) {
  const std::uint64_t used = witness_held_handles(*coordination.witness) + coordination.handles_in_use + 3;
  // This test also keeps the unsigned subtraction below from wrapping; at equality the runtime
  // check is left with a budget of 0.
  if (used > kOperationHandleBudget) return fail(kCoordinationExhaustedText);
  auto runtime = ORVANE_TRY(
      verify_installed_webview2(WebView2Context{host.machine, host.registry, host.pins}, kOperationHandleBudget - used));
  // False means the check ran without error but found no runtime; errors travel separately.
  return runtime.has_value();
}

Result<void> recover_pending_msi_transaction(const MsiRecoveryHost& host, HeldStateDirectory state,
                                             const MsiCoordination& coordination) {
  auto opened = ORVANE_TRY(tx::open_existing_file_at(state.handle, tx::kPendingPointerName, false));
  // The pointer may have gone since the probe looked, or this may be called without a probe; both
  // count as nothing to recover.
  if (!opened) return {};
  Pending p;
  p.pointer = ORVANE_TRY(tx::observe_file(*opened, kMetadataLimit, 1));
  {
    const std::string text = ORVANE_TRY(tx::read_held_file_bounded(*opened, kMetadataLimit, 1));
    auto intent = tx::read_intent_text(text);
    if (!intent) return fail(intent.error().text());
    p.intent = std::move(*intent);
  }
  opened.reset();
  {
    const std::string path_text = ORVANE_TRY(tx::native_path_text(state.path));
    // The pointer must name this directory both by path and by identity. The path alone would
    // accept another directory put in the same place, and the identity alone a directory reached
    // under another name.
    if (path_text != p.intent.state) return fail(tx::kPointerNotOurs);
    const tx::Identity identity = ORVANE_TRY(tx::handle_identity(state.handle));
    if (!(identity == p.intent.state_id)) return fail(tx::kPointerNotOurs);
    const auto actor = ORVANE_TRY(current_actor(host.machine));
    ORVANE_TRY_VOID(tx::check_pointer_owner(p.intent, path_text, identity, actor));
  }
  ORVANE_TRY_VOID(recheck_coordination_dir(host.machine, coordination));
  const auto witness_handles = witness_held_handles(*coordination.witness);
  std::uint64_t budget = ORVANE_TRY(remaining_coordination_budget(witness_handles, coordination.handles_in_use));
  // Leaves 16 handles aside and halves the rest: a budget of 100 gives 42. Below 16 the walk gets
  // 0, since the unsigned subtraction would wrap to a huge number.
  const std::uint64_t walk = budget < 16 ? 0 : (budget - 16) / 2;
  p.state_witness = ORVANE_TRY(
      io(tx::capture_destination_witness(host.machine, state.path, walk, kWitnessMetadataBudget)));
  if (!p.state_witness.missing_components.empty()) return fail(kRecoveryDirectoryChangedText);
  {
    // Opens the directory again through the witness, to prove that the path just witnessed leads
    // to the directory the pointer recorded.
    const platform::FileHandle again = ORVANE_TRY(tx::reopen_directory_capability(host.machine, p.state_witness));
    const tx::Identity identity = ORVANE_TRY(tx::handle_identity(again));
    if (!(identity == p.intent.state_id)) return fail(kRecoveryDirectoryChangedText);
  }
  budget = ORVANE_TRY(remaining_coordination_budget(witness_handles, coordination.handles_in_use));
  // Checked before the journal and the backup are opened. A witness holding 5 handles and a
  // destination of four components need 5 + 2 * 5 + 17 = 32.
  if (witness_held_handles(p.state_witness) + 2 * path_ancestors(p.intent.destination) + kRecoveryReserve > budget) {
    return fail(kRecoveryBudgetText);
  }
  {
    platform::FileHandle file =
        ORVANE_TRY(tx::open_checked_file_at(state.handle, tx::msi_journal_name(p.intent.id), false, true, 1));
    auto read = ORVANE_TRY(tx::read_msi_journal(std::move(file)));
    p.steps = std::move(read.records);
    // The writer is kept because the commit below is handed this journal when no Publish record
    // exists yet.
    p.journal = std::move(read.writer);
  }
  // The code below mostly asks only whether a phase is present, which is enough just because the
  // order has been proved here.
  ORVANE_TRY_VOID(validate_msi_journal_sequence(p.intent, p.steps));
  p.pointer_handle =
      ORVANE_TRY(tx::reopen_stage_checked(state.handle, tx::kPendingPointerName, p.pointer, kMetadataLimit));
  if (p.intent.backup) p.backup = ORVANE_TRY(check_msi_backup(state.handle, p.intent, *p.intent.backup));

  const auto recheck_state = [&]() -> Result<void> {
    return io(tx::recheck_destination_witness(host.machine, p.state_witness));
  };
  const auto remove_pointer = [&]() -> Result<void> {
    // Moves the handle away, so it can run once; each path returns its result straight away.
    return remove_msi_pending_pointer(state.handle, p.pointer, std::move(p.pointer_handle));
  };

  // These point into p.steps, which must stay unchanged while they are in use. The checked order
  // allows at most one record of each kind.
  const tx::step::MsiExit* exit = nullptr;
  const tx::step::Publish* publish = nullptr;
  for (const auto& s : p.steps) {
    if (const auto* e = std::get_if<tx::step::MsiExit>(&s.value)) exit = e;
    if (const auto* e = std::get_if<tx::step::Publish>(&s.value)) publish = e;
  }
  if (!exit) {
    // The installer was started but its end was never recorded, so its effect is unknown and the
    // pointer stays.
    if (holds(p.steps, StepPhase::MsiLaunch)) return fail(kInspectionText);
    if (holds(p.steps, StepPhase::RuntimeLaunch)) {
      if (!holds(p.steps, StepPhase::RuntimeExit)) return fail(kInspectionText);
      // The runtime installer ended but the MSI was never started; the pointer may go only once
      // the runtime can be verified. A journal with Prepared alone skips this block and is simply
      // cleared.
      if (!ORVANE_TRY(verify_runtime_within_budget(host, coordination))) return fail(kRestartForRuntimeText);
    }
    ORVANE_TRY_VOID(recheck_state());
    return remove_pointer();
  }
  const MsiMachine at{host.machine, host.registry};
  switch (exit->outcome.kind) {
    case TransactionOutcome::Kind::Completed:
    case TransactionOutcome::Kind::RestartRequired:
    case TransactionOutcome::Kind::RestartInitiated: {
      // A recorded success is not taken at its word: the outcome is verified first, even when a
      // Publish record already fixes the bytes to write.
      auto verified = ORVANE_TRY(verify_msi_outcome_for_recovery(at, p.intent));
      ORVANE_TRY_VOID(recheck_coordination_dir(host.machine, coordination));
      ORVANE_TRY_VOID(recheck_state());
      ORVANE_TRY_VOID(backup_unchanged(p, kBackupChangedBeforePublicationText));
      // With a Publish record the journalled bytes and proof are used again, also when Committed
      // follows; otherwise the receipt is built from what was just verified.
      if (publish) {
        const std::string_view after(reinterpret_cast<const char*>(publish->after.data()), publish->after.size());
        ORVANE_TRY_VOID(publish_msi_inventory_stage(state.handle, p.intent, after, publish->proof, host.hook));
      } else {
        ORVANE_TRY(commit_msi_inventory_receipt(state.handle, p.intent, std::move(verified), p.journal, host.hook));
      }
      // Looked at a second time because publishing lies between the first check and the removal of
      // the pointer.
      ORVANE_TRY_VOID(backup_unchanged(p, kBackupChangedBeforeCleanupText));
      ORVANE_TRY_VOID(recheck_state());
      return remove_pointer();
    }
    case TransactionOutcome::Kind::Cancelled:
    case TransactionOutcome::Kind::Busy:
    case TransactionOutcome::Kind::Failed: {
      ORVANE_TRY_VOID(check_msi_leftover_product(at, p.intent));
      ORVANE_TRY_VOID(verify_msi_rollback(at, p.intent));
      {
        // An unsuccessful installer must have left the inventory as the intent recorded it;
        // otherwise the pointer is kept.
        const auto now = ORVANE_TRY(transaction::read_owned_inventory(state.handle));
        if (!inventory_matches_intent(now, p.intent)) return fail(kFailedSnapshotDiffersText);
      }
      ORVANE_TRY_VOID(recheck_coordination_dir(host.machine, coordination));
      ORVANE_TRY_VOID(recheck_state());
      ORVANE_TRY_VOID(backup_unchanged(p, kRollbackBackupChangedText));
      return remove_pointer();
    }
    // Treated like a missing exit record: the pointer stays and inspection is asked for.
    case TransactionOutcome::Kind::Interrupted:
      break;
  }
  return fail(kInspectionText);
}

Result<std::string> resolve_owned_msi_root(const platform::Machine& machine, std::string_view state_directory,
                                           const inventory::RecordInput& record) {
  ORVANE_TRY_VOID(io(tx::validate_destination_path(state_directory)));
  const auto witness =
      ORVANE_TRY(io(tx::capture_destination_ancestors(machine, state_directory, tx::kUnlimitedWitnessMetadata)));
  ORVANE_TRY_VOID(io(tx::recheck_destination_witness(machine, witness)));
  const platform::FileHandle directory = ORVANE_TRY(tx::reopen_directory_capability(machine, witness));
  const tx::Ownership receipt =
      ORVANE_TRY(check_msi_ownership_receipt(machine, directory, inventory::clone_record_input(record)));
  // Both steps can yield null, for an installation that is no package or locations that are not
  // verified; either ends in the same refusal.
  const auto* package = receipt.record.installation.as_package();
  const auto* verified = package ? package->locations.as_verified() : nullptr;
  if (!verified) return fail(kOwnedLocationUnresolvedText);
  for (const auto& location : verified->locations) {
    if (location.role == inventory::LocationRole::InstallationRoot) {
      // The first installation root wins. The file name comes from the receipt's recipe, not from
      // the caller's record.
      return tx::native_path_text(platform::join_windows_path(location.path, receipt.recipe.executable));
    }
  }
  return fail(kMissingOwnedRootText);
}

}  // namespace orvane::msi
