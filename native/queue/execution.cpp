/*
 * Runs an admitted queue one item at a time, portable operations first and the installer package
 * last, and returns one result per item. Before a portable item runs, a preflight repeats the
 * checks on the lock, inventory, created directories and destination, and obtains its archive. The
 * inventory cursor then moves into the operation and a new one comes back with the executor's
 * result, so the next item starts from the state this one left. An executor error, or a preflight
 * failure with the shared state no longer intact, blocks the items after it.
 */
#include "native/queue/execution.h"

#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "native/catalog/catalog.h"
#include "native/errors/review_errors.h"
#include "native/core/try.h"
#include "native/http/download.h"
#include "native/planning/context.h"
#include "native/planning/review_record.h"
#include "native/portable/prepared_validation.h"
#include "native/queue/uninstall_admission.h"
#include "native/transaction/intent.h"
#include "native/transaction/msi_steps.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"

namespace orvane::queue {

namespace {

namespace tx = transaction;
using progress::ProgressMessage;

// kMissingStateWitnessText is admission's wording (uninstall_admission.h); a queued operation
// always carries a state witness.
constexpr std::string_view kMissingTargetWitnessText = "Prepared program target has no native evidence.";

// An empty callback means the run cannot be cancelled.
bool stop_requested(const CancelCheck& cancel) { return cancel && cancel(); }

std::uint64_t add_counts(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  // A sum past the range cannot fit any budget; the executor refuses it.
  if (__builtin_add_overflow(a, b, &sum)) return UINT64_MAX;
  return sum;
}

// The id becomes part of the journal's file name, so a fixed length and a character set without
// separators or dots keep that name inside the state directory.
bool is_lower_hex_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

class QueueRun {
 public:
  QueueRun(const QueueServices& services, OperationQueue& queue, archive::ArchiveProvider& fallback,
           release::ReleaseSource* source, const CancelCheck& cancel, const progress::ProgressSink& sink)
      : services_(services), queue_(queue), fallback_(fallback), source_(source), cancel_(cancel), sink_(sink) {}

  std::vector<progress::QueueItemResult> run() {
    // Items are announced before the first one runs, so the sink also knows those still waiting.
    for (const auto& operation : queue_.portable_operations) report(ProgressMessage::Queued{operation.app_id});
    if (queue_.msi_operation) report(ProgressMessage::Queued{std::string(catalog::kMsiAppId)});

    while (!queue_.portable_operations.empty()) {
      // Taking the operation off the list first means handle_counts sees only the items still
      // waiting; this one's handles are counted separately.
      transaction::PortableOperation operation = std::move(queue_.portable_operations.front());
      queue_.portable_operations.erase(queue_.portable_operations.begin());
      finish(run_portable(std::move(operation)));
    }
    if (queue_.msi_operation) finish(run_msi());
    return std::move(results_);
  }

 private:
  const platform::Machine& machine() const { return services_.machine; }
  bool stop() const { return stop_requested(cancel_); }

  void report(decltype(ProgressMessage::value) value) {
    if (sink_) sink_(ProgressMessage{std::move(value)});
  }

  void finish(progress::QueueItemResult result) {
    // The download's word is for its callers; the user reads what happened.
    if (result.code == ErrorCode::Paused) result.message = std::string(kDownloadIncompleteText);
    report(ProgressMessage::Finished{result});
    results_.push_back(std::move(result));
  }

  // The inventory as the cursor saw it, and every directory created so far.
  Result<void> check_cursor_and_directories() const {
    // Between items the cursor must be present: run_portable takes it out for the executor and
    // puts back the one the executor returns.
    if (!queue_.inventory_cursor || !queue_.exclusion) return fail(kMissingCursorText);
    ORVANE_TRY_VOID(transaction::check_owned_inventory_unchanged(*queue_.inventory_cursor, queue_.exclusion->handle));
    for (const auto& directory : queue_.created_directories) {
      if (auto checked = tx::recheck_held_directory(machine(), *directory); !checked) {
        return fail(tx::io_failure(checked.error()));
      }
    }
    return {};
  }

  // Re-proves what admission proved and obtains the pinned archive (none for an uninstall).
  Result<std::optional<std::string>> preflight(transaction::PortableOperation& operation) {
    if (!queue_.exclusion) return fail(kMissingExclusionText);
    if (!operation.state_witness) return fail(kMissingStateWitnessText);
    ORVANE_TRY_VOID(transaction::check_operation_exclusion(machine(), *queue_.exclusion, *operation.state_witness));
    // Checking before the archive is fetched makes a changed state fail early. The check is
    // repeated afterwards because fetching can take long enough for the disk to change.
    ORVANE_TRY_VOID(check_cursor_and_directories());

    std::optional<std::string> archive;
    if (operation.artifact) {
      // The queue's own provider comes first because admission computed the handle reserve from
      // its counts.
      archive::ArchiveProvider& provider = queue_.archive_provider ? *queue_.archive_provider : fallback_;
      archive = ORVANE_TRY(provider.provide(*operation.artifact, cancel_));
      if (stop()) return fail(ErrorCode::Cancelled, transaction::kCancelledText);
      if (!source_) return fail(kFreshSourceValidationText);
      if (auto fresh = source_->recheck_pinned_release(*operation.artifact); !fresh) {
        return fail(errors::selected_version_failure(fresh.error()));
      }
    }

    ORVANE_TRY_VOID(check_cursor_and_directories());
    if (!operation.destination_witness) return fail(kMissingTargetWitnessText);
    // Earlier items may have created directories that were missing at review, so the chain is
    // reopened with their handles and the new witness replaces the old one. The leaf check comes
    // last so that it sees the operation with the new witness.
    auto advanced = tx::reopen_destination_chain(machine(), *operation.destination_witness,
                                                 std::span<const tx::SharedHeldDirectory>(queue_.created_directories));
    if (!advanced) return fail(tx::io_failure(advanced.error()));
    operation.destination_witness = std::make_shared<const tx::DestinationWitness>(std::move(*advanced));
    ORVANE_TRY_VOID(portable::revalidate_queued_program_leaf(machine(), operation));
    return archive;
  }

  // A preflight failure blocks the rest only when the state it guards may have moved.
  progress::QueueItemResult preflight_failed(progress::QueueItemResult result, Error error) {
    // A failed download with inventory and directories unchanged leaves blocking_ empty, so the
    // next item still runs. A missing cursor or a changed directory blocks the rest.
    const bool intact = queue_.exclusion && queue_.inventory_cursor && check_cursor_and_directories().has_value();
    if (!intact) blocking_ = error;
    const bool cancelled = error.is(ErrorCode::Cancelled) || stop();
    result.outcome = cancelled ? progress::QueueOutcome::Cancelled : progress::QueueOutcome::Failed;
    result.code = error.code();
    result.message = std::move(error).message();
    return result;
  }

  progress::QueueItemResult executor_error(progress::QueueItemResult result, std::string message,
                                           ErrorCode code = ErrorCode::Failed) {
    // A transaction path still set after the executor ran means durable material remains, so the
    // item needs recovery; without one it simply failed. Either way the items after it end as
    // Blocked with this code and message.
    result.outcome = result.transaction_path ? progress::QueueOutcome::RecoveryRequired : progress::QueueOutcome::Failed;
    blocking_ = Error(code, message);
    result.code = code;
    result.message = std::move(message);
    return result;
  }

  std::pair<std::uint64_t, std::uint64_t> handle_counts(const transaction::PortableOperation& operation) const {
    // The first number covers handles held for other items, the second everything the run holds or
    // reserves. With 2 created directories and two waiting items of 3 handles each, outside is 8;
    // adding 5 of its own, 12 distinct witness handles and a reserve of 20 gives a total of 45.
    // The set keeps a directory shared by several witnesses from counting twice.
    std::uint64_t outside = queue_.created_directories.size();
    for (const auto& waiting : queue_.portable_operations) {
      outside = add_counts(outside, waiting.held_program_files.size() + waiting.held_parent_directories.size());
    }
    std::unordered_set<const tx::HeldDirectory*> witnessed = planning::distinct_witness_handles(queue_.review.targets);
    if (queue_.state_witness) tx::insert_witness_handles(*queue_.state_witness, witnessed);
    for (const auto& preserved : queue_.preserved_witnesses) {
      if (preserved) tx::insert_witness_handles(*preserved, witnessed);
    }
    const std::uint64_t own = operation.held_program_files.size() + operation.held_parent_directories.size() +
                              operation.inventory_handles.size();
    std::uint64_t total = add_counts(outside, own);
    total = add_counts(total, witnessed.size());
    total = add_counts(total, queue_.archive_handle_reserve);
    return {outside, total};
  }

  progress::QueueItemResult run_portable(transaction::PortableOperation operation) {
    progress::QueueItemResult result;
    result.app = operation.app_id;
    // Blocking is tested before cancelling, so an item behind a failure reports that failure even
    // if a stop was also requested. Neither case sends Started.
    if (blocking_) {
      result.outcome = progress::QueueOutcome::Blocked;
      result.code = blocking_->code();
      result.message = blocking_->message();
      return result;
    }
    if (stop()) {
      result.outcome = progress::QueueOutcome::Cancelled;
      return result;
    }
    report(ProgressMessage::Started{operation.app_id});

    auto archive = preflight(operation);
    if (!archive) return preflight_failed(std::move(result), std::move(archive.error()));
    // This check comes while the cursor is still in the queue, so an item cancelled here leaves
    // the shared state as it was.
    if (stop()) {
      result.outcome = progress::QueueOutcome::Cancelled;
      return result;
    }

    if (!queue_.exclusion) return executor_error(std::move(result), std::string(kMissingExclusionText));
    if (!queue_.inventory_cursor) return executor_error(std::move(result), std::string(kMissingCursorText));
    transaction::OwnedInventoryRead cursor = std::move(*queue_.inventory_cursor);
    // A moved-from optional still holds a value, so the reset is what marks the cursor as taken.
    queue_.inventory_cursor.reset();
    operation.inventory_bytes_at_review = std::move(cursor.bytes);
    operation.inventory_identity_at_review = std::move(cursor.identity);
    for (auto& handle : cursor.handles) operation.inventory_handles.push_back(std::move(handle));

    // The counts must follow the hand-over of the inventory handles, which they include, and
    // precede the move of the operation below, which would take its handle lists away.
    const auto [outside, total] = handle_counts(operation);
    const QueueStatus status{operation.app_id, sink_};
    portable::PortableExecution execution{
        std::move(operation),
        *queue_.exclusion,
        std::move(*archive),
        cancel_,
        [&status](std::string_view, std::string_view phase) { forward_queue_status(status, phase); },
        outside,
        queue_.preserved_witnesses,
        result.transaction_path,
        queue_.system_directory,
        total};
    portable::PortableTransactionResult outcome =
        services_.execute_portable ? services_.execute_portable(machine(), std::move(execution))
                                   : portable::execute_portable_operation(machine(), std::move(execution));

    if (outcome.kind == portable::PortableTransactionResult::Kind::Error) {
      return executor_error(std::move(result), std::move(outcome.message), outcome.code);
    }
    // Errors returned above, so the cast only sees words that QueueOutcome shares by number.
    // Renumbering either side would misreport outcomes without a compile error.
    result.outcome = static_cast<progress::QueueOutcome>(outcome.result_word());
    result.code = outcome.code;
    result.message = std::move(outcome.message);
    result.preserved_prior_files = std::move(outcome.preserved_prior_files);
    result.transaction_path.reset();
    // The returned inventory becomes the baseline for the next item's preflight. The new
    // directories join the ones rechecked there and help reopen later destination chains.
    queue_.inventory_cursor = std::move(outcome.inventory);
    for (auto& directory : outcome.created_directories) queue_.created_directories.push_back(std::move(directory));
    return result;
  }

  // The caller must make sure msi_operation is set, as run does. Failures here do not set
  // blocking_, because no item follows the installer package.
  progress::QueueItemResult run_msi() {
    progress::QueueItemResult result;
    result.app = std::string(catalog::kMsiAppId);
    msi::MsiOperation operation = std::move(*queue_.msi_operation);
    queue_.msi_operation.reset();
    if (blocking_) {
      result.outcome = progress::QueueOutcome::Blocked;
      result.code = blocking_->code();
      result.message = blocking_->message();
      return result;
    }
    if (stop()) {
      result.outcome = progress::QueueOutcome::Cancelled;
      return result;
    }
    report(ProgressMessage::Started{result.app});

    std::optional<msi::PublishedPendingPointer> pointer;
    msi::MsiTransactionResult outcome = services_.msi.run_msi_transaction(
        msi::MsiRun{std::move(operation), queue_, fallback_, source_, cancel_, sink_, result.transaction_path, pointer,
                    &result.preserved_prior_files});
    result.message = std::move(outcome.message);
    result.code = outcome.code;
    if (outcome.word != msi::MsiResultWord::Error) {
      result.outcome = static_cast<progress::QueueOutcome>(outcome.word);
      return result;
    }
    // This must come before the path is tested: taking the pointer back clears the path, which
    // turns a RecoveryRequired into Cancelled or Failed.
    if (remove_unlaunched_pointer(pointer)) result.transaction_path.reset();
    if (result.transaction_path) {
      result.outcome = progress::QueueOutcome::RecoveryRequired;
    } else {
      const bool cancelled = outcome.code == ErrorCode::Cancelled || stop();
      result.outcome = cancelled ? progress::QueueOutcome::Cancelled : progress::QueueOutcome::Failed;
    }
    return result;
  }

  // A failed installer-package transaction that never started an installer takes its own
  // pending pointer back, so no recovery is demanded for it. Any doubt leaves every file.
  bool remove_unlaunched_pointer(const std::optional<msi::PublishedPendingPointer>& reported) const {
    // True means the pointer was removed. Before that the exclusion, the pointer file and its
    // contents, the account, the state directory and the inventory must all match the reported
    // intent, and the journal must be valid with no launch step. The first check that fails
    // returns before the removal is tried, so the item stays RecoveryRequired if it has a
    // transaction path.
    if (!queue_.exclusion || !queue_.state_witness) return false;
    const transaction::OperationExclusion& exclusion = *queue_.exclusion;
    const platform::FileHandle& state = exclusion.handle;
    if (!transaction::check_operation_exclusion(machine(), exclusion, *queue_.state_witness)) return false;
    if (!reported) return false;
    const tx::Intent& intent = reported->intent;

    // This handle stays open through the checks and is the one given to the removal, which ties
    // the file removed to the file examined.
    auto pointer = tx::reopen_stage_checked(state, tx::kPendingPointerName, reported->evidence, tx::byte_limit::metadata);
    if (!pointer) return false;
    auto bytes = tx::read_held_file_bounded(*pointer, tx::byte_limit::metadata, 1);
    if (!bytes || *bytes != tx::serialize_intent(intent)) return false;

    auto account = planning::current_account_sid(machine());
    if (!account || !(*account == intent.actor)) return false;
    auto state_id = tx::handle_identity(state);
    if (!state_id || *state_id != intent.state_id) return false;

    auto inventory = transaction::read_owned_inventory(state);
    if (!inventory) return false;
    std::optional<tx::Bytes> before;
    if (inventory->bytes) before = tx::Bytes(inventory->bytes->begin(), inventory->bytes->end());
    // Contents and identity must both match, so an inventory file replaced by one with equal bytes
    // but another identity still counts as changed.
    if (before != intent.before || inventory->identity != intent.before_id) return false;

    if (!is_lower_hex_id(intent.id)) return false;
    auto journal = tx::open_checked_file_at(state, tx::msi_journal_name(intent.id), false, false, 1);
    if (!journal) return false;
    auto steps = tx::read_msi_journal(std::move(*journal));
    if (!steps) return false;
    // The sequence is validated before the phases are read, since the absence of a launch step
    // proves little in a journal whose steps do not fit together.
    if (!services_.msi.validate_msi_journal_sequence(intent, steps->records)) return false;
    for (const tx::Step& step : steps->records) {
      const tx::StepPhase phase = step.phase();
      if (phase == tx::StepPhase::RuntimeLaunch || phase == tx::StepPhase::MsiLaunch) return false;
    }

    // The held directory takes ownership of its handle while the exclusion must keep its own, so
    // it gets a duplicate.
    auto handle = state.duplicate();
    if (!handle) return false;
    const tx::HeldDirectory held{exclusion.path, exclusion.canonical_path, exclusion.identity, std::move(*handle)};
    return services_.msi.remove_msi_pending_pointer(held, reported->evidence, std::move(*pointer)).has_value();
  }

  // These references point at the arguments of execute_operation_queue, so a QueueRun must not
  // outlive that call.
  const QueueServices& services_;
  OperationQueue& queue_;
  archive::ArchiveProvider& fallback_;
  release::ReleaseSource* source_;
  const CancelCheck& cancel_;
  const progress::ProgressSink& sink_;
  std::optional<Error> blocking_;  // once set, never cleared
  std::vector<progress::QueueItemResult> results_;
};

}  // namespace

void forward_queue_status(const QueueStatus& status, std::string_view phase) {
  if (status.sink) status.sink(ProgressMessage{ProgressMessage::Phase{status.app, std::string(phase)}});
}

// The queue arrives by value, so the lock and the active slot it owns stay held until the results
// are complete and are let go on return.
std::vector<progress::QueueItemResult> execute_operation_queue(const QueueServices& services, OperationQueue queue,
                                                     archive::ArchiveProvider& fallback_provider,
                                                     release::ReleaseSource* source, const CancelCheck& cancel,
                                                     const progress::ProgressSink& sink) {
  return QueueRun(services, queue, fallback_provider, source, cancel, sink).run();
}

}  // namespace orvane::queue
